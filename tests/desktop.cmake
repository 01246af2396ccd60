# The built game on a private X server: a second start in the same play
# folder, files that are not regular as the dictionary, and a dictionary
# that another program holds locked.
add_test(NAME desktop_second_start_and_special_files
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/desktop/run.sh $<TARGET_FILE:kalmor> ${CMAKE_SOURCE_DIR})
set_tests_properties(desktop_second_start_and_special_files PROPERTIES
  TIMEOUT 300
  SKIP_RETURN_CODE 77
  ENVIRONMENT "KALMOR_MIDI_MODULE=$<TARGET_FILE:kalmor_midi>")
