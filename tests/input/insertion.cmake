talvenor_add_test(insertion_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyboard_layout_test.cpp ${CMAKE_CURRENT_LIST_DIR}/text_inserter_test.cpp
  LIBS talvenor_insertion talvenor_insertion_fake)
