# Helpers shared by every folder's CMakeLists.txt.
#
# ONDREL_NATIVE is true in the Linux build (platform-neutral code, unit tests, fuzzing); WIN32 in the
# two mingw builds. Platform-neutral libraries are named ondrel_<folder>_core and never include
# <windows.h>; the Win32 layer of a folder is ondrel_<folder>.

if(NOT WIN32)
  set(ONDREL_NATIVE TRUE)
endif()

set(ONDREL_COMMON_DEFS UNICODE _UNICODE)
if(WIN32)
  # Windows XP is the oldest system: headers must not offer newer functions, and psapi must bind to
  # psapi.dll rather than kernel32's K32 exports.
  list(APPEND ONDREL_COMMON_DEFS _WIN32_WINNT=0x0501 WINVER=0x0501 NTDDI_VERSION=0x05010000
       PSAPI_VERSION=1 NOMINMAX)
endif()

function(ondrel_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_17)
  target_compile_definitions(${target} PUBLIC ${ONDREL_COMMON_DEFS})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# ondrel_library(NAME SOURCES... [LIBS ...]): a static library of the project.
function(ondrel_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  ondrel_target_defaults(${name})
  target_link_libraries(${name} PUBLIC ondrel_settings ${A_LIBS})
  if(ONDREL_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link,address)
  endif()
endfunction()

# ondrel_test(NAME SOURCES ... LIBS ... [NATIVE] [WINDOWS] [LOCK resource] [TIMEOUT s])
#   One GoogleTest executable, registered as one ctest test.
#   NATIVE:  platform-neutral; built in the Linux tree and in the Wine tree.
#   WINDOWS: needs Win32; built only in the Wine tree (the default when NATIVE is not given).
#   LOCK:    a ctest resource lock, for tests that touch shared per-user state of the Wine prefix
#            (the real HKCU keys, the roaming application-data folder, running setups).
function(ondrel_test name)
  cmake_parse_arguments(A "NATIVE;WINDOWS" "TIMEOUT" "SOURCES;LIBS;LOCK;ENV" ${ARGN})
  if(NOT ONDREL_TESTS)
    return()
  endif()
  if(ONDREL_NATIVE AND NOT A_NATIVE)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  ondrel_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main)
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT})
  if(A_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_LOCK}")
  endif()
  if(A_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
endfunction()

# ondrel_fixture_exe(NAME SOURCES ... [LIBS ...] [DLL] [CONSOLE]): a small Windows program or DLL that the tests
# start or load (stand-ins for the product's programs and the maker's components). Linked statically
# so that it needs nothing but system DLLs.
function(ondrel_fixture_exe name)
  cmake_parse_arguments(A "DLL;CONSOLE" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(A_DLL)
    add_library(${name} SHARED ${A_SOURCES})
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    add_executable(${name} ${A_SOURCES})
    if(NOT A_CONSOLE)
      target_link_options(${name} PRIVATE -mwindows)
    endif()
  endif()
  target_compile_definitions(${name} PRIVATE ${ONDREL_COMMON_DEFS})
  target_link_options(${name} PRIVATE -static -static-libgcc)
  if(NOT A_DLL)
    target_link_options(${name} PRIVATE -municode)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
endfunction()

# ondrel_folder(): the libraries of one source folder, from the files in it.
#   *_win.cpp        the Win32 layer                         -> ondrel_<folder>      (mingw trees only)
#   other *.cpp, *.c platform-neutral, no <windows.h>       -> ondrel_<folder>_core (every tree)
# Every library may call every other (the setup's subsystems call each other both ways), so
# executables link them all as one group: ondrel_core (neutral only) or ondrel_all.
# EXCLUDE lists files of the folder that belong to no library (an entry point, say).
function(ondrel_folder)
  cmake_parse_arguments(A "" "" "EXCLUDE;LIBS" ${ARGN})
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB all_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB win_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_win.cpp)
  foreach(x ${A_EXCLUDE})
    list(REMOVE_ITEM all_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
    list(REMOVE_ITEM win_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  set(core_srcs ${all_srcs})
  if(win_srcs)
    list(REMOVE_ITEM core_srcs ${win_srcs})
  endif()
  set(deps dep::crypto dep::lzma dep::minizip dep::zlib dep::getopt ${A_LIBS})
  if(core_srcs)
    ondrel_library(ondrel_${dir}_core SOURCES ${core_srcs} LIBS ${deps})
    set_property(GLOBAL APPEND PROPERTY ONDREL_CORE_LIBS ondrel_${dir}_core)
  endif()
  if(WIN32 AND win_srcs)
    ondrel_library(ondrel_${dir} SOURCES ${win_srcs} LIBS ${deps})
    set_property(GLOBAL APPEND PROPERTY ONDREL_WIN_LIBS ondrel_${dir})
  endif()
endfunction()

# The system DLLs a program of the project imports. The setup runs elevated from the download
# folder, and Windows looks for a DLL that is not a KnownDLL in the program's folder first, before
# any code of ours runs. So only the core set below is imported the ordinary way; every other DLL
# is delay-loaded: the import libraries made by ondrel_delay_import_libs() load it on its first
# call, through the notify hook in util/dll_search_win.cpp, from the system folder by full path.
set(ONDREL_CORE_SYSTEM_LIBS ole32 oleaut32 uuid shell32 shlwapi comdlg32 advapi32 user32 gdi32)
set(ONDREL_DELAYED_DLLS comctl32 gdiplus msimg32 wininet iphlpapi netapi32 psapi version crypt32
    ws2_32 winmm)

# ondrel_delayed_dlls: an interface target with one delay-import library per DLL of
# ONDREL_DELAYED_DLLS, made at configure time from mingw-w64's import library of that DLL. The
# symbol of the notify hook is marked undefined from the start, so that the project's definition
# is linked rather than the runtime's empty default.
function(ondrel_delay_import_libs)
  add_library(ondrel_delayed_dlls INTERFACE)
  if(NOT WIN32)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(script ${PROJECT_SOURCE_DIR}/tools/make-delay-import.py)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  string(REGEX REPLACE "gcc(-[a-z0-9]+)?$" "" prefix "${CMAKE_C_COMPILER}")
  set(libs)
  foreach(dll ${ONDREL_DELAYED_DLLS})
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=lib${dll}.a
      OUTPUT_VARIABLE implib OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(out ${CMAKE_BINARY_DIR}/delay-imports/libdelay_${dll}.a)
    if(NOT EXISTS ${out} OR ${script} IS_NEWER_THAN ${out} OR ${implib} IS_NEWER_THAN ${out})
      execute_process(COMMAND ${Python3_EXECUTABLE} ${script} --tool-prefix ${prefix}
                              ${implib} ${dll}.dll ${out}
        RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "Could not make the delay-import library of ${dll}.dll")
      endif()
    endif()
    list(APPEND libs ${out})
  endforeach()
  # mingw-w64's own import libraries after them, for the few helpers they hold besides imports
  # (ws2_32's address functions, gdiplus's format GUIDs). An import resolved from one of them would
  # be a static import again: the shipped setup's import check fails on it.
  target_link_libraries(ondrel_delayed_dlls INTERFACE ${libs} ${ONDREL_DELAYED_DLLS})
  target_link_options(ondrel_delayed_dlls INTERFACE -Wl,-u,___pfnDliNotifyHook2)
endfunction()
ondrel_delay_import_libs()

set(ONDREL_SYSTEM_LIBS ${ONDREL_CORE_SYSTEM_LIBS} ondrel_delayed_dlls)

# Called once every folder is added: the two link groups.
function(ondrel_make_link_groups)
  get_property(core GLOBAL PROPERTY ONDREL_CORE_LIBS)
  get_property(win GLOBAL PROPERTY ONDREL_WIN_LIBS)
  add_library(ondrel_core INTERFACE)
  if(core)
    string(REPLACE ";" "," core_csv "${core}")
    target_link_libraries(ondrel_core INTERFACE "$<LINK_GROUP:RESCAN,${core_csv}>")
  endif()
  target_link_libraries(ondrel_core INTERFACE ondrel_settings)
  target_include_directories(ondrel_core INTERFACE ${PROJECT_SOURCE_DIR})
  add_library(ondrel_all INTERFACE)
  if(WIN32)
    set(libs ${win} ${core})
    if(libs)
      string(REPLACE ";" "," libs_csv "${libs}")
      target_link_libraries(ondrel_all INTERFACE "$<LINK_GROUP:RESCAN,${libs_csv}>")
    endif()
    target_link_libraries(ondrel_all INTERFACE ${ONDREL_SYSTEM_LIBS} ondrel_settings)
  else()
    target_link_libraries(ondrel_all INTERFACE ondrel_core)
  endif()
  target_include_directories(ondrel_all INTERFACE ${PROJECT_SOURCE_DIR})
endfunction()

# ondrel_fuzz(NAME SOURCES ... [LIBS ...]): a libFuzzer target (native clang tree with ONDREL_FUZZ only),
# output bin/fuzz_<name>; tests/run.sh runs each for a bounded time with the seeds in
# tests/fuzz/seeds/fuzz_<name>/ and ${CMAKE_BINARY_DIR}/seeds/fuzz_<name>/ (seeds made at build time).
function(ondrel_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ONDREL_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${A_SOURCES})
  ondrel_target_defaults(fuzz_${name})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS} ondrel_core)
endfunction()
