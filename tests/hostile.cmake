kalmor_add_test(tst_hostile SOURCES tst_hostile.cpp GameFixture.h TestMain.h LIBS kalmor_forms TIMEOUT 300)
