# Helpers that tests of several folders share. Tests include them as "tests/common/<file>".
#
# Header only, in every tree: fake_machine.h (a made-up machine behind the machine seam),
# memory_platform.h (a verifier host over bytes in memory), first_line.h.
#
# ondrel_test_support (Wine trees): scratch registry, temporary folders, whole files, UTF-8 text,
# registry values, running programs, the engine's recording stand-in. It stands on nothing of the
# setup, so linking it adds no layer to a test.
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
