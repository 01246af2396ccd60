kalmor_add_test(tst_dictionary SOURCES tst_dictionary.cpp GameFixture.h TestMain.h LIBS kalmor_forms kalmor_testing)
