#!/usr/bin/env bash
# The test command: builds everything, then runs every test.
#   0. the sources' formatting (tools/format.sh --check) and the folders' layers (tools/check-layers.py)
#   1. native unit tests (ctest, Linux)
#   2. Windows unit and end-to-end tests (ctest under Wine, in a fresh private prefix, under Xvfb)
#   3. each fuzz target for a bounded time (ONDREL_FUZZ_SECONDS, default 20)
#
#   tests/run.sh                         all of them
#   tests/run.sh native|wine [CTEST...]  1 or 2 alone, building only the trees it needs; the rest of
#                                        the line goes to ctest (-R NAME runs one test)
#   tests/run.sh fuzz                    3 alone
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${ONDREL_BUILD_DIR:-build}
case "$out" in /*) ;; *) out=$root/$out ;; esac
jobs=$(nproc)
# shellcheck source=tests/display.sh
. tests/display.sh

scope=all
case "${1:-}" in
  native|wine|fuzz) scope=$1; shift ;;
  "") ;;
  *) echo "usage: tests/run.sh [native|wine [CTEST ARGS...]|fuzz]" >&2; exit 2 ;;
esac
[ "$scope" = fuzz ] && [ $# -gt 0 ] && { echo "tests/run.sh fuzz takes no arguments" >&2; exit 2; }
ctest_args=("$@")
runs() { [ "$scope" = all ] || [ "$scope" = "$1" ]; }

if [ "$(id -u)" = 0 ]; then tools/install-packages.sh; fi
case $scope in
  all) tools/build.sh all ;;
  native) tools/build.sh native ;;
  wine) tools/build.sh setup wintest ;;
  fuzz) tools/build.sh fuzz ;;
esac

scratch=$(mktemp -d /tmp/ondrel-tests.XXXXXX)
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
  stop_display
  rm -rf "$scratch"
}
trap cleanup EXIT

status=0
if [ "$scope" = all ]; then
  echo "== formatting"
  tools/format.sh --check || status=1
  echo "== layers"
  python3 tools/check-layers.py || status=1
fi
if runs native; then
  echo "== native tests"
  ctest --test-dir "$out/native" -j"$jobs" --output-on-failure --no-tests=error "${ctest_args[@]}" || status=1
fi

if runs wine; then
  echo "== Windows tests under Wine"
  if start_display "$scratch"; then
    echo "Xvfb on display $DISPLAY"
    eval "$(tests/wine-prefix.sh "$scratch/wine")"
    ctest --test-dir "$out/wintest" -j"$jobs" --output-on-failure --no-tests=error "${ctest_args[@]}" || status=1
  else
    echo "Windows tests not run: no display"
    status=1
  fi
fi

runs fuzz || exit $status
echo "== fuzz targets"
fuzz_seconds=${ONDREL_FUZZ_SECONDS:-20}
shopt -s nullglob
for f in "$out"/fuzz/bin/fuzz_*; do
  name=$(basename "$f")
  corpus=$scratch/corpus-$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "$out/fuzz/seeds/$name" ] && seeds=("$out/fuzz/seeds/$name")
  [ -d "$root/tests/fuzz/seeds/$name" ] && seeds+=("$root/tests/fuzz/seeds/$name")
  if "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" "${seeds[@]}" >"$scratch/$name.log" 2>&1; then
    echo "fuzz $name: $(grep -o 'DONE.*\|Done [0-9]* runs.*' "$scratch/$name.log" | tail -n 1)"
  else
    tail -n 60 "$scratch/$name.log"
    echo "fuzz $name: FAILED"
    status=1
  fi
done
# The verifier's seeds are signed with the keys the fuzz tree trusts: replayed, some must reach VALID
# (verdict 3) and EXPIRED (2), so that fuzzing starts from the good verdicts too.
verifier=$out/fuzz/bin/fuzz_trust_verifier
verdict_seeds=("$out"/fuzz/seeds/fuzz_trust_verifier/*)
if [ -x "$verifier" ] && [ ${#verdict_seeds[@]} -eq 0 ]; then
  echo "fuzz_trust_verifier seed replay: FAILED (no seeds in $out/fuzz/seeds/fuzz_trust_verifier)"
  status=1
elif [ -x "$verifier" ]; then
  verdicts=$(ONDREL_FUZZ_VERDICTS=1 "$verifier" "${verdict_seeds[@]}" 2>&1 | sed -n 's/^verdict //p' | sort -n | uniq -c |
             awk '{printf "%s%s x%s", sep, $2, $1; sep=", "}')
  echo "fuzz_trust_verifier seed replay, verdicts: ${verdicts:-none}"
  if ! grep -q '\(^\|, \)3 x' <<<"$verdicts" || ! grep -q '\(^\|, \)2 x' <<<"$verdicts"; then
    echo "fuzz_trust_verifier seed replay: FAILED (no seed reaches VALID and EXPIRED)"
    status=1
  fi
fi
exit $status
