kalmor_add_test(tst_game SOURCES tst_game.cpp GameFixture.h TestMain.h LIBS kalmor_forms kalmor_testing)
