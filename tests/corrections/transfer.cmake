talvenor_add_test(import_plan_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_plan_test.cpp LIBS talvenor_import_plan)
talvenor_add_test(transfer_files_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer_files_test.cpp
  LIBS talvenor_transfer_files)
target_compile_definitions(transfer_files_tests PRIVATE
  TALVENOR_TRANSFER_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/transfer")
talvenor_add_test(backup_file_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_file_test.cpp LIBS talvenor_backup)
target_compile_definitions(backup_file_tests PRIVATE TALVENOR_TEST_VERSION="${PROJECT_VERSION}")
# A program of its own: it counts every allocation to measure a decode.
talvenor_add_test(backup_memory_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/backup_memory_test.cpp LIBS talvenor_backup)
talvenor_add_test(transfer_fuzz_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer_fuzz_test.cpp
  LIBS talvenor_backup talvenor_transfer_files)
target_compile_definitions(transfer_fuzz_tests PRIVATE
  TALVENOR_TRANSFER_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures/transfer")
