# Desktop integration, the copyright file and the installed tree: shell
# scripts, not QtTest.
add_test(NAME install_metadata_valid
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/validate.sh ${CMAKE_SOURCE_DIR})
add_test(NAME install_tree_and_launcher
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/launch.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(install_metadata_valid install_tree_and_launcher PROPERTIES
  TIMEOUT 120
  ENVIRONMENT QT_QPA_PLATFORM=offscreen)
