# The kit's platform-neutral services: language file, skin archive, XML and theme readers.
ondrel_test(ui_kit_services_test NATIVE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/language_table_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/skin_archive_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/xml_theme_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/progress_image_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/skin_consistency_test.cpp
  LIBS ondrel_ui_kit_core ondrel_ui_core)
if(TARGET ui_kit_services_test)
  add_dependencies(ui_kit_services_test ondrel_skin)
  set(skin_zip_path ${ONDREL_SKIN_ZIP})
  if(WIN32)
    ondrel_wine_path(skin_zip_path ${ONDREL_SKIN_ZIP})
  endif()
  target_compile_definitions(ui_kit_services_test PRIVATE ONDREL_SKIN_ZIP_PATH="${skin_zip_path}")
endif()
