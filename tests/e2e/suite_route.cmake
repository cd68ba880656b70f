# The silent setup handing the install to the security suite's module updater, end to end: the
# setup tree that trusts this tree's test keys (target trust_e2e_setup, <build>/setup-trust) and
# the updater stand-ins signed with those keys (target trust_standins).
ondrel_test(suite_route_e2e_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/suite_route_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_support_win.cpp
  LIBS ondrel_settings ondrel_test_support imagehlp shell32 shlwapi advapi32 LOCK user-profile TIMEOUT 300)
if(TARGET suite_route_e2e_test)
  get_filename_component(_suite_setup_dir ${CMAKE_BINARY_DIR}/../setup-trust ABSOLUTE)
  ondrel_wine_path(_suite_setup_bin_win ${_suite_setup_dir}/bin)
  ondrel_wine_path(_suite_standins_win ${CMAKE_BINARY_DIR}/trust-standins)
  target_compile_definitions(suite_route_e2e_test PRIVATE
    SUITE_SETUP_BIN_WIN=L"${_suite_setup_bin_win}" SUITE_STANDINS_WIN=L"${_suite_standins_win}"
    SUITE_SETUP_KEYS_INC="${_suite_setup_dir}/generated/trust_keys.inc" SUITE_TEST_KEYS="${ONDREL_TRUST_KEYS}")
  add_dependencies(suite_route_e2e_test trust_standins trust_e2e_setup)
endif()
