#!/usr/bin/env bash
# How long the setup window takes to appear, and how long it keeps its UI thread busy after a click
# and a hover, at 100, 150 and 200 % display scale, under Wine and Xvfb.
#
#   bench/window-latency.sh [RUNS] [ROUNDS]     (default 5 runs of 5 rounds at each scale)
#
# Each run starts the real setup window (tests/ui/window_latency_driver.cpp, built in the wintest tree
# ${ONDREL_BUILD_DIR:-build}/wintest) in one private prefix whose LogPixels gives the scale; the scales
# take turns run by run, after one unmeasured run. The time to the visible window runs from the
# moment this script starts the process until the window has been shown (the kit started from the
# skin archive, the window built, drawn whole and mapped). Each round then clicks the agreement box
# (press and release, each with its redraw) and moves the pointer onto the install button from a
# place with no control, and times each from the first mouse message until the UI thread's queue is
# empty again.
# Prints the medians with their ratio to 100 % (the time to the window over the runs, with its
# fastest and slowest run; click and hover over all rounds), and how many images, fills and texts the
# kit still had to make after each run's first two rounds, which show the agreement box in each of
# its states once (0: later clicks and hovers only composite what the kit keeps).
# A hidden window stays open in the prefix for the whole run, so Wine's desktop process does not start
# (and stall) inside a measured run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tests/display.sh
. tests/display.sh
runs=${1:-5}
rounds=${2:-5}
[ "$rounds" -ge 3 ] || { echo "ROUNDS must be 3 or more" >&2; exit 2; }
out=${ONDREL_BUILD_DIR:-build}
case "$out" in /*) ;; *) out=$root/$out ;; esac

for tool in wine Xvfb; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
[ -f "$out/wintest/build.ninja" ] || tools/build.sh wintest
cmake --build "$out/wintest" --target ui_window_latency_driver desktop_keeper >/dev/null
driver=$out/wintest/bin/ui_window_latency_driver.exe
keeper=$out/wintest/bin/desktop_keeper.exe
skin=$(grep -o 'ONDREL_SKIN_ZIP:INTERNAL=.*' "$out/wintest/CMakeCache.txt" | cut -d= -f2)

scratch=$(mktemp -d /tmp/ondrel-latency.XXXXXX)
cleanup() {
  [ -n "${keeper_pid:-}" ] && kill "$keeper_pid" 2>/dev/null || true
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  stop_display
  rm -rf "$scratch"
}
trap cleanup EXIT

start_display "$scratch" 1600x1200x24
eval "$(tests/wine-prefix.sh "$scratch/wine")"
winepath() { echo "Z:${1//\//\\}"; }

wine "$keeper" >"$scratch/keeper.log" 2>&1 </dev/null &
keeper_pid=$!
for ((i = 0; i < 300; i++)); do
  grep -q holding "$scratch/keeper.log" 2>/dev/null && break
  sleep 0.1
done

percents=(100 150 200)
set_scale() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d $(($1 * 96 / 100)) /f </dev/null >/dev/null 2>&1
}
for percent in "${percents[@]}"; do : >"$scratch/$percent.txt"; : >"$scratch/$percent.made"; done
# One run first that counts for nothing (the prefix's own start-up work settles), then the scales take
# turns run by run, so a slow moment of the machine falls on all of them alike.
set_scale 100
wine "$driver" "$(winepath "$skin")" 3 </dev/null >/dev/null 2>&1 || true
for ((i = 0; i < runs; i++)); do
  for percent in "${percents[@]}"; do
    set_scale "$percent"
    started=$EPOCHREALTIME
    wine "$driver" "$(winepath "$skin")" "$rounds" </dev/null 2>/dev/null | tr -d '\r' >"$scratch/run.txt"
    got=$(awk '$1 == "percent" {print $2; exit}' "$scratch/run.txt")
    [ "$got" = "$percent" ] || { echo "the window ran at ${got:-no} % instead of $percent %" >&2; exit 1; }
    awk -v s="$started" '$1 == "shown" {printf "visible %.1f\n", $2 - s * 1000}' "$scratch/run.txt" \
      >>"$scratch/$percent.txt"
    cat "$scratch/run.txt" >>"$scratch/$percent.txt"
    awk '$1 == "made" {if (++n == 2) first = $2; last = $2} END {print last - first}' "$scratch/run.txt" \
      >>"$scratch/$percent.made"
  done
done

median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print 0; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
values() { awk -v k="$1" '$1 == k {print $2}' "$2"; }
printf '%-6s %10s %7s %15s   (%d runs, ms from the start of the process until the window is shown)\n' \
  scale visible ratio "fastest-slowest" "$runs"
for percent in "${percents[@]}"; do
  visible=$(values visible "$scratch/$percent.txt" | median)
  range=$(values visible "$scratch/$percent.txt" | sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%.0f-%.0f", lo, hi}')
  [ "$percent" = 100 ] && visible100=$visible
  awk -v p="$percent" -v v="$visible" -v v1="$visible100" -v r="$range" \
    'BEGIN {printf "%4d %% %10.1f %6.2fx %15s\n", p, v, v / v1, r}'
done
printf '%-6s %10s %7s %10s %7s %8s   (%d runs x %d rounds, median ms of the UI thread)\n' \
  scale click ratio hover ratio remade "$runs" "$rounds"
for percent in "${percents[@]}"; do
  click=$(values click "$scratch/$percent.txt" | median)
  hover=$(values hover "$scratch/$percent.txt" | median)
  remade=$(awk '{s += $1} END {print s + 0}' "$scratch/$percent.made")
  [ "$percent" = 100 ] && { click100=$click; hover100=$hover; }
  awk -v p="$percent" -v c="$click" -v h="$hover" -v c1="$click100" -v h1="$hover100" -v r="$remade" \
    'BEGIN {printf "%4d %% %10.1f %6.2fx %10.1f %6.2fx %8d\n", p, c, c / c1, h, h / h1, r}'
done
