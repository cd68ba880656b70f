#!/usr/bin/env bash
# Extraction speed of the setup's --unzip against the essential work alone, 7-Zip and an NSIS
# installer of the same files.
#
#   bench/unzip-benchmark.sh [RUNS]        (default 5 runs of each)
#
# Reference payload: 64 PE files of Wine's 32-bit library folder (shell32.dll and 63 files of
# 0.59 to 0.89 MB, about 59 MB). It builds a setup tree whose payload is that folder
# (${ONDREL_BUILD_DIR:-build}/bench-setup, -DONDREL_PAYLOAD_DIR), a 7z archive of the same files
# (LZMA, 16 MiB dictionary, lc3 lp0 pb2, BCJ x86, one stream per file) and a silent NSIS installer
# (solid LZMA, 16 MiB dictionary), then runs each into an empty folder: the setup and NSIS under one
# private Wine prefix with a persistent wineserver, 7zz natively. The reference program
# (bench/unzip_reference.cpp) is the essential work of the setup's design on the setup's own payload:
# per entry one LzmaDecode into the entry's block, the x86 filter, the CRC-32 and one write. It is
# built for i686 mingw from the same LZMA SDK and zlib builds as the setup and runs under Wine exactly
# like it, so the two differ only in what the setup does beyond that work. "ref+start" is the same
# program after the start that the setup's entry makes in every mode (COM, the desktop's window
# procedure, the common controls, the lookup of another setup's window): the setup's distance to it
# is what the setup adds beyond its own start and the essential work. The runs take turns, so load
# on the machine falls on all of them alike. The prefix has a private Xvfb display and
# a hidden window open for the whole run, so Wine's desktop process (which the setup's start needs)
# is up before the first run and stays up. Prints the median wall time, the ratios and the peak
# resident memory and CPU time (/usr/bin/time -v; the CPU time of the process alone, not of Wine's
# server, but steadier than the wall time on a busy machine) of each, and the setup's size.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tests/display.sh
. tests/display.sh
runs=${1:-5}
out=${ONDREL_BUILD_DIR:-build}
case "$out" in /*) ;; *) out=$root/$out ;; esac
work=$(mktemp -d /tmp/ondrel-bench.XXXXXX)
cleanup() {
  [ -n "${keeper_pid:-}" ] && kill "$keeper_pid" 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

for tool in 7zz makensis wine Xvfb /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

# The reference files, chosen by name order so every run picks the same ones.
lib=/usr/lib/i386-linux-gnu/wine/i386-windows
ref=$work/ref
mkdir -p "$ref"
cp "$lib/shell32.dll" "$ref/"
find "$lib" -maxdepth 1 -type f -size +590k -size -890k ! -name shell32.dll -printf '%f\n' | sort | head -n 63 |
  while read -r f; do cp "$lib/$f" "$ref/"; done
count=$(ls "$ref" | wc -l)
bytes=$(du -cb "$ref"/* | tail -n 1 | cut -f1)
[ "$count" = 64 ] || { echo "found $count reference files, need 64" >&2; exit 1; }
echo "reference payload: $count files, $bytes bytes"

# The setup with that payload.
tools/build-deps.sh mingw >/dev/null
tree=$out/bench-setup
cmake -S "$root" -B "$tree" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-win32.cmake" \
  -DONDREL_PAYLOAD_DIR="$ref" >/dev/null
cmake --build "$tree" --target OndrelSetup unzip_reference desktop_keeper > "$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; exit 1; }
setup=$tree/bin/OndrelSetup.exe
reference=$tree/bin/unzip_reference.exe
keeper=$tree/bin/desktop_keeper.exe
payload=$tree/payload/payload.bin

# 7-Zip: the same coder chain, one stream per file.
(cd "$ref" && 7zz a -bd -t7z -ms=off -m0=BCJ -m1=LZMA:d=16m:lc=3:lp=0:pb=2 "$work/ref.7z" . >/dev/null)

# NSIS: a silent installer of the same files.
cat > "$work/bench.nsi" <<NSI
Unicode true
SetCompressor /SOLID lzma
SetCompressorDictSize 16
SilentInstall silent
RequestExecutionLevel user
OutFile "$work/nsis-setup.exe"
InstallDir "\$TEMP\\ondrel-nsis"
Section
  SetOutPath "\$INSTDIR"
  File "$ref/*.*"
SectionEnd
NSI
makensis -V1 "$work/bench.nsi" >/dev/null

start_display "$work"
eval "$(tests/wine-prefix.sh "$work/wine")"
winpath() { echo "Z:${1//\//\\}"; }
wine "$keeper" >"$work/keeper.log" 2>&1 </dev/null &
keeper_pid=$!
for ((i = 0; i < 300; i++)); do
  grep -q holding "$work/keeper.log" 2>/dev/null && break
  sleep 0.1
done

# measure NAME COMMAND...: one run into an emptied $work/out-NAME, adding its wall seconds (the clock
# around the command), peak kilobytes and CPU seconds (/usr/bin/time) to $work/NAME.times.
measure() {
  local name=$1; shift
  rm -rf "$work/out-$name"
  mkdir -p "$work/out-$name"
  local start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$work/$name.time" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  awk -F': ' -v ns=$((end - start)) '/Maximum resident set size/ {m = $2} /User time/ {u = $2} /System time/ {k = $2}
    END {printf "%.4f %d %.2f\n", ns / 1e9, m, u + k}' "$work/$name.time" >> "$work/$name.times"
  if ! diff -r -q "$ref" "$work/out-$name" >/dev/null; then
    echo "$name: the extracted files differ from the reference" >&2
    exit 1
  fi
}

tools=(7zz reference ref+start setup nsis)
for name in "${tools[@]}"; do : > "$work/$name.times"; done
for ((i = 0; i < runs; i++)); do
  measure 7zz 7zz x -bd -y -o"$work/out-7zz" "$work/ref.7z"
  measure reference wine "$reference" "$(winpath "$payload")" "$(winpath "$work/out-reference")"
  measure ref+start wine "$reference" --with-start "$(winpath "$payload")" "$(winpath "$work/out-ref+start")"
  measure setup wine "$setup" "--unzip=$(winpath "$work/out-setup")"
  measure nsis wine "$work/nsis-setup.exe" /S "/D=$(winpath "$work/out-nsis")"
done

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
seconds() { cut -d' ' -f1 "$work/$1.times" | median; }
base=$(seconds 7zz)
essential=$(seconds reference)
echo
printf '%-10s %10s %8s %8s %12s %8s   (%d runs each, median)\n' tool seconds "vs 7zz" "vs ref" "peak MiB" "cpu s" "$runs"
for name in "${tools[@]}"; do
  t=$(seconds "$name")
  m=$(cut -d' ' -f2 "$work/$name.times" | median)
  c=$(cut -d' ' -f3 "$work/$name.times" | median)
  awk -v n="$name" -v t="$t" -v b="$base" -v e="$essential" -v m="$m" -v c="$c" \
    'BEGIN {printf "%-10s %10.3f %7.2fx %7.2fx %12.1f %8.2f\n", n, t, t / b, t / e, m / 1024, c}'
done
awk -v s="$(seconds setup)" -v e="$essential" -v es="$(seconds ref+start)" -v b="$base" -v n="$(seconds nsis)" \
  'BEGIN {printf "\nsetup: %.2fx the reference program (%.2fx with the start), %.2fx 7-Zip, %.2fx NSIS\n",
          s / e, s / es, s / b, s / n}'
echo
setup_size=$(stat -c %s "$setup")
payload_size=$(stat -c %s "$payload")
echo "setup: $setup_size bytes with a payload of $payload_size bytes; $((setup_size - payload_size)) bytes without it"
echo "7z archive: $(stat -c %s "$work/ref.7z") bytes; NSIS installer: $(stat -c %s "$work/nsis-setup.exe") bytes"
