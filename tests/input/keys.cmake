# Trigger keys, key conflicts and global shortcuts.
talvenor_add_test(keys_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkey_monitor_test.cpp
  LIBS talvenor_keys talvenor_state)
