# The shipped dictionary and task list.
kalmor_add_test(tst_data SOURCES tst_data.cpp LIBS kalmor_rules TIMEOUT 60)
