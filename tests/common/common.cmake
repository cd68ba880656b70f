# Helpers that tests of several folders share. Tests include them as "tests/common/<file>".
#
# Header only, in every tree: fake_machine.h (a made-up machine behind the machine seam),
# memory_platform.h (a verifier host over bytes in memory), first_line.h.
#
# ondrel_test_support (Wine trees): scratch registry, temporary folders, whole files, UTF-8 text,
# registry values, running programs, the engine's recording stand-in. It stands on nothing of the
# setup, so linking it adds no layer to a test.
#
# Compiled into each program that links them, which brings the layer they call:
#   ondrel_test_ui_driver   the kit's windows driven by a test (the program links ondrel_ui or above)
#   ondrel_test_recorder    the local HTTPS recorder (recorder.py) and its test CA
if(NOT WIN32 OR NOT ONDREL_TESTS)
  return()
endif()

add_library(ondrel_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/engine_recorder_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registry_values_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_program_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scratch_registry_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_folder_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_files_win.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utf8_text_win.cpp)
ondrel_target_defaults(ondrel_test_support)
target_link_libraries(ondrel_test_support PUBLIC GTest::gtest advapi32 shell32 shlwapi user32)

ondrel_wine_path(_common_skin_zip_win ${ONDREL_SKIN_ZIP})
add_library(ondrel_test_ui_driver INTERFACE)
target_sources(ondrel_test_ui_driver INTERFACE ${CMAKE_CURRENT_LIST_DIR}/ui_driver_win.cpp)
target_compile_definitions(ondrel_test_ui_driver INTERFACE ONDREL_SKIN_ZIP_WIN=L"${_common_skin_zip_win}")
target_link_libraries(ondrel_test_ui_driver INTERFACE ondrel_test_support)

add_library(ondrel_test_recorder INTERFACE)
target_sources(ondrel_test_recorder INTERFACE ${CMAKE_CURRENT_LIST_DIR}/recorder_support_win.cpp)
target_link_libraries(ondrel_test_recorder INTERFACE ondrel_test_support ondrel_settings crypt32 ws2_32)
