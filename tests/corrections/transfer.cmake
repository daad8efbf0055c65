talvenor_add_test(import_plan_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_plan_test.cpp LIBS talvenor_import_plan)
talvenor_add_test(transfer_files_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer_files_test.cpp
  LIBS talvenor_transfer_files)
target_compile_definitions(transfer_files_tests PRIVATE
  TALVENOR_TRANSFER_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/transfer")
