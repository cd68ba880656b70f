# The Win32 side of the utilities under Wine: real files, processes and version resources, and the
# registry redirected onto scratch keys. The utilities stand on nothing else of the setup, so the
# tests link them alone.
set(util_win_libs ondrel_util ondrel_test_support advapi32 ole32 shell32 shlwapi user32 uuid)
ondrel_fixture_exe(util_versioned CONSOLE SOURCES tiny_program.cpp version_fixture.rc)
# The versioned fixture with a resource section that maps without any access.
if(TARGET util_versioned)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(util_noread ${CMAKE_BINARY_DIR}/bin/util_noread.exe)
  add_custom_command(OUTPUT ${util_noread}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/unreadable_rsrc.py
            $<TARGET_FILE:util_versioned> ${util_noread}
    DEPENDS util_versioned ${CMAKE_CURRENT_SOURCE_DIR}/unreadable_rsrc.py)
  add_custom_target(util_noread_fixture DEPENDS ${util_noread})
endif()
ondrel_fixture_exe(util_unversioned CONSOLE SOURCES tiny_program.cpp)
ondrel_fixture_exe(util_planted DLL SOURCES planted_dll.cpp)
ondrel_fixture_exe(util_probe CONSOLE SOURCES util_probe.cpp LIBS ondrel_util ole32 user32)

ondrel_test(util_win_test WINDOWS
  SOURCES installer_api_test.cpp product_state_test.cpp path_util_test.cpp system_info_test.cpp
          win_handles_test.cpp
  LIBS ${util_win_libs} gdi32)
# The logger writes under the roaming application-data folder of the prefix, and the Windows
# version is set per program under the prefix's real HKCU.
ondrel_test(util_profile_test WINDOWS SOURCES logger_test.cpp os_mode_test.cpp
  LIBS ${util_win_libs} LOCK user-profile)
if(TARGET util_win_test)
  add_dependencies(util_win_test util_versioned util_noread_fixture util_unversioned util_planted
                  util_probe)
  add_dependencies(util_profile_test util_probe)
endif()
