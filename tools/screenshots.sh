#!/usr/bin/env bash
# Makes the README screenshots of the setup window: the install page, the options expanded, a tip,
# the progress page and an error box, at 100 % and 200 %, into docs/screenshots/.
# The windows are real ones under a private Xvfb and Wine prefix; the driver writes what each window
# shows (with the message box over the setup window) and ImageMagick turns that into a PNG.
#
#   tools/screenshots.sh                        the README's shots (uses ${ONDREL_BUILD_DIR:-build};
#                                               builds the driver first)
#   tools/screenshots.sh --into DIR [PCT...]    the same shots into DIR, at the scales PCT
#                                               (default 100 150 200)
#   tools/screenshots.sh --compare DIR [PCT...] makes the shots at the scales PCT and compares each
#                                               with DIR/setup-STATE-PCT.png (shots an earlier tree
#                                               made with --into): prints the largest difference of
#                                               one channel and how many pixels differ; fails when
#                                               any channel differs by more than 1
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tests/display.sh
. tests/display.sh
out=${ONDREL_BUILD_DIR:-build}
case "$out" in /*) ;; *) out=$root/$out ;; esac

mode=docs
dest=$root/docs/screenshots
percents=(100 200)
if [ $# -gt 0 ]; then
  case $1 in
    --into|--compare)
      [ $# -ge 2 ] || { echo "usage: tools/screenshots.sh [--into|--compare DIR [PERCENT...]]" >&2; exit 2; }
      mode=${1#--}
      dest=$(realpath -m "$2")
      shift 2
      percents=("$@")
      [ ${#percents[@]} -gt 0 ] || percents=(100 150 200)
      ;;
    *) echo "usage: tools/screenshots.sh [--into|--compare DIR [PERCENT...]]" >&2; exit 2 ;;
  esac
fi

[ -f "$out/wintest/build.ninja" ] || tools/build.sh wintest
cmake --build "$out/wintest" --target ui_screenshot_driver >/dev/null
driver=$out/wintest/bin/ui_screenshot_driver.exe
skin=$(grep -o 'ONDREL_SKIN_ZIP:INTERNAL=.*' "$out/wintest/CMakeCache.txt" | cut -d= -f2)

scratch=$(mktemp -d /tmp/ondrel-shots.XXXXXX)
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  stop_display
  rm -rf "$scratch"
}
trap cleanup EXIT

start_display "$scratch" 1600x1200x24
eval "$(tests/wine-prefix.sh "$scratch/wine")"

shots=$dest
[ "$mode" = compare ] && shots=$scratch/shots
mkdir -p "$shots"
winepath() { echo "Z:${1//\//\\}"; }
worst=0
for percent in "${percents[@]}"; do
  for state in install expanded tip progress error; do
    raw=$scratch/$state-$percent.raw
    size=$(wine "$driver" "$(winepath "$skin")" "$percent" "$state" "$(winepath "$raw")" | tr -d '\r')
    w=${size% *}
    h=${size#* }
    png=$shots/setup-$state-$percent.png
    convert -size "${w}x${h}" -depth 8 "bgra:$raw" -alpha off -strip \
      -define png:compression-level=9 -define png:compression-filter=5 "$png"
    if [ "$mode" != compare ]; then
      echo "$png (${w}x${h}, $(stat -c %s "$png") bytes)"
      continue
    fi
    ref=$dest/setup-$state-$percent.png
    [ -f "$ref" ] || { echo "no $ref to compare with" >&2; exit 1; }
    # The largest difference of one channel (0..255) and the pixels that differ at all.
    # (compare exits with 1 when the images differ at all.)
    peak=$({ compare -metric PAE "$ref" "$png" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p')
    [ -n "$peak" ] || { echo "setup-$state-$percent.png: not comparable (another size?)" >&2; exit 1; }
    peak=$(awk -v p="$peak" 'BEGIN {printf "%d", p * 255 + 0.5}')
    differ=$(compare -metric AE "$ref" "$png" null: 2>&1 || true)
    echo "setup-$state-$percent.png: largest channel difference $peak, $differ pixels differ"
    [ "$peak" -gt "$worst" ] && worst=$peak
  done
done
if [ "$mode" = compare ]; then
  [ "$worst" -le 1 ] || { echo "a shot differs by $worst in one channel (more than 1)" >&2; exit 1; }
  echo "every shot within 1 of $dest in each channel"
fi
