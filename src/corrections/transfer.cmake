# The import plan: merging entries and snippets from outside into the lists.
add_library(talvenor_import_plan STATIC ${CMAKE_CURRENT_LIST_DIR}/import_plan.cpp)
target_link_libraries(talvenor_import_plan PUBLIC talvenor_types PRIVATE talvenor_text talvenor_records)
talvenor_target(talvenor_import_plan)

# The dictionary and snippet transfer files (JSON envelope, CSV).
add_library(talvenor_transfer_files STATIC ${CMAKE_CURRENT_LIST_DIR}/transfer_files.cpp)
target_link_libraries(talvenor_transfer_files PUBLIC talvenor_base talvenor_types talvenor_records
                      PRIVATE talvenor_text PkgConfig::ICU)
talvenor_target(talvenor_transfer_files)

# The backup file: make, encode, decode and restore.
add_library(talvenor_backup STATIC ${CMAKE_CURRENT_LIST_DIR}/backup_file.cpp)
target_link_libraries(talvenor_backup PUBLIC talvenor_settings talvenor_records talvenor_sync talvenor_transfer_files
                      PRIVATE talvenor_import_plan)
target_compile_definitions(talvenor_backup PRIVATE TALVENOR_VERSION="${PROJECT_VERSION}")
talvenor_target(talvenor_backup)
