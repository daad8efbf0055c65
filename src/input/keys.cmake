# Trigger keys, key conflicts and global shortcuts: the logic over the key
# sources of src/platform/keys, without a window ...
add_library(talvenor_keys STATIC
  ${CMAKE_CURRENT_LIST_DIR}/hotkey_monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_conflicts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_shortcut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_translation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shortcut_center.cpp
)
target_link_libraries(talvenor_keys PUBLIC talvenor_services talvenor_types talvenor_key_source PRIVATE talvenor_text)
talvenor_target(talvenor_keys)

# ... and the shortcut recorder, a Qt widget of the keyboard settings page.
add_library(talvenor_shortcut_recorder STATIC ${CMAKE_CURRENT_LIST_DIR}/shortcut_recorder.cpp)
target_link_libraries(talvenor_shortcut_recorder PUBLIC talvenor_keys talvenor_settings Qt6::Widgets)
talvenor_target(talvenor_shortcut_recorder)
