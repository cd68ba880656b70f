# The built setup started from a folder that holds DLLs named after system DLLs (a download folder
# with other downloads in it): silent, extract-only and window mode, with the folder picker opened
# and cancelled, load none of them, also while their statistics go out over TLS.
#
# Planted: the DLLs the setup loads after it started; the DLLs those import, which the loader looks
# for by name (wininet's mpr and ws2_32, iphlpapi's dnsapi and nsi, crypt32's bcrypt, winmm's
# msacm32); those that system DLLs load for it by name (seen under Wine with WINEDEBUG=+loaddll);
# those that WinINet reaches for over TLS (secur32 and crypt32, and the security packages that
# secur32 loads by name: kerberos, msv1_0, schannel); and those that the folder picker loads
# (explorerframe, and compstui, which comdlg32 imports through winspool). Not planted: version,
# imm32 and shcore, which Wine's own core DLLs import while any process starts, and the core DLLs
# the setup imports, which are KnownDLLs on Windows. Wine is told to prefer a DLL of those names
# from the program's folder, which is Windows' search order for a DLL that is not a KnownDLL.
set(_planted_dlls comctl32 gdiplus msimg32 wininet iphlpapi netapi32 psapi crypt32 ws2_32 winmm
    uxtheme dwmapi dnsapi nsi mpr msacm32 propsys windowscodecs secur32 bcrypt kerberos msv1_0 schannel
    compstui explorerframe)
string(REPLACE ";" "," _planted_csv "${_planted_dlls}")

# The shipped setup's statistics host does not resolve here, so its requests never reach TLS: the
# cases run again with the statistics setup of stats.cmake (target stats_e2e_setup,
# <build>/setup-stats), whose requests go to the local HTTPS recorder.
#
# Windows XP and a Windows 7 without its loader update cannot restrict the search, and Wine always
# can: the same cases run again with a setup of its own, <build>/setup-no-search-flags (next to this
# tree), built with the test-only setting ONDREL_DLL_SEARCH_TEST_WITHOUT_FLAGS, which finds neither
# SetDefaultDllDirectories nor AddDllDirectory, and with the statistics setup's settings, so that
# its requests reach the recorder too. The target planting_e2e_setup configures and builds it.
get_filename_component(_planting_setup_dir ${CMAKE_BINARY_DIR}/../setup-no-search-flags ABSOLUTE)
get_filename_component(_planting_stats_setup_dir ${CMAKE_BINARY_DIR}/../setup-stats ABSOLUTE)
if(WIN32 AND ONDREL_TESTS)
  add_custom_target(planting_e2e_setup
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${_planting_setup_dir} -G ${CMAKE_GENERATOR} -Wno-dev
            -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-win32.cmake
            -DONDREL_DLL_SEARCH_TEST_WITHOUT_FLAGS=ON
            -DONDREL_STATS_HOST=127.0.0.1 -DONDREL_STATS_TEST_PORT_FROM_ENV=ON
    COMMAND ${CMAKE_COMMAND} --build ${_planting_setup_dir} --target OndrelSetup
    COMMENT "Building the setup that finds no DLL search flags and reports to 127.0.0.1"
    VERBATIM)
  ondrel_wine_path(_planting_setup_bin_win ${_planting_setup_dir}/bin)
  ondrel_wine_path(_planting_stats_setup_bin_win ${_planting_stats_setup_dir}/bin)
endif()

ondrel_fixture_exe(e2e_planted_marker DLL SOURCES ${CMAKE_CURRENT_LIST_DIR}/planted_marker_dll.cpp)
# Links the utilities for the delay-load hook and every delay-import library.
ondrel_fixture_exe(e2e_planting_probe CONSOLE SOURCES ${CMAKE_CURRENT_LIST_DIR}/planting_probe.cpp
  LIBS ondrel_util ondrel_delayed_dlls)
ondrel_test(dll_planting_e2e_test WINDOWS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dll_planting_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_support_win.cpp
  LIBS ondrel_app ondrel_test_recorder ondrel_test_ui_driver ole32 uuid shell32 shlwapi advapi32 crypt32 ws2_32
  LOCK user-profile TIMEOUT 300
  ENV "ONDREL_TEST_DLLOVERRIDES=${_planted_csv}=n,b")
if(TARGET dll_planting_e2e_test)
  add_dependencies(dll_planting_e2e_test e2e_planted_marker e2e_planting_probe planting_e2e_setup stats_e2e_setup
    ondrel_skin)
  target_compile_definitions(dll_planting_e2e_test PRIVATE PLANTED_DLLS=L"${_planted_csv}"
    STATS_SETUP_BIN_WIN=L"${_planting_stats_setup_bin_win}" NO_SEARCH_FLAGS_SETUP_BIN_WIN=L"${_planting_setup_bin_win}")
endif()
