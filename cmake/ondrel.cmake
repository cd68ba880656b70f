# Helpers shared by every folder's CMakeLists.txt.
#
# ONDREL_NATIVE is true in the Linux build (platform-neutral code, unit tests, fuzzing); WIN32 in the
# two mingw builds. Platform-neutral libraries are named ondrel_<folder>_core and never include
# <windows.h>; the Win32 layer of a folder is ondrel_<folder>.
#
# The folders are layers: cmake/layers.txt names, for each folder, the folders it uses. Each library
# links only the libraries of those folders that it calls, and the system DLLs it calls itself; a
# program or test links the highest libraries it uses and gets what they stand on. A call into a
# folder that is not in the row therefore has nothing to resolve it: ondrel_check_layers() refuses
# such a link at configure time, and the link checks (ondrel_link_checks) link every library whole
# against its own list only.
set(ONDREL_LAYERS_FILE ${CMAKE_CURRENT_LIST_DIR}/layers.txt)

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

if(WIN32)
  # CMake would add its own list of system libraries to every link; without it a program links the
  # system DLLs its libraries name (and those the compiler driver always adds: kernel32, user32,
  # advapi32, shell32), so the link checks also catch a library that calls a DLL it does not name.
  set(CMAKE_C_STANDARD_LIBRARIES "")
  set(CMAKE_CXX_STANDARD_LIBRARIES "")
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
# CORE_LIBS: what the neutral library links (other folders' _core libraries, dep:: libraries).
# LIBS: what the Win32 library links besides its own _core (other folders' libraries).
# SYSTEM: the system DLLs the Win32 library calls (ondrel_link_system).
# EXCLUDE lists files of the folder that belong to no library (an entry point, say). NAME replaces the
# folder's name in the libraries' names (ui/kit: ondrel_ui_kit).
function(ondrel_folder)
  cmake_parse_arguments(A "" "NAME" "EXCLUDE;CORE_LIBS;LIBS;SYSTEM" ${ARGN})
  get_filename_component(dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(A_NAME)
    set(dir ${A_NAME})
  endif()
  file(GLOB all_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB win_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_win.cpp)
  foreach(x ${A_EXCLUDE})
    list(REMOVE_ITEM all_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
    list(REMOVE_ITEM win_srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ONDREL_FOLDER_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  set(core_srcs ${all_srcs})
  if(win_srcs)
    list(REMOVE_ITEM core_srcs ${win_srcs})
  endif()
  set(own_core)
  if(core_srcs)
    ondrel_library(ondrel_${dir}_core SOURCES ${core_srcs} LIBS ${A_CORE_LIBS})
    set_property(GLOBAL APPEND PROPERTY ONDREL_LIBRARIES ondrel_${dir}_core)
    set(own_core ondrel_${dir}_core)
  endif()
  if(WIN32 AND win_srcs)
    ondrel_library(ondrel_${dir} SOURCES ${win_srcs} LIBS ${own_core} ${A_LIBS})
    ondrel_link_system(ondrel_${dir} ${A_SYSTEM})
    set_property(GLOBAL APPEND PROPERTY ONDREL_LIBRARIES ondrel_${dir})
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

# ondrel_delayed_<dll>: an interface target per DLL of ONDREL_DELAYED_DLLS with its delay-import
# library, made at configure time from mingw-w64's import library of that DLL; ondrel_delayed_dlls
# holds them all. The symbol of the notify hook is marked undefined from the start, so that the
# project's definition (in ondrel_util, which the setup links) is linked rather than the runtime's
# empty default; a test program without ondrel_util gets that default, which loads by name.
function(ondrel_delay_import_libs)
  add_library(ondrel_delayed_dlls INTERFACE)
  if(NOT WIN32)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(script ${PROJECT_SOURCE_DIR}/tools/make-delay-import.py)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})
  string(REGEX REPLACE "gcc(-[a-z0-9]+)?$" "" prefix "${CMAKE_C_COMPILER}")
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
    # mingw-w64's own import library after it, for the few helpers it holds besides imports
    # (ws2_32's address functions, gdiplus's format GUIDs). An import resolved from it would be a
    # static import again: the shipped setup's import check fails on it.
    add_library(ondrel_delayed_${dll} INTERFACE)
    target_link_libraries(ondrel_delayed_${dll} INTERFACE ${out} ${dll})
    target_link_options(ondrel_delayed_${dll} INTERFACE -Wl,-u,___pfnDliNotifyHook2)
    target_link_libraries(ondrel_delayed_dlls INTERFACE ondrel_delayed_${dll})
  endforeach()
endfunction()
ondrel_delay_import_libs()

# ondrel_link_system(TARGET DLL...): the system DLLs a target calls, by import library name: those
# of ONDREL_CORE_SYSTEM_LIBS imported the ordinary way, the others delay-loaded. Nothing in the
# native tree.
function(ondrel_link_system target)
  if(NOT WIN32)
    return()
  endif()
  set(libs)
  foreach(dll ${ARGN})
    if(dll IN_LIST ONDREL_DELAYED_DLLS)
      list(APPEND libs ondrel_delayed_${dll})
    elseif(dll IN_LIST ONDREL_CORE_SYSTEM_LIBS)
      list(APPEND libs ${dll})
    else()
      message(FATAL_ERROR "${target}: ${dll} is neither a core system DLL nor a delay-loaded one")
    endif()
  endforeach()
  target_link_libraries(${target} PUBLIC ${libs})
endfunction()

# The rows of cmake/layers.txt as variables of the caller: ONDREL_LAYER_ROWS (the names: folders
# such as ui/kit, and files such as app/wwinmain_win.cpp) and ONDREL_USES_<name> (what each uses).
macro(_ondrel_read_layers)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ONDREL_LAYERS_FILE})
  file(STRINGS ${ONDREL_LAYERS_FILE} _rows)
  set(ONDREL_LAYER_ROWS)
  foreach(_row IN LISTS _rows)
    string(REGEX REPLACE "#.*" "" _row "${_row}")
    string(STRIP "${_row}" _row)
    if(_row STREQUAL "")
      continue()
    endif()
    if(NOT _row MATCHES "^([^ \t]+)[ \t]*->(.*)$")
      message(FATAL_ERROR "${ONDREL_LAYERS_FILE}: not a row \"name -> used, ...\": ${_row}")
    endif()
    set(_name ${CMAKE_MATCH_1})
    string(REPLACE "," ";" _uses "${CMAKE_MATCH_2}")
    list(TRANSFORM _uses STRIP)
    list(REMOVE_ITEM _uses "")
    list(APPEND ONDREL_LAYER_ROWS ${_name})
    set(ONDREL_USES_${_name} ${_uses})
  endforeach()
endmacro()

# The folder a target is made in, relative to the top of the tree (ui/kit, say).
function(_ondrel_folder_of target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# The refusals for one target of <folder> whose row is <row>: each link to a library of the project
# whose folder is neither <folder> nor in the row's list, and each link of a platform-neutral library
# to a Win32 one, appended to the caller's list <out>.
function(_ondrel_check_links target folder row out)
  get_target_property(direct ${target} LINK_LIBRARIES)
  get_target_property(passed ${target} INTERFACE_LINK_LIBRARIES)
  get_property(libs GLOBAL PROPERTY ONDREL_LIBRARIES)
  set(refused ${${out}})
  foreach(dep IN LISTS direct passed)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    if(NOT dep IN_LIST libs)
      continue()
    endif()
    _ondrel_folder_of(${dep} dep_folder)
    if(target MATCHES "_core$" AND NOT dep MATCHES "_core$")
      list(APPEND refused "${target} links ${dep}: a platform-neutral library links only platform-neutral ones")
    elseif(NOT dep_folder STREQUAL folder AND NOT dep_folder IN_LIST ONDREL_USES_${row})
      list(JOIN ONDREL_USES_${row} ", " uses)
      list(APPEND refused "${target} links ${dep} (${dep_folder}/), but cmake/layers.txt has: ${row} -> ${uses}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES refused)
  set(${out} ${refused} PARENT_SCOPE)
endfunction()

# Called once every folder is added: every library and program made in a folder of ondrel_folder()
# links only its own folder's libraries and those of the folders in its row of cmake/layers.txt (a
# program whose entry file has a row of its own: that row), and a platform-neutral library no Win32
# one. Anything else fails the configuration, with one line per refused link.
function(ondrel_check_layers)
  _ondrel_read_layers()
  get_property(dirs GLOBAL PROPERTY ONDREL_FOLDER_DIRS)
  get_property(libs GLOBAL PROPERTY ONDREL_LIBRARIES)
  set(refused)
  foreach(dir IN LISTS dirs)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    if(NOT folder IN_LIST ONDREL_LAYER_ROWS)
      list(APPEND refused "${folder}/: the folder has no row in cmake/layers.txt")
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      set(row ${folder})
      if(NOT target IN_LIST libs)
        get_target_property(sources ${target} SOURCES)
        foreach(src IN LISTS sources)
          get_filename_component(src ${src} ABSOLUTE BASE_DIR ${dir})
          file(RELATIVE_PATH src ${PROJECT_SOURCE_DIR} ${src})
          if(src IN_LIST ONDREL_LAYER_ROWS)
            set(row ${src})
          endif()
        endforeach()
      endif()
      _ondrel_check_links(${target} ${folder} ${row} refused)
    endforeach()
  endforeach()
  if(refused)
    list(JOIN refused "\n  " lines)
    message(FATAL_ERROR "Links the layer rows do not hold:\n  ${lines}")
  endif()
endfunction()

# Called once every folder is added, in the test trees: one program per library that links all of
# the library's objects (not only those a program happens to call) against the library's own link
# list. A call the library makes into a library it does not link, a higher layer's above all, or into
# a system DLL it does not name, fails the build.
function(ondrel_link_checks)
  if(NOT ONDREL_TESTS)
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/generated/link_check_main.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "int main() { return 0; }\n")
  get_property(libs GLOBAL PROPERTY ONDREL_LIBRARIES)
  foreach(lib ${libs})
    add_executable(link_check_${lib} ${stub})
    target_link_libraries(link_check_${lib} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    set_target_properties(link_check_${lib} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/link-checks)
    if(WIN32)
      target_link_options(link_check_${lib} PRIVATE -static)
    endif()
  endforeach()
endfunction()

# ondrel_fuzz(NAME SOURCES ... LIBS ...): a libFuzzer target (native clang tree with ONDREL_FUZZ only),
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
  target_link_libraries(fuzz_${name} PRIVATE ${A_LIBS})
endfunction()
