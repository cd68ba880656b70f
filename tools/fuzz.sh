#!/usr/bin/env bash
# Long fuzz runs that keep their corpus between runs, and bring what they find back into the seeds.
#
#   tools/fuzz.sh [TARGET|all] [SECONDS]        (default: all, 600 seconds each)
#
# TARGET is a name from build/fuzz/bin (fuzz_payload or just payload). Each target's corpus lives
# outside the tree, in ${ONDREL_FUZZ_CORPUS:-~/.cache/ondrel-fuzz}/<target>, and grows from run to
# run; crashes, leaks and hangs land in <that folder>/artifacts/<target>/. With all, the targets run in
# parallel, at most ONDREL_FUZZ_PARALLEL (default 6) at a time.
#
# After a run the corpus is minimised against the seeds (libFuzzer's merge, as a set cover of the
# edges): the inputs that reach code the seeds do not are added to tests/fuzz/seeds/<target>/,
# smallest first, while the folder holds at most ONDREL_FUZZ_SEED_LIMIT files (default 40) and none
# larger than ONDREL_FUZZ_SEED_MAX_BYTES (default 65536). ONDREL_FUZZ_MERGE=0 leaves the seeds alone.
#
# Prints one line per target: executions per second, coverage (cov, ft), corpus size, crashes and
# seeds added (of those that reach new edges). Exits 1 when any target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${ONDREL_BUILD_DIR:-build}
case "$out" in /*) ;; *) out=$root/$out ;; esac
target=${1:-all}
seconds=${2:-600}
store=${ONDREL_FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/ondrel-fuzz}
parallel=${ONDREL_FUZZ_PARALLEL:-6}
seed_limit=${ONDREL_FUZZ_SEED_LIMIT:-40}
seed_max_bytes=${ONDREL_FUZZ_SEED_MAX_BYTES:-65536}
merge=${ONDREL_FUZZ_MERGE:-1}

tools/build.sh fuzz >&2

# run_one NAME: one target's run, merge and summary line (also written to its log folder).
run_one() {
  local name=$1
  local bin=$out/fuzz/bin/$name corpus=$store/$name artifacts=$store/artifacts/$name
  local logs=$store/logs; mkdir -p "$corpus" "$artifacts" "$logs"
  local log=$logs/$name.log
  local seeds=()
  [ -d "$out/fuzz/seeds/$name" ] && seeds+=("$out/fuzz/seeds/$name")
  [ -d "$root/tests/fuzz/seeds/$name" ] && seeds+=("$root/tests/fuzz/seeds/$name")
  local before; before=$(find "$artifacts" -type f | wc -l)
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || true
  local crashes=$(( $(find "$artifacts" -type f | wc -l) - before ))

  local added=0/0
  if [ "$merge" = 1 ]; then
    added=$(merge_into_seeds "$name" "$bin" "$corpus" "${seeds[@]}")
  fi
  local last; last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  local cov ft execs
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  local line
  line=$(printf '%-26s %6s s  exec/s %-7s cov %-6s ft %-7s corpus %-6s crashes %s  seeds +%s' "$name" \
    "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$(find "$corpus" -type f | wc -l)" "$crashes" "$added")
  echo "$line" | tee "$logs/$name.summary"
  [ "$crashes" = 0 ]
}

# merge_into_seeds NAME BIN CORPUS SEED_DIRS... -> prints "ADDED/FOUND": how many inputs joined
# tests/fuzz/seeds/NAME, of those the merge found to reach new edges.
merge_into_seeds() {
  local name=$1 bin=$2 corpus=$3; shift 3
  local dest=$root/tests/fuzz/seeds/$name
  local work; work=$(mktemp -d)
  mkdir -p "$work/base" "$work/small"
  local d
  for d in "$@"; do cp -a "$d/." "$work/base/"; done
  ls -A "$work/base" | sort > "$work/known"
  # Only inputs small enough to be seeds take part, so that the merge chooses among them.
  find "$corpus" -type f -size -"$((seed_max_bytes + 1))"c -exec cp {} "$work/small/" \;
  # A smallest set that reaches the same edges (hit counts do not count), added to the seeds.
  "$bin" -set_cover_merge=1 -use_counters=0 -timeout=30 -rss_limit_mb=2048 "$work/base" "$work/small" \
    >"$work/merge.log" 2>&1 || true
  local room=$((seed_limit - $(find "$dest" -type f 2>/dev/null | wc -l)))
  local added=0 found=0 f
  # What the merge copied in reaches code the seeds do not; the smallest inputs first.
  for f in $(ls -A "$work/base" | sort | comm -13 "$work/known" - | while read -r n; do
               printf '%s %s\n' "$(stat -c %s "$work/base/$n")" "$n"; done | sort -n | awk '{print $2}'); do
    found=$((found + 1))
    [ $added -lt $room ] || continue
    mkdir -p "$dest"
    cp "$work/base/$f" "$dest/$f"
    added=$((added + 1))
  done
  rm -rf "$work"
  echo "$added/$found"
}

if [ "$target" = all ]; then
  names=()
  for f in "$out"/fuzz/bin/fuzz_*; do names+=("$(basename "$f")"); done
else
  names=("fuzz_${target#fuzz_}")
  [ -x "$out/fuzz/bin/${names[0]}" ] || { echo "no fuzz target ${names[0]} in $out/fuzz/bin" >&2; exit 2; }
fi

status=0
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
