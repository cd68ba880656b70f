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

ondrel_test(trust_digest_rsa_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/digest_rsa_test.cpp LIBS ondrel_trust_core dep::crypto)
ondrel_test(trust_pe_parser_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_parser_test.cpp LIBS ondrel_trust_core)
ondrel_test(trust_verifier_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/verifier_test.cpp LIBS ondrel_trust_core)
foreach(t trust_pe_parser_test trust_verifier_test trust_digest_rsa_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE ${TRUST_TEST_DEFS})
    add_dependencies(${t} trust_fixtures)
  endif()
endforeach()

# ---- Under Wine: stand-ins of the maker's components, signed with the test keys ----
set(_trust_fixture_src ${CMAKE_CURRENT_LIST_DIR}/fixtures)
set(_trust_standins ${CMAKE_BINARY_DIR}/trust-standins)
# Variants of the base library stand-in: which exports it has and what InitLibs answers.
set(_trust_base_full BASE_INITLIBS BASE_CREATEOBJECT)
set(_trust_base_createonly BASE_CREATEOBJECT)
set(_trust_base_initfail BASE_INITLIBS BASE_CREATEOBJECT BASE_INITLIBS_RESULT=5)
set(_trust_base_entry10 BASE_INITLIBS BASE_CREATEOBJECT BASE_ENTRY10)
set(_trust_base_neither BASE_NONE)
if(WIN32 AND ONDREL_TESTS)
  set(_trust_signed_outputs)
  # Signs a built stand-in in each of the given kinds: <standins>/<name>_<kind>.dll.
  function(_trust_sign_standin target name)
    foreach(kind unsigned trailer cert resource)
      set(out ${_trust_standins}/${name}_${kind}.dll)
      if(kind STREQUAL "unsigned")
        set(cmd ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${out})
      else()
        set(cmd python3 ${_trust_tool} ${kind} ${ONDREL_TRUST_TEST_KEY_DIR} $<TARGET_FILE:${target}> ${out})
      endif()
      add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E make_directory ${_trust_standins}
                         COMMAND ${cmd} DEPENDS ${target} ${_trust_tool} ${ONDREL_TRUST_KEYS})
      list(APPEND _trust_signed_outputs ${out})
    endforeach()
    set(_trust_signed_outputs ${_trust_signed_outputs} PARENT_SCOPE)
  endfunction()

  foreach(variant full createonly initfail entry10 neither)
    ondrel_fixture_exe(trust_base_${variant} DLL
      SOURCES ${_trust_fixture_src}/tavrin_base.cpp ${_trust_fixture_src}/signature_resource.rc)
    target_compile_definitions(trust_base_${variant} PRIVATE ${_trust_base_${variant}})
    _trust_sign_standin(trust_base_${variant} base_${variant})
  endforeach()
  ondrel_fixture_exe(trust_crash_report DLL
    SOURCES ${_trust_fixture_src}/crash_report.cpp ${_trust_fixture_src}/signature_resource.rc)
  _trust_sign_standin(trust_crash_report crash_report)
  ondrel_fixture_exe(trust_module_updater SOURCES ${_trust_fixture_src}/module_updater.cpp
    ${_trust_fixture_src}/signature_resource.rc)
  foreach(kind unsigned trailer cert resource)
    set(out ${_trust_standins}/updater_${kind}.exe)
    if(kind STREQUAL "unsigned")
      set(cmd ${CMAKE_COMMAND} -E copy $<TARGET_FILE:trust_module_updater> ${out})
    else()
      set(cmd python3 ${_trust_tool} ${kind} ${ONDREL_TRUST_TEST_KEY_DIR} $<TARGET_FILE:trust_module_updater> ${out})
    endif()
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E make_directory ${_trust_standins}
                       COMMAND ${cmd} DEPENDS trust_module_updater ${_trust_tool})
    list(APPEND _trust_signed_outputs ${out})
  endforeach()
  set(out ${_trust_standins}/updater_cert_expired.exe)
  add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E make_directory ${_trust_standins}
    COMMAND python3 ${_trust_tool} cert ${ONDREL_TRUST_TEST_KEY_DIR} $<TARGET_FILE:trust_module_updater> ${out} --expired
    DEPENDS trust_module_updater ${_trust_tool})
  list(APPEND _trust_signed_outputs ${out})
  add_custom_target(trust_standins DEPENDS ${_trust_signed_outputs})

  ondrel_fixture_exe(trust_loader_probe CONSOLE SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_probe.cpp LIBS ondrel_trust)
  target_link_options(trust_loader_probe PRIVATE -municode)
  ondrel_fixture_exe(trust_error_store_peer DLL SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_store_peer.cpp
    ${PROJECT_SOURCE_DIR}/trust/error_store_win.cpp)
  target_include_directories(trust_error_store_peer PRIVATE ${PROJECT_SOURCE_DIR})

  ondrel_wine_path(_trust_standins_win ${_trust_standins})
  set(TRUST_WIN_DEFS ${TRUST_TEST_DEFS} TRUST_STANDINS_WIN=L"${_trust_standins_win}")
endif()

ondrel_test(trust_loader_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp LIBS ondrel_trust ondrel_test_support)
ondrel_test(trust_error_store_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_store_test.cpp LIBS ondrel_trust)
ondrel_test(trust_machine_auth_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/machine_auth_test.cpp
  LIBS ondrel_trust ondrel_test_support dep::crypto advapi32 shlwapi)
ondrel_test(trust_checksum_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/checksum_test.cpp LIBS ondrel_trust_core
  ondrel_test_support imagehlp)
ondrel_test(trust_machine_auth_rules_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/machine_auth_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/machine_fingerprint_test.cpp LIBS ondrel_trust_core)
foreach(t trust_loader_test trust_error_store_test trust_machine_auth_test trust_checksum_test)
  if(TARGET ${t})
    target_compile_definitions(${t} PRIVATE ${TRUST_WIN_DEFS})
  endif()
endforeach()
if(TARGET trust_loader_test)
  add_dependencies(trust_loader_test trust_standins trust_loader_probe)
  add_dependencies(trust_error_store_test trust_error_store_peer)
  add_dependencies(trust_checksum_test trust_fixtures)
endif()

# End to end with a setup of its own: a third setup tree, <build>/setup-trust (next to this tree),
# built from the same sources but trusting this tree's throwaway test keys, so that the stand-ins
# signed with them can be accepted. It is a test build and never ships.
ondrel_test(trust_crash_report_e2e_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash_report_e2e_test.cpp
  LIBS ondrel_settings ondrel_test_support LOCK user-profile)
if(TARGET trust_crash_report_e2e_test)
  get_filename_component(_trust_setup_dir ${CMAKE_BINARY_DIR}/../setup-trust ABSOLUTE)
  add_custom_target(trust_e2e_setup
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${_trust_setup_dir} -G ${CMAKE_GENERATOR} -Wno-dev
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-win32.cmake
            -DONDREL_TRUST_KEYS=${ONDREL_TRUST_KEYS}
    COMMAND ${CMAKE_COMMAND} --build ${_trust_setup_dir} --target OndrelSetup
    COMMENT "Building the setup that trusts the test keys"
    VERBATIM)
  ondrel_wine_path(_trust_setup_bin_win ${_trust_setup_dir}/bin)
  target_compile_definitions(trust_crash_report_e2e_test PRIVATE ${TRUST_WIN_DEFS}
    TRUST_SETUP_BIN_WIN=L"${_trust_setup_bin_win}"
    TRUST_SETUP_KEYS_INC="${_trust_setup_dir}/generated/trust_keys.inc" TRUST_THIS_KEYS="${ONDREL_TRUST_KEYS}")
  add_dependencies(trust_crash_report_e2e_test trust_standins trust_e2e_setup)
endif()
