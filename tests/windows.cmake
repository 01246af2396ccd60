kalmor_add_test(tst_windows SOURCES tst_windows.cpp GameFixture.h LIBS kalmor_forms kalmor_testing)

# The same tests on a screen of twice the density.
get_test_property(tst_windows ENVIRONMENT windows_env)
add_test(NAME tst_windows_2x COMMAND tst_windows)
set_tests_properties(tst_windows_2x PROPERTIES TIMEOUT 120 ENVIRONMENT "${windows_env};QT_SCALE_FACTOR=2")

# And on an X display with a window manager, where frames and hints are real.
add_test(NAME tst_windows_x11 COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_x11.sh $<TARGET_FILE:tst_windows>)
set_tests_properties(tst_windows_x11 PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "${windows_env};LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-x11.supp")

# And natively on a Wayland compositor (a private headless weston).
add_test(NAME tst_windows_wayland COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_wayland.sh $<TARGET_FILE:tst_windows>)
set_tests_properties(tst_windows_wayland PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "${windows_env};LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-wayland.supp")

# And there with the guard that holds the compositor's own maximise and full
# screen back from Qt turned off, as where it cannot be put in place: the
# window takes the state legally and gives it back, and the game goes on.
add_test(NAME tst_windows_wayland_unguarded COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_wayland.sh $<TARGET_FILE:tst_windows>)
set_tests_properties(tst_windows_wayland_unguarded PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "${windows_env};KALMOR_WAYLAND_STATE_GUARD=0;KALMOR_WAYLAND_TESTS=fixedWindowsKeepTheirSize;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-wayland.supp")

# The window manager's frame and the compositor's answers at twice the density.
add_test(NAME tst_windows_x11_2x COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_x11.sh $<TARGET_FILE:tst_windows>)
set_tests_properties(tst_windows_x11_2x PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "${windows_env};QT_SCALE_FACTOR=2;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-x11.supp")
add_test(NAME tst_windows_wayland_2x COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_wayland.sh $<TARGET_FILE:tst_windows>)
set_tests_properties(tst_windows_wayland_2x PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "${windows_env};QT_SCALE_FACTOR=2;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-wayland.supp")

# And on GNOME's compositor (a private headless mutter), which offers
# gtk_shell1: modal dialogs and boxes are marked modal there, at both
# densities.
add_test(NAME tst_windows_mutter COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_mutter.sh $<TARGET_FILE:tst_windows>)
set_tests_properties(tst_windows_mutter PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "${windows_env};LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-wayland.supp")
add_test(NAME tst_windows_mutter_2x COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_mutter.sh $<TARGET_FILE:tst_windows>)
set_tests_properties(tst_windows_mutter_2x PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77
  ENVIRONMENT "${windows_env};QT_SCALE_FACTOR=2;KALMOR_MUTTER_MONITOR=2560x1600;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan-wayland.supp")
