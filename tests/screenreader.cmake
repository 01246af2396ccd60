# A whole game played with the keyboard under the Orca screen reader on a
# private desktop, checking what Orca says at each step.
add_test(NAME screenreader_whole_game
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/screenreader/run.sh $<TARGET_FILE:kalmor> ${CMAKE_SOURCE_DIR})
set_tests_properties(screenreader_whole_game PROPERTIES
  TIMEOUT 900
  SKIP_RETURN_CODE 77
  ENVIRONMENT "KALMOR_MIDI_MODULE=$<TARGET_FILE:kalmor_midi>")

# The accessible tree as a client of the accessibility bus sees it: the main
# window without the pool, new rows of the named words told, the dictionary's
# rows asked by index.
add_test(NAME screenreader_accessible_tree
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/screenreader/tree.sh $<TARGET_FILE:kalmor> ${CMAKE_SOURCE_DIR})
set_tests_properties(screenreader_accessible_tree PROPERTIES
  TIMEOUT 300
  SKIP_RETURN_CODE 77
  ENVIRONMENT "KALMOR_MIDI_MODULE=$<TARGET_FILE:kalmor_midi>")
