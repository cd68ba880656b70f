# The suite page of the statistics setup's window against the local HTTPS recorder: the page's
# report when it opens, the report of its install button, and the updater that the shipped keys
# refuse (the test stand-in signed with this tree's throwaway keys, target trust_standins).
ondrel_test(stats_suite_window_e2e_test WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_suite_window_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_support_win.cpp
  LIBS ondrel_app ondrel_test_recorder ondrel_test_ui_driver advapi32 crypt32 shell32 shlwapi user32 ws2_32 LOCK user-profile TIMEOUT 300)
if(TARGET stats_suite_window_e2e_test)
  get_filename_component(_stats_suite_setup_dir ${CMAKE_BINARY_DIR}/../setup-stats ABSOLUTE)
  ondrel_wine_path(_stats_suite_setup_bin_win ${_stats_suite_setup_dir}/bin)
  ondrel_wine_path(_stats_suite_standins_win ${CMAKE_BINARY_DIR}/trust-standins)
  add_dependencies(stats_suite_window_e2e_test stats_e2e_setup ondrel_skin trust_standins)
  target_compile_definitions(stats_suite_window_e2e_test PRIVATE
    ONDREL_STATS_SETUP_BIN_WIN=L"${_stats_suite_setup_bin_win}"
    STATS_SUITE_STANDINS_WIN=L"${_stats_suite_standins_win}"
    STATS_SUITE_SETUP_KEYS_INC="${_stats_suite_setup_dir}/generated/trust_keys.inc"
    STATS_SUITE_TEST_KEYS="${ONDREL_TRUST_KEYS}")
endif()
