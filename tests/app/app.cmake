ondrel_test(app_command_line_test NATIVE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp ${CMAKE_CURRENT_LIST_DIR}/setup_channel_test.cpp
  LIBS ondrel_app_core)
ondrel_test(app_setup_app_test WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/setup_app_test.cpp
  LIBS ondrel_app)
