# The skin readers under libFuzzer (fuzz tree); seeds: the skin's own files and the packed archive.
ondrel_fuzz(ui_skin SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ui_skin.cpp LIBS ondrel_ui_kit_core)
if(TARGET fuzz_ui_skin)
  set(seed_dir ${CMAKE_BINARY_DIR}/seeds/fuzz_ui_skin)
  set(theme ${PROJECT_SOURCE_DIR}/resources/themes/default)
  add_custom_command(OUTPUT ${seed_dir}/.stamp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${seed_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${theme}/global.xml ${theme}/SetupWnd/SetupWnd.xml
            ${theme}/MessageWnd/MessageWnd.xml ${PROJECT_SOURCE_DIR}/resources/lang/zh-CN/gdstrings.ini
            ${ONDREL_SKIN_ZIP} ${seed_dir}/
    COMMAND ${CMAKE_COMMAND} -E touch ${seed_dir}/.stamp
    DEPENDS ondrel_skin ${theme}/global.xml ${theme}/SetupWnd/SetupWnd.xml ${theme}/MessageWnd/MessageWnd.xml
            ${PROJECT_SOURCE_DIR}/resources/lang/zh-CN/gdstrings.ini
    VERBATIM)
  add_custom_target(fuzz_ui_skin_seeds ALL DEPENDS ${seed_dir}/.stamp)
endif()
