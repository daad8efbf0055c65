# Trigger keys, key conflicts and global shortcuts.
talvenor_add_test(keys_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkey_monitor_test.cpp
  LIBS talvenor_keys talvenor_state talvenor_sync)
target_sources(keys_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/key_shortcut_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shortcut_center_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_conflicts_test.cpp)
talvenor_add_test(shortcut_recorder_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shortcut_recorder_test.cpp
  LIBS talvenor_shortcut_recorder Qt6::Test)
add_test(NAME Keys.ProgramReactsToTheTriggerKeyAndShortcuts
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/program_keys_test.sh $<TARGET_FILE:talvenor> $<TARGET_FILE:x_keys_helper>)
set_tests_properties(Keys.ProgramReactsToTheTriggerKeyAndShortcuts PROPERTIES
  LABELS app TIMEOUT 90 SKIP_RETURN_CODE 77 RESOURCE_LOCK x11-keyboard)
