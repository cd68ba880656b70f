# The window-latency benchmark's driver (bench/window-latency.sh runs it); not a test.
if(WIN32 AND ONDREL_TESTS)
  add_executable(ui_window_latency_driver ${CMAKE_CURRENT_LIST_DIR}/window_latency_driver.cpp)
  ondrel_target_defaults(ui_window_latency_driver)
  target_link_libraries(ui_window_latency_driver PRIVATE ondrel_app ondrel_test_ui_driver advapi32 shell32 shlwapi
    user32 GTest::gtest)
  target_link_options(ui_window_latency_driver PRIVATE -static -municode)
  add_dependencies(ui_window_latency_driver ondrel_skin)
endif()
