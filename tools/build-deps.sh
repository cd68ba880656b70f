#!/usr/bin/env bash
# Builds the third-party libraries from Debian source packages into a cache outside the work tree.
#
#   tools/build-deps.sh [mingw|native|all]      (default: all)
#
# Layout: $ONDREL_DEPS_CACHE/<target>/{include,lib}, with one stamp file per library and source version,
# so a second run rebuilds nothing. <target> is i686-w64-mingw32 (the setup and its Wine tests) or
# native (Linux unit tests and fuzzing). Native builds use the system's libcrypto; the others
# (LZMA SDK decoder and x86 filter, minizip, GNU getopt) are compiled the same way for both targets.
# Prints the cache folder on its last line.
set -euo pipefail

cache=${ONDREL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ondrel-deps}
what=${1:-all}
jobs=$(nproc)
mkdir -p "$cache/src"

log() { echo "build-deps: $*" >&2; }

# fetch_source NAME -> prints the unpacked source folder. Tries the candidate version first, then
# every other version the archive lists (some answer 404 for some files).
fetch_source() {
  local name=$1 dir
  dir=$(find "$cache/src" -maxdepth 1 -type d -name "$name-*" -printf '%p\n' 2>/dev/null | sort | tail -n 1)
  if [ -n "$dir" ] && [ -f "$dir/.unpacked" ]; then echo "$dir"; return; fi
  local tmp; tmp=$(mktemp -d "$cache/src/.fetch-$name.XXXX")
  local versions; versions=$(apt-cache showsrc "$name" | awk '/^Version:/ {print $2}')
  local ok=0 v
  for v in "" $versions; do
    rm -rf "${tmp:?}"/*
    if (cd "$tmp" && apt-get source --download-only -q "$name${v:+=$v}" >/dev/null 2>&1); then ok=1; break; fi
    log "fetch of $name ${v:-(candidate)} failed, trying another version"
  done
  [ $ok = 1 ] || { log "no version of $name could be fetched"; exit 1; }
  local dsc; dsc=$(ls "$tmp"/*.dsc | head -n 1)
  local ver; ver=$(awk '/^Version:/ {print $2; exit}' "$dsc" | tr ':' '_')
  dir="$cache/src/$name-$ver"
  rm -rf "$dir"
  dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  touch "$dir/.unpacked"
  rm -rf "$tmp"
  echo "$dir"
}

# The small C libraries, compiled file by file into one static archive each.
# build_c_lib TARGET_DIR CC AR LIBNAME CFLAGS -- SOURCES...
build_c_lib() {
  local out=$1 cc=$2 ar=$3 lib=$4 cflags=$5; shift 6
  local obj; obj=$(mktemp -d)
  local s
  for s in "$@"; do
    # shellcheck disable=SC2086
    $cc $cflags -c "$s" -o "$obj/$(basename "${s%.c}").o"
  done
  rm -f "$out/lib/lib$lib.a"
  $ar rcs "$out/lib/lib$lib.a" "$obj"/*.o
  rm -rf "$obj"
}

build_small_libs() {
  local target=$1 cc=$2 ar=$3 extra=$4
  local out="$cache/$target"
  mkdir -p "$out/include" "$out/lib"

  local sz; sz=$(fetch_source 7zip)
  local stamp="$out/.stamp-lzma-$(basename "$sz")"
  if [ ! -f "$stamp" ]; then
    log "$target: LZMA SDK decoder and x86 filter from $(basename "$sz")"
    mkdir -p "$out/include/lzma"
    cp "$sz"/C/{LzmaDec.h,Bra.h,CpuArch.h,7zTypes.h,Precomp.h,Compiler.h} "$out/include/lzma/" 2>/dev/null || true
    cp "$sz"/C/*.h "$out/include/lzma/"
    local bra86=Bra86.c
    build_c_lib "$out" "$cc" "$ar" lzmasdk "-O2 $extra -D_7ZIP_ST -DZ7_ST -I$sz/C" -- \
      "$sz/C/LzmaDec.c" "$sz/C/$bra86" "$sz/C/CpuArch.c"
    touch "$stamp"
  fi

  local zs; zs=$(fetch_source zlib)
  stamp="$out/.stamp-minizip-$(basename "$zs")"
  if [ ! -f "$stamp" ]; then
    log "$target: minizip (zip reading) from $(basename "$zs")"
    mkdir -p "$out/include/minizip"
    cp "$zs"/contrib/minizip/{unzip.h,ioapi.h} "$out/include/minizip/"
    local srcs=("$zs/contrib/minizip/unzip.c" "$zs/contrib/minizip/ioapi.c")
    local zinc=""
    if [ "$target" = i686-w64-mingw32 ]; then
      cp "$zs"/contrib/minizip/iowin32.h "$out/include/minizip/"
      srcs+=("$zs/contrib/minizip/iowin32.c")
    fi
    build_c_lib "$out" "$cc" "$ar" minizip "-O2 $extra -DNOCRYPT -DNOUNCRYPT -DIOAPI_NO_64 $zinc -I$zs/contrib/minizip" -- "${srcs[@]}"
    touch "$stamp"
  fi

  local gl=/usr/share/gnulib/lib
  local glver; glver=$(dpkg-query -W -f='${Version}' gnulib | tr ':' '_')
  stamp="$out/.stamp-getopt-gnulib-$glver"
  if [ ! -f "$stamp" ]; then
    log "$target: GNU getopt from gnulib $glver"
    local gs; gs=$(mktemp -d)
    cp "$gl"/{getopt.c,getopt1.c,getopt_int.h,getopt-core.h,getopt-ext.h,getopt-pfx-core.h,getopt-pfx-ext.h,gettext.h,arg-nonnull.h} "$gs/"
    sed -e 's|@GUARD_PREFIX@|GL_ONDREL|g' -e 's|@HAVE_GETOPT_H@|0|g' -e 's|@INCLUDE_NEXT@|include_next|g' \
        -e 's|@PRAGMA_SYSTEM_HEADER@||g' -e 's|@PRAGMA_COLUMNS@||g' -e 's|@NEXT_GETOPT_H@|<getopt.h>|g' \
        -e '/definition of _GL_ARG_NONNULL/r '"$gl"'/arg-nonnull.h' "$gl/getopt.in.h" > "$gs/getopt.h"
    sed -e 's|@HAVE_SYS_CDEFS_H@|0|g' "$gl/getopt-cdefs.in.h" > "$gs/getopt-cdefs.h"
    # The functions are renamed with a prefix so that they can never be confused with the C
    # runtime's own getopt (mingw-w64 ships a BSD-derived one with different prefix rules).
    cat > "$gs/config.h" <<'CFG'
#define __GETOPT_PREFIX gnu_
#define _GL_ATTRIBUTE_PURE
#define _GL_UNUSED
#define _GL_ATTRIBUTE_FALLTHROUGH
#define _GL_ARG_NONNULL(params)
CFG
    build_c_lib "$out" "$cc" "$ar" gnugetopt "-O2 $extra -DHAVE_CONFIG_H -I$gs" -- "$gs/getopt.c" "$gs/getopt1.c"
    mkdir -p "$out/include/gnugetopt"
    cp "$gs"/{getopt.h,getopt-cdefs.h,getopt-core.h,getopt-ext.h,getopt-pfx-core.h,getopt-pfx-ext.h} "$out/include/gnugetopt/"
    # The header that callers include: the prefix first, then GNU's declarations.
    printf '#pragma once\n#define __GETOPT_PREFIX gnu_\n#include "getopt.h"\n' > "$out/include/gnugetopt/gnu_getopt.h"
    rm -rf "$gs"
    touch "$stamp"
  fi
}

build_openssl_mingw() {
  local out="$cache/i686-w64-mingw32"
  local os; os=$(fetch_source openssl)
  local stamp="$out/.stamp-openssl-$(basename "$os")"
  [ -f "$stamp" ] && return
  log "i686-w64-mingw32: OpenSSL libcrypto from $(basename "$os")"
  local b; b=$(mktemp -d)
  cp -a "$os/." "$b/"
  (
    cd "$b"
    # openssldir: a fixed folder under the Windows folder, which ordinary users cannot create, so no
    # configuration file can be planted for the setup (config autoloading is off as well).
    ./Configure mingw --cross-compile-prefix=i686-w64-mingw32- no-shared no-asm no-tests no-ui-console \
      no-engine no-module no-dso no-autoload-config -D_WIN32_WINNT=0x0501 \
      --openssldir='C:/Windows/System32/OndrelOpenSSL' --prefix="$out" --libdir=lib >/dev/null
    make -j"$jobs" build_libs >/dev/null 2>&1 || make build_libs
    make install_dev >/dev/null
  )
  rm -rf "$b"
  touch "$stamp"
}

case "$what" in
  mingw|all)
    build_small_libs i686-w64-mingw32 i686-w64-mingw32-gcc-win32 i686-w64-mingw32-ar "-D_WIN32_WINNT=0x0501"
    build_openssl_mingw
    ;;&
  native|all)
    build_small_libs native gcc ar "-fPIC"
    ;;
  mingw) ;;
  *) echo "usage: $0 [mingw|native|all]" >&2; exit 2 ;;
esac
echo "$cache"
