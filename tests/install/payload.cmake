# The payload container: parser, entry extraction and CRC-32 (native and under Wine), and the
# extraction into folders under Wine. The fixtures are containers packed at build time by the
# project's packing tool from a small generated product folder.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(payload_fixtures ${CMAKE_BINARY_DIR}/payload-fixtures)
add_custom_command(OUTPUT ${payload_fixtures}/good.bin
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_payload_fixtures.py
          ${PROJECT_SOURCE_DIR}/tools/pack_payload.py ${payload_fixtures}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_payload_fixtures.py ${PROJECT_SOURCE_DIR}/tools/pack_payload.py
  COMMENT "Packing the payload test fixtures"
  VERBATIM)
add_custom_target(payload_fixtures DEPENDS ${payload_fixtures}/good.bin)
if(WIN32)
  set(payload_fixtures_dir Z:${payload_fixtures})  # Wine maps the Unix root to Z:
else()
  set(payload_fixtures_dir ${payload_fixtures})
endif()

ondrel_test(payload_archive_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/payload_archive_test.cpp
  LIBS ondrel_install_core dep::zlib)
if(TARGET payload_archive_test)
  add_dependencies(payload_archive_test payload_fixtures)
  target_compile_definitions(payload_archive_test PRIVATE PAYLOAD_FIXTURES="${payload_fixtures_dir}")
endif()

# The install folder's default and limit, against a scratch registry.
ondrel_test(payload_install_dir_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/payload_install_dir_test.cpp
  LIBS ondrel_install ondrel_test_support advapi32 shlwapi)
