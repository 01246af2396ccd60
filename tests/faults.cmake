kalmor_add_test(tst_faults SOURCES tst_faults.cpp GameFixture.h TestMain.h LIBS kalmor_forms kalmor_testing TIMEOUT 300)
