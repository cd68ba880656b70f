# The built setup's statistics against the local HTTPS recorder.
#
# The shipped setup's statistics host is a build setting that no runtime input can change, so this
# test runs a setup of its own: a second setup tree, <build>/setup-stats (next to this tree), built
# from the same sources with ONDREL_STATS_HOST=127.0.0.1 and the test-only setting
# ONDREL_STATS_TEST_PORT_FROM_ENV: the port comes from ONDREL_TEST_STATS_PORT, which each test sets
# to the free port its recorder took (SendStatsSetupTo), so test runs side by side do not collide.
# The target stats_e2e_setup configures and builds it.
if(NOT WIN32 OR NOT ONDREL_TESTS)
  return()
endif()
get_filename_component(stats_setup_dir ${CMAKE_BINARY_DIR}/../setup-stats ABSOLUTE)
add_custom_target(stats_e2e_setup
  COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${stats_setup_dir} -G ${CMAKE_GENERATOR} -Wno-dev
          -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-win32.cmake
          -DONDREL_STATS_HOST=127.0.0.1 -DONDREL_STATS_TEST_PORT_FROM_ENV=ON
  COMMAND ${CMAKE_COMMAND} --build ${stats_setup_dir} --target OndrelSetup
  COMMENT "Building the setup whose statistics go to 127.0.0.1 on the port its test names"
  VERBATIM)
ondrel_wine_path(stats_setup_bin_win ${stats_setup_dir}/bin)
ondrel_test(stats_e2e_test WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_support_win.cpp
  LIBS ondrel_machineid_core ondrel_test_recorder advapi32 crypt32 shell32 shlwapi user32 ws2_32 LOCK user-profile TIMEOUT 300)
if(TARGET stats_e2e_test)
  add_dependencies(stats_e2e_test stats_e2e_setup)
  target_compile_definitions(stats_e2e_test PRIVATE
    ONDREL_STATS_SETUP_BIN_WIN=L"${stats_setup_bin_win}")
endif()

# The interactive install of the same setup: its window under the test display, driven by mouse
# messages at the positions the skin gives the controls.
ondrel_test(stats_window_e2e_test WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_window_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_support_win.cpp
  LIBS ondrel_app ondrel_test_recorder ondrel_test_ui_driver advapi32 crypt32 shell32 shlwapi user32 ws2_32 LOCK user-profile TIMEOUT 300)
if(TARGET stats_window_e2e_test)
  add_dependencies(stats_window_e2e_test stats_e2e_setup ondrel_skin)
  target_compile_definitions(stats_window_e2e_test PRIVATE ONDREL_STATS_SETUP_BIN_WIN=L"${stats_setup_bin_win}")
endif()
