#!/usr/bin/env bash
# Builds the third-party libraries from Debian source packages into a cache outside the work tree.
#
#   tools/build-deps.sh [mingw|native|fuzz|all]...      (default: all)
#
# Layout: $ONDREL_DEPS_CACHE/<target>/{include,lib}. <target> is i686-w64-mingw32 (the setup and its
# Wine tests), native (Linux unit tests) or fuzz (the libFuzzer tree: clang with coverage and
# AddressSanitizer, so both reach the code that first reads hostile bytes). Native and fuzz builds use
# the system's libcrypto; the others (LZMA SDK decoder and x86 filter, minizip, GNU getopt, and zlib
# for the fuzz tree) are compiled the same way for every target. Each library has one stamp file
# keyed on its source version, its compiler and its flags, so a second run rebuilds nothing and a
# change of either rebuilds that library.
#
# Standard output: lines "build-deps: ..." for what CI's log must show (a source version other than
# the archive's candidate), then the cache folder on the last line. Progress goes to standard error.
set -euo pipefail

cache=${ONDREL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ondrel-deps}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(all)
jobs=$(nproc)
mkdir -p "$cache/src"

# fd 3 is the script's standard output: fetch_source's own output is captured by its callers.
exec 3>&1
# What this run has settled already (each source is looked up and noted once, for all targets).
run_dir=$(mktemp -d)
trap 'rm -rf "$run_dir"' EXIT
log() { echo "build-deps: $*" >&2; }
note() { echo "build-deps: $*" >&3; }

# Versions of source package NAME that the package lists name, newest first (epochs included).
listed_versions() {
  local name=$1 v sorted=() i
  for v in $(apt-cache showsrc "$name" 2>/dev/null | awk -v n="$name" '/^Package:/ {p=$2} /^Version:/ && p==n {print $2}' | sort -u); do
    # Insertion into the list by dpkg's ordering (~ sorts before everything, epochs first).
    for ((i = 0; i < ${#sorted[@]}; i++)); do
      dpkg --compare-versions "$v" gt "${sorted[i]}" && break
    done
    sorted=("${sorted[@]:0:i}" "$v" "${sorted[@]:i}")
  done
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# candidate_version NAME LISTED...: the version "apt-get source NAME" would fetch, with its epoch;
# nothing when the lists do not say.
candidate_version() {
  local name=$1 dsc v listed; shift
  dsc=$(apt-get source --print-uris -q "$name" 2>/dev/null |
        awk -v n="$name" 'index($2, n "_") == 1 && $2 ~ /\.dsc$/ {print $2; exit}')
  [ -n "$dsc" ] || return 0
  v=${dsc#"${name}_"}
  v=${v%.dsc}
  # The file name carries no epoch; the listed version does.
  for listed in "$@"; do
    if [ "${listed#*:}" = "$v" ]; then echo "$listed"; return; fi
  done
  echo "$v"
}

unpacked_dir() { echo "$cache/src/$1-$(echo "$2" | tr ':' '_')"; }

# fetch_version NAME VERSION: that version unpacked in the cache (at once when it already is); false
# when the archive does not serve it. A refusal is remembered for a day, so that every build does not
# download the same broken version again.
fetch_version() {
  local name=$1 v=$2 dir tmp dsc refused
  dir=$(unpacked_dir "$name" "$v")
  [ -f "$dir/.unpacked" ] && return 0
  refused="$cache/src/.refused-$name-$(echo "$v" | tr ':' '_')"
  if [ -n "$(find "$refused" -mmin -1440 2>/dev/null)" ]; then return 1; fi
  tmp=$(mktemp -d "$cache/src/.fetch-$name.XXXX")
  if ! (cd "$tmp" && apt-get source --download-only -q "$name=$v" >/dev/null 2>&1); then
    log "fetch of $name $v failed"
    rm -rf "$tmp"
    touch "$refused"
    return 1
  fi
  dsc=$(ls "$tmp"/*.dsc | head -n 1)
  rm -rf "$dir"
  dpkg-source --no-check -x "$dsc" "$dir" >/dev/null
  touch "$dir/.unpacked"
  rm -rf "$tmp"
}

# fetch_source NAME -> prints the unpacked source folder: the candidate version when the archive
# serves it, else the newest listed version that is unpacked already or can be fetched (some answer
# 404 for some files). A version other than the candidate is said on standard output.
fetch_source() {
  local name=$1 candidate v chosen="" dir listed
  if [ -f "$run_dir/$name" ]; then cat "$run_dir/$name"; return; fi
  listed=$(listed_versions "$name")
  # shellcheck disable=SC2086
  candidate=$(candidate_version "$name" $listed)
  for v in $candidate $listed; do
    if fetch_version "$name" "$v"; then chosen=$v; break; fi
  done
  if [ -n "$chosen" ]; then
    dir=$(unpacked_dir "$name" "$chosen")
  else
    # The lists name nothing that can be had (no deb-src entry, say): whatever is unpacked already.
    dir=$(find "$cache/src" -maxdepth 1 -type d -name "$name-*" -printf '%p\n' 2>/dev/null | sort | tail -n 1)
    if [ -z "$dir" ] || [ ! -f "$dir/.unpacked" ]; then log "no version of $name could be fetched"; exit 1; fi
    chosen=$(basename "$dir"); chosen=${chosen#"$name-"}
  fi
  if [ -z "$candidate" ]; then
    note "$name: the package lists name no candidate source version; built from $chosen"
  elif [ "$chosen" != "$candidate" ]; then
    note "$name: candidate source version $candidate could not be fetched; built from $chosen instead"
  fi
  echo "$dir" | tee "$run_dir/$name"
}

# stamp_for DIR LIB SOURCE-FOLDER COMPILER FLAGS...: the stamp file of one library build, named by its
# source version and a digest of the compiler's identity and the flags.
stamp_for() {
  local out=$1 lib=$2 src=$3 cc=$4; shift 4
  local key; key=$( { "$cc" --version 2>/dev/null | head -n 1; echo "$cc $*"; } | sha256sum | cut -c1-16)
  echo "$out/.stamp-$lib-$(basename "$src")-$key"
}

# Marks a library as built: its older stamps go, so that a return to earlier flags rebuilds too.
mark_built() {
  local stamp=$1 lib=$2 out; out=$(dirname "$stamp")
  rm -f "$out/.stamp-$lib-"*
  touch "$stamp"
}

# The small C libraries, compiled file by file into one static archive each. The archive is replaced
# in one rename, so a build that links it at the same time sees the old one or the new one.
# build_c_lib TARGET_DIR CC AR LIBNAME CFLAGS -- SOURCES...
build_c_lib() {
  local out=$1 cc=$2 ar=$3 lib=$4 cflags=$5; shift 6
  local obj; obj=$(mktemp -d)
  local s
  for s in "$@"; do
    # shellcheck disable=SC2086
    $cc $cflags -c "$s" -o "$obj/$(basename "${s%.c}").o"
  done
  local tmp="$out/lib/.lib$lib.a.$$"
  rm -f "$tmp"
  $ar rcs "$tmp" "$obj"/*.o
  mv -f "$tmp" "$out/lib/lib$lib.a"
  rm -rf "$obj"
}

build_small_libs() {
  local target=$1 cc=$2 ar=$3 extra=$4
  local out="$cache/$target"
  mkdir -p "$out/include" "$out/lib"

  local sz; sz=$(fetch_source 7zip)
  local flags="-O2 $extra -D_7ZIP_ST -DZ7_ST -I$sz/C"
  local stamp; stamp=$(stamp_for "$out" lzma "$sz" "$cc" "$flags")
  if [ ! -f "$stamp" ]; then
    log "$target: LZMA SDK decoder and x86 filter from $(basename "$sz")"
    mkdir -p "$out/include/lzma"
    cp "$sz"/C/*.h "$out/include/lzma/"
    build_c_lib "$out" "$cc" "$ar" lzmasdk "$flags" -- "$sz/C/LzmaDec.c" "$sz/C/Bra86.c" "$sz/C/CpuArch.c"
    mark_built "$stamp" lzma
  fi

  local zs; zs=$(fetch_source zlib)
  local zinc=""
  if [ "$target" = fuzz ]; then
    # The fuzz tree links a zlib of its own build, so minizip compiles against its headers.
    zinc="-I$zs"
    flags="-O2 $extra -DHAVE_UNISTD_H -DHAVE_STDARG_H"
    stamp=$(stamp_for "$out" zlib "$zs" "$cc" "$flags")
    if [ ! -f "$stamp" ]; then
      log "$target: zlib from $(basename "$zs")"
      cp "$zs"/{zlib.h,zconf.h} "$out/include/"
      build_c_lib "$out" "$cc" "$ar" z "$flags" -- \
        "$zs"/{adler32,compress,crc32,deflate,gzclose,gzlib,gzread,gzwrite,infback,inffast,inflate,inftrees,trees,uncompr,zutil}.c
      mark_built "$stamp" zlib
    fi
  fi
  local srcs=("$zs/contrib/minizip/unzip.c" "$zs/contrib/minizip/ioapi.c")
  [ "$target" = i686-w64-mingw32 ] && srcs+=("$zs/contrib/minizip/iowin32.c")
  flags="-O2 $extra -DNOCRYPT -DNOUNCRYPT -DIOAPI_NO_64 $zinc -I$zs/contrib/minizip"
  stamp=$(stamp_for "$out" minizip "$zs" "$cc" "$flags")
  if [ ! -f "$stamp" ]; then
    log "$target: minizip (zip reading) from $(basename "$zs")"
    mkdir -p "$out/include/minizip"
    cp "$zs"/contrib/minizip/{unzip.h,ioapi.h} "$out/include/minizip/"
    [ "$target" = i686-w64-mingw32 ] && cp "$zs"/contrib/minizip/iowin32.h "$out/include/minizip/"
    build_c_lib "$out" "$cc" "$ar" minizip "$flags" -- "${srcs[@]}"
    mark_built "$stamp" minizip
  fi

  local gl=/usr/share/gnulib/lib
  local glver; glver=$(dpkg-query -W -f='${Version}' gnulib | tr ':' '_')
  flags="-O2 $extra -DHAVE_CONFIG_H"
  stamp=$(stamp_for "$out" getopt "gnulib-$glver" "$cc" "$flags")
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
    build_c_lib "$out" "$cc" "$ar" gnugetopt "$flags -I$gs" -- "$gs/getopt.c" "$gs/getopt1.c"
    mkdir -p "$out/include/gnugetopt"
    cp "$gs"/{getopt.h,getopt-cdefs.h,getopt-core.h,getopt-ext.h,getopt-pfx-core.h,getopt-pfx-ext.h} "$out/include/gnugetopt/"
    # The header that callers include: the prefix first, then GNU's declarations.
    printf '#pragma once\n#define __GETOPT_PREFIX gnu_\n#include "getopt.h"\n' > "$out/include/gnugetopt/gnu_getopt.h"
    rm -rf "$gs"
    mark_built "$stamp" getopt
  fi
}

build_openssl_mingw() {
  local out="$cache/i686-w64-mingw32"
  local os; os=$(fetch_source openssl)
  # openssldir: a fixed folder under the Windows folder, which ordinary users cannot create, so no
  # configuration file can be planted for the setup (config autoloading is off as well).
  local options=(mingw --cross-compile-prefix=i686-w64-mingw32- no-shared no-asm no-tests no-ui-console
    no-engine no-module no-dso no-autoload-config -D_WIN32_WINNT=0x0501
    --openssldir='C:/Windows/System32/OndrelOpenSSL')
  local stamp; stamp=$(stamp_for "$out" openssl "$os" i686-w64-mingw32-gcc "${options[@]}")
  [ -f "$stamp" ] && return
  log "i686-w64-mingw32: OpenSSL libcrypto from $(basename "$os")"
  local b; b=$(mktemp -d)
  cp -a "$os/." "$b/"
  (
    cd "$b"
    ./Configure "${options[@]}" --prefix="$out" --libdir=lib >/dev/null
    make -j"$jobs" build_libs >/dev/null 2>&1 || make build_libs
    make install_dev >/dev/null
  )
  rm -rf "$b"
  mark_built "$stamp" openssl
}

for what in "${targets[@]}"; do
  case "$what" in
    mingw|all)
      build_small_libs i686-w64-mingw32 i686-w64-mingw32-gcc-win32 i686-w64-mingw32-ar "-D_WIN32_WINNT=0x0501"
      build_openssl_mingw
      ;;&
    native|all)
      build_small_libs native gcc ar "-fPIC"
      ;;&
    fuzz|all)
      build_small_libs fuzz clang ar "-fPIC -g -fsanitize=fuzzer-no-link,address"
      ;;
    mingw|native) ;;
    *) echo "usage: $0 [mingw|native|fuzz|all]..." >&2; exit 2 ;;
  esac
done
echo "$cache"
