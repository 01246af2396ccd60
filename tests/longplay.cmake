kalmor_add_test(tst_longplay SOURCES tst_longplay.cpp GameFixture.h TestMain.h LIBS kalmor_forms kalmor_testing TIMEOUT 600)
