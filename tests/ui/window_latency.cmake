# The window-latency benchmark's driver (bench/window-latency.sh runs it); not a test.
if(WIN32 AND ONDREL_TESTS)
  ondrel_wine_path(latency_skin_zip_win ${ONDREL_SKIN_ZIP})
  add_executable(ui_window_latency_driver ${CMAKE_CURRENT_LIST_DIR}/window_latency_driver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_test_support.cpp)
  ondrel_target_defaults(ui_window_latency_driver)
  target_link_libraries(ui_window_latency_driver PRIVATE ondrel_app advapi32 shell32 shlwapi user32 GTest::gtest)
  target_link_options(ui_window_latency_driver PRIVATE -static -municode)
  target_compile_definitions(ui_window_latency_driver PRIVATE ONDREL_SKIN_ZIP_WIN=L"${latency_skin_zip_win}")
  add_dependencies(ui_window_latency_driver ondrel_skin)
endif()
