# The built setup's extract-only mode under Wine (copies of the setup tree's OndrelSetup.exe with
# the demo payload or the payload test containers). Runs setups: holds the user-profile lock.
ondrel_test(unzip_e2e_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/unzip_e2e_test.cpp
  LIBS ondrel_settings ondrel_test_support advapi32 shell32 user32 LOCK user-profile)
if(TARGET unzip_e2e_test)
  add_dependencies(unzip_e2e_test payload_fixtures)
  target_compile_definitions(unzip_e2e_test PRIVATE PAYLOAD_FIXTURES="Z:${CMAKE_BINARY_DIR}/payload-fixtures")
endif()
