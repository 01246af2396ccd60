# One game per play folder, through the built program.
kalmor_add_test(tst_instance SOURCES tst_instance.cpp LIBS kalmor_platform Qt6::Network TIMEOUT 300)
add_dependencies(tst_instance kalmor)
set_property(TEST tst_instance APPEND PROPERTY ENVIRONMENT "KALMOR_EXE=$<TARGET_FILE:kalmor>")
