#!/usr/bin/env bash
# Builds the dependencies (cached) and the build trees.
#
#   tools/build.sh [setup|wintest|native|fuzz|all]...     (default: all)
#
# Trees, under ${ONDREL_BUILD_DIR:-build}:
#   setup    the shipped OndrelSetup.exe (mingw, win32 threads), the demo product, the test fixtures
#   wintest  the GoogleTest executables for Wine (mingw, posix threads)
#   native   the platform-neutral libraries and their tests (Linux)
#   fuzz     the libFuzzer targets (Linux, clang, AddressSanitizer)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${ONDREL_BUILD_DIR:-build}
case "$out" in /*) ;; *) out=$root/$out ;; esac
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(all)
[ "${trees[0]}" = all ] && trees=(setup wintest native fuzz)

deps=()
for t in "${trees[@]}"; do
  case $t in
    setup|wintest) deps+=(mingw) ;;
    native|fuzz) deps+=("$t") ;;
    *) echo "unknown tree $t" >&2; exit 2 ;;
  esac
done
# build-deps' standard output ends with the cache folder; its "build-deps:" lines (a source version
# other than the archive's candidate, say) are for the log and pass through.
# shellcheck disable=SC2046
tools/build-deps.sh $(printf '%s\n' "${deps[@]}" | sort -u) | sed -n '/^build-deps:/p'

configure() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
  fi
}
for t in "${trees[@]}"; do
  case $t in
    setup)   configure "$out/setup" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-win32.cmake" ;;
    wintest) configure "$out/wintest" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-posix.cmake" \
               -DONDREL_TESTS=ON -DONDREL_SETUP_BUILD_DIR="$out/setup" ;;
    native)  configure "$out/native" -DONDREL_TESTS=ON ;;
    fuzz)    configure "$out/fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DONDREL_FUZZ=ON ;;
  esac
  echo "== building $t" >&2
  if ! cmake --build "$out/$t" -- -j"$(nproc)" > "$out/$t.log" 2>&1; then
    grep -v '^\[[0-9]*/[0-9]*\]' "$out/$t.log" | tail -n 150
    echo "build of $t failed (whole log: $out/$t.log)" >&2
    exit 1
  fi
done
