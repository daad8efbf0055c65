talvenor_add_test(import_plan_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/import_plan_test.cpp LIBS talvenor_import_plan)
