# Trusted-file verification: the platform-neutral core (native and under Wine) and the Win32 layer.
#
# Fixtures are signed at build time with the tree's throwaway keys (trust/CMakeLists.txt):
#   trust-fixtures/synth/  from a small generated PE that carries an RCDATA 864 slot
#   trust-fixtures/wine/   from a real DLL of the Wine installation
set(_trust_fx ${CMAKE_BINARY_DIR}/trust-fixtures)
set(_trust_tool ${CMAKE_CURRENT_LIST_DIR}/sign_pe.py)
set(_trust_wine_dll /usr/lib/i386-linux-gnu/wine/i386-windows/version.dll)
if(ONDREL_TESTS)
  add_custom_command(OUTPUT ${_trust_fx}/stamp
    COMMAND python3 ${_trust_tool} synth ${_trust_fx}/synth.dll
    COMMAND python3 ${_trust_tool} fixtures ${ONDREL_TRUST_TEST_KEY_DIR} ${_trust_fx}/synth.dll ${_trust_fx}/synth
    COMMAND python3 ${_trust_tool} fixtures ${ONDREL_TRUST_TEST_KEY_DIR} ${_trust_wine_dll} ${_trust_fx}/wine
    COMMAND ${CMAKE_COMMAND} -E touch ${_trust_fx}/stamp
    DEPENDS ${_trust_tool} ${ONDREL_TRUST_KEYS}
    COMMENT "Signing the verifier's test fixtures")
  add_custom_target(trust_fixtures DEPENDS ${_trust_fx}/stamp)
  ondrel_wine_path(_trust_fx_win ${_trust_fx})
  ondrel_wine_path(_trust_keys_win ${ONDREL_TRUST_TEST_KEY_DIR})
  set(TRUST_TEST_DEFS TRUST_FIXTURES_UNIX="${_trust_fx}" TRUST_FIXTURES_WIN=L"${_trust_fx_win}"
      TRUST_KEYS_UNIX="${ONDREL_TRUST_TEST_KEY_DIR}" TRUST_TOOL_UNIX="${_trust_tool}"
      TRUST_WINE_DLLS_UNIX="/usr/lib/i386-linux-gnu/wine/i386-windows")
endif()

ondrel_test(trust_digest_rsa_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/digest_rsa_test.cpp LIBS ondrel_all dep::crypto)
ondrel_test(trust_pe_parser_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_parser_test.cpp LIBS ondrel_all dep::crypto)
ondrel_test(trust_verifier_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/verifier_test.cpp LIBS ondrel_all dep::crypto)
foreach(t trust_pe_parser_test trust_verifier_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE ${TRUST_TEST_DEFS})
    add_dependencies(${t} trust_fixtures)
  endif()
endforeach()
