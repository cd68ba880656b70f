# The verifier against fixtures of a second signer, written apart from sign_pe.py.
set(_trust_ind_fx ${CMAKE_BINARY_DIR}/trust-fixtures-independent)
set(_trust_ind_tool ${CMAKE_CURRENT_LIST_DIR}/independent_sign.py)
if(ONDREL_TESTS)
  add_custom_command(OUTPUT ${_trust_ind_fx}/stamp
    COMMAND python3 ${_trust_ind_tool} ${ONDREL_TRUST_TEST_KEY_DIR} ${_trust_ind_fx}
    COMMAND ${CMAKE_COMMAND} -E touch ${_trust_ind_fx}/stamp
    DEPENDS ${_trust_ind_tool} ${ONDREL_TRUST_KEYS}
    COMMENT "Signing the independent signer's fixtures")
  add_custom_target(trust_independent_fixtures DEPENDS ${_trust_ind_fx}/stamp)
endif()

ondrel_test(trust_verifier_independent_test NATIVE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/verifier_independent_test.cpp LIBS ondrel_trust_core)
if(TARGET trust_verifier_independent_test)
  target_compile_definitions(trust_verifier_independent_test PRIVATE
    TRUST_INDEPENDENT_FIXTURES_UNIX="${_trust_ind_fx}")
  add_dependencies(trust_verifier_independent_test trust_independent_fixtures)
endif()
