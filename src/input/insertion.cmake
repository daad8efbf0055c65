# Text insertion: the inserter, typing scripts and the keyboard layout table.
# The platform is reached through the insertion back end only.
pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
add_library(talvenor_insertion STATIC
  ${CMAKE_CURRENT_LIST_DIR}/key_typing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keyboard_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_inserter.cpp
)
target_link_libraries(talvenor_insertion PUBLIC talvenor_insertion_backend talvenor_pipeline talvenor_text talvenor_base
                      PRIVATE PkgConfig::XKBCOMMON)
talvenor_target(talvenor_insertion)
