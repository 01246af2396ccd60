kalmor_add_test(tst_hostile SOURCES tst_hostile.cpp GameFixture.h TestMain.h LIBS kalmor_forms kalmor_testing TIMEOUT 300)
