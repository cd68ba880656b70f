# The kit and the two windows on real native windows (Wine, an X display).
if(WIN32 AND ONDREL_TESTS)
  foreach(t ui_setup_wnd_test ui_kit_window_test)
    set(srcs)
    if(t STREQUAL ui_setup_wnd_test)
      list(APPEND srcs ${CMAKE_CURRENT_LIST_DIR}/setup_wnd_test.cpp)
    else()
      # The setup's icon under its resource id, for the icon test.
      # The setup's icon and the skin archive under their resource ids, as the setup carries them.
      file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/kit_test_icon.rc
           "201 ICON \"${PROJECT_SOURCE_DIR}/resources/setup.ico\"\n202 SKIN \"${ONDREL_SKIN_ZIP}\"\n")
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/kit_test_icon.rc PROPERTIES OBJECT_DEPENDS ${ONDREL_SKIN_ZIP})
      list(APPEND srcs ${CMAKE_CURRENT_LIST_DIR}/kit_window_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/kit_test_icon.rc)
    endif()
    # Both create windows that other tests' setups look up by class: never beside running setups.
    ondrel_test(${t} WINDOWS SOURCES ${srcs} LIBS ondrel_ui ondrel_test_ui_driver advapi32 shell32 shlwapi user32
      LOCK user-profile TIMEOUT 120)
    add_dependencies(${t} ondrel_skin)
  endforeach()
endif()

# The README screenshots' driver (tools/screenshots.sh runs it); not a test.
if(WIN32 AND ONDREL_TESTS)
  add_executable(ui_screenshot_driver ${CMAKE_CURRENT_LIST_DIR}/screenshot_driver.cpp)
  ondrel_target_defaults(ui_screenshot_driver)
  target_link_libraries(ui_screenshot_driver PRIVATE ondrel_app ondrel_test_ui_driver advapi32 shell32 shlwapi user32
    GTest::gtest)
  target_link_options(ui_screenshot_driver PRIVATE -static -municode)
  add_dependencies(ui_screenshot_driver ondrel_skin)
endif()
