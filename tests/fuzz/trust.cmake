# Fuzz targets of the verifier: the PE parser with its digest streams, the custom certificate
# parser, the whole verifier, and our RSA exponentiation against libcrypto's.
foreach(name trust_pe_parser trust_certificate trust_verifier trust_rsa)
  ondrel_fuzz(${name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_${name}.cpp LIBS dep::crypto)
endforeach()
if(ONDREL_FUZZ)
  # Seeds: signed images of every kind, made with the key set this tree trusts (trust/CMakeLists.txt),
  # so that the verifier's inputs start from VALID and EXPIRED verdicts as well as the bad ones.
  set(_seed_tool ${PROJECT_SOURCE_DIR}/tests/trust/sign_pe.py)
  set(_seeds ${CMAKE_BINARY_DIR}/seeds)
  add_custom_command(OUTPUT ${_seeds}/trust.stamp
    COMMAND python3 ${_seed_tool} synth ${CMAKE_BINARY_DIR}/trust-seed-synth.dll
    COMMAND python3 ${_seed_tool} fixtures ${ONDREL_TRUST_TEST_KEY_DIR} ${CMAKE_BINARY_DIR}/trust-seed-synth.dll
            ${_seeds}/fuzz_trust_verifier
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${_seeds}/fuzz_trust_verifier ${_seeds}/fuzz_trust_pe_parser
    COMMAND ${CMAKE_COMMAND} -E touch ${_seeds}/trust.stamp
    DEPENDS ${_seed_tool} ${ONDREL_TRUST_KEYS})
  add_custom_target(trust_fuzz_seeds ALL DEPENDS ${_seeds}/trust.stamp)
endif()
