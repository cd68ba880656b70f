# Imports the third-party libraries that tools/build-deps.sh built into the cache.
#   dep::crypto   OpenSSL libcrypto (the system's for native builds)
#   dep::lzma     LZMA SDK: LzmaDec and the x86 branch converter      <lzma/LzmaDec.h>, <lzma/Bra.h>
#   dep::zlib     zlib (the system's for native builds)                 <zlib.h>
#   dep::minizip  minizip's unzip (and iowin32 on Windows)              <minizip/unzip.h>
#   dep::getopt   GNU getopt_long_only, symbols prefixed gnu_           <gnugetopt/gnu_getopt.h>
#   GTest::gtest, GTest::gtest_main (tests only), from /usr/src/googletest

if(NOT ONDREL_DEPS_CACHE)
  if(DEFINED ENV{ONDREL_DEPS_CACHE})
    set(ONDREL_DEPS_CACHE $ENV{ONDREL_DEPS_CACHE})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(ONDREL_DEPS_CACHE $ENV{XDG_CACHE_HOME}/ondrel-deps)
  else()
    set(ONDREL_DEPS_CACHE $ENV{HOME}/.cache/ondrel-deps)
  endif()
endif()
set(ONDREL_DEPS_CACHE ${ONDREL_DEPS_CACHE} CACHE PATH "Where tools/build-deps.sh put the dependencies")

# The fuzz tree links a build of its own, instrumented for coverage and AddressSanitizer, so that
# both reach the decoder and zip code that first reads hostile bytes.
if(WIN32)
  set(_dep_root ${ONDREL_DEPS_CACHE}/i686-w64-mingw32)
elseif(ONDREL_FUZZ)
  set(_dep_root ${ONDREL_DEPS_CACHE}/fuzz)
else()
  set(_dep_root ${ONDREL_DEPS_CACHE}/native)
endif()
if(NOT EXISTS ${_dep_root}/lib/liblzmasdk.a)
  message(FATAL_ERROR "Dependencies missing in ${_dep_root}: run tools/build-deps.sh first")
endif()

function(_ondrel_import name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${file}
    INTERFACE_INCLUDE_DIRECTORIES ${_dep_root}/include)
endfunction()

_ondrel_import(dep::lzma ${_dep_root}/lib/liblzmasdk.a)
_ondrel_import(dep::minizip ${_dep_root}/lib/libminizip.a)
_ondrel_import(dep::getopt ${_dep_root}/lib/libgnugetopt.a)
# GNU's headers include each other by bare name.
set_property(TARGET dep::getopt APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${_dep_root}/include/gnugetopt)

if(WIN32)
  _ondrel_import(dep::crypto ${_dep_root}/lib/libcrypto.a)
  # Its socket and certificate-store DLLs delay-loaded too (cmake/ondrel.cmake).
  set_property(TARGET dep::crypto PROPERTY INTERFACE_LINK_LIBRARIES ondrel_delayed_dlls gdi32)
  add_library(dep::zlib STATIC IMPORTED GLOBAL)
  set_target_properties(dep::zlib PROPERTIES IMPORTED_LOCATION /usr/i686-w64-mingw32/lib/libz.a)
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  add_library(dep::crypto INTERFACE IMPORTED GLOBAL)
  set_property(TARGET dep::crypto PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
  if(ONDREL_FUZZ)
    if(NOT EXISTS ${_dep_root}/lib/libz.a)
      message(FATAL_ERROR "zlib missing in ${_dep_root}: run tools/build-deps.sh fuzz first")
    endif()
    _ondrel_import(dep::zlib ${_dep_root}/lib/libz.a)
  else()
    find_package(ZLIB REQUIRED)
    add_library(dep::zlib INTERFACE IMPORTED GLOBAL)
    set_property(TARGET dep::zlib PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  endif()
endif()
set_property(TARGET dep::minizip PROPERTY INTERFACE_LINK_LIBRARIES dep::zlib)
# The setup uses OpenSSL's low-level digest functions (init, update, final) on purpose: the one-shot
# and EVP routes pull OpenSSL's provider machinery (megabytes) into the executable.
set_property(TARGET dep::crypto PROPERTY INTERFACE_COMPILE_DEFINITIONS OPENSSL_SUPPRESS_DEPRECATED)

if(ONDREL_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
