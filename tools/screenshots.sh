#!/usr/bin/env bash
# Makes the README screenshots of the setup window: the install page, the options expanded, a tip,
# the progress page and an error box, at 100 % and 200 %, into docs/screenshots/.
# The windows are real ones under a private Xvfb and Wine prefix; the driver writes what each window
# shows (with the message box over the setup window) and ImageMagick turns that into a PNG.
#
#   tools/screenshots.sh            (uses ${ONDREL_BUILD_DIR:-build}; builds the driver first)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# shellcheck source=tests/display.sh
. tests/display.sh
out=${ONDREL_BUILD_DIR:-build}
case "$out" in /*) ;; *) out=$root/$out ;; esac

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

dest=$root/docs/screenshots
mkdir -p "$dest"
winepath() { echo "Z:${1//\//\\}"; }
for percent in 100 200; do
  for state in install expanded tip progress error; do
    raw=$scratch/$state-$percent.raw
    size=$(wine "$driver" "$(winepath "$skin")" "$percent" "$state" "$(winepath "$raw")" | tr -d '\r')
    w=${size% *}
    h=${size#* }
    png=$dest/setup-$state-$percent.png
    convert -size "${w}x${h}" -depth 8 "bgra:$raw" -alpha off -strip \
      -define png:compression-level=9 -define png:compression-filter=5 "$png"
    echo "$png (${w}x${h}, $(stat -c %s "$png") bytes)"
  done
done
