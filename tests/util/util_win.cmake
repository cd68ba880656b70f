# The Win32 side of the utilities under Wine: real files, processes and version resources, and the
# registry redirected onto scratch keys. The utilities stand on nothing else of the setup, so the
# tests link them alone.
set(util_win_libs ondrel_util ondrel_util_core ${ONDREL_SYSTEM_LIBS})
ondrel_fixture_exe(util_versioned CONSOLE SOURCES tiny_program.cpp version_fixture.rc)
ondrel_fixture_exe(util_unversioned CONSOLE SOURCES tiny_program.cpp)
ondrel_fixture_exe(util_planted DLL SOURCES planted_dll.cpp)
ondrel_fixture_exe(util_probe CONSOLE SOURCES util_probe.cpp LIBS ${util_win_libs})

ondrel_test(util_win_test WINDOWS
  SOURCES installer_api_test.cpp product_state_test.cpp path_util_test.cpp system_info_test.cpp
  LIBS ${util_win_libs})
# The logger writes under the roaming application-data folder of the prefix, and the Windows
# version is set per program under the prefix's real HKCU.
ondrel_test(util_profile_test WINDOWS SOURCES logger_test.cpp os_mode_test.cpp
  LIBS ${util_win_libs} LOCK user-profile)
if(TARGET util_win_test)
  add_dependencies(util_win_test util_versioned util_unversioned util_planted util_probe)
  add_dependencies(util_profile_test util_probe)
endif()
