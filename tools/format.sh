#!/usr/bin/env bash
# Formats the C and C++ sources with clang-format (.clang-format at the top of the tree).
#
#   tools/format.sh            formats every tracked source in place
#   tools/format.sh --check    changes nothing; lists each file that is not formatted and fails
#
# CLANG_FORMAT names the program (default clang-format-14, Debian 12's, so every machine formats alike).
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
mode=${1:-}
case "$mode" in ""|--check) ;; *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;; esac
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "$mode" = --check ]; then
  if ! report=$("$format" --dry-run -Werror "${files[@]}" 2>&1); then
    grep -o '^[^: ]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
    echo "tools/format.sh formats them" >&2
    exit 1
  fi
  echo "formatting: ${#files[@]} files as .clang-format says"
else
  "$format" -i "${files[@]}"
fi
