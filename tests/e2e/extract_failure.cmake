# Reports of failed extractions from the built setup, against the local HTTPS recorder: the
# statistics setup tree of stats.cmake (target stats_e2e_setup, <build>/setup-stats).
ondrel_test(extract_failure_e2e_test WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/extract_failure_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_support_win.cpp
  LIBS ondrel_install_core ondrel_test_recorder advapi32 crypt32 shell32 shlwapi user32 ws2_32 LOCK user-profile TIMEOUT 300)
if(TARGET extract_failure_e2e_test)
  get_filename_component(_extract_failure_setup_dir ${CMAKE_BINARY_DIR}/../setup-stats ABSOLUTE)
  ondrel_wine_path(_extract_failure_setup_bin_win ${_extract_failure_setup_dir}/bin)
  add_dependencies(extract_failure_e2e_test stats_e2e_setup)
  target_compile_definitions(extract_failure_e2e_test PRIVATE
    ONDREL_STATS_SETUP_BIN_WIN=L"${_extract_failure_setup_bin_win}")
endif()
