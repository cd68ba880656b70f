# The built setup's window end to end: an interactive install of the demo payload driven by mouse
# messages, and a second start that brings the open window back (real per-user state of the prefix).
ondrel_test(window_install_e2e WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_install_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_support_win.cpp
  LIBS ondrel_app ondrel_test_ui_driver advapi32 shell32 shlwapi user32 LOCK user-profile TIMEOUT 300)
if(TARGET window_install_e2e)
  add_dependencies(window_install_e2e ondrel_skin)
endif()
