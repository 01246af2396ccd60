# The folders' layers, checked on their includes.
add_test(NAME layers_include_downwards COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/layers/includes.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(layers_include_downwards PROPERTIES TIMEOUT 30)
