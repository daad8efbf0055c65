# The import plan: merging entries and snippets from outside into the lists.
add_library(talvenor_import_plan STATIC ${CMAKE_CURRENT_LIST_DIR}/import_plan.cpp)
target_link_libraries(talvenor_import_plan PUBLIC talvenor_types PRIVATE talvenor_text talvenor_records)
talvenor_target(talvenor_import_plan)
