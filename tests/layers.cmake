# The folders' layers, checked on their includes; and the check itself, on
# faults made to a copy of the sources.
add_test(NAME layers_include_downwards COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/layers/includes.sh ${CMAKE_SOURCE_DIR})
add_test(NAME layers_check_catches_faults COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/layers/selftest.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(layers_include_downwards layers_check_catches_faults PROPERTIES TIMEOUT 120)
