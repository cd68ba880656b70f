# The payload container's parser and entry extraction under libFuzzer, seeded with the payload
# test containers packed at build time (the valid one and every damaged variant).
ondrel_fuzz(payload SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_payload.cpp LIBS ondrel_install_core)
if(TARGET fuzz_payload)
  set(seeds ${CMAKE_BINARY_DIR}/seeds/fuzz_payload)
  add_custom_command(OUTPUT ${seeds}/good.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${seeds}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/payload-fixtures ${seeds}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${seeds}/src ${seeds}/names.txt
    DEPENDS ${CMAKE_BINARY_DIR}/payload-fixtures/good.bin
    COMMENT "Seeds of fuzz_payload"
    VERBATIM)
  add_custom_target(fuzz_payload_seeds ALL DEPENDS ${seeds}/good.bin)
  add_dependencies(fuzz_payload_seeds payload_fixtures)
  add_dependencies(fuzz_payload fuzz_payload_seeds)
endif()
