# The compact word list and the model that shows it.
kalmor_add_test(tst_wordlist SOURCES tst_wordlist.cpp WordListPrint.h LIBS kalmor_rules kalmor_platform)
