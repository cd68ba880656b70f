# The built setup, silently, end to end (real per-user state of the prefix).
ondrel_test(silent_install_e2e WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/silent_install_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_support_win.cpp
  LIBS ondrel_settings ondrel_test_support ole32 uuid shell32 shlwapi advapi32 LOCK user-profile TIMEOUT 600)
