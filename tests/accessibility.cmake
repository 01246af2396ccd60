# What a screen reader is told: accessibility events and the accessible tree.
kalmor_add_test(tst_accessibility SOURCES tst_accessibility.cpp GameFixture.h TestMain.h LIBS kalmor_forms kalmor_testing)
