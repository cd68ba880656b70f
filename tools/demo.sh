#!/usr/bin/env bash
# Builds the setup and runs it on its built-in demo payload, in a fresh private Wine prefix, then
# prints what it did.
#
#   tools/demo.sh            silent install (--silent): files, shortcuts, registry values, the tray
#                            program's command line
#   tools/demo.sh unzip      extract-only mode (--unzip=DIR): the files written and the exit code
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-silent}
out=${ONDREL_BUILD_DIR:-build}
case "$out" in /*) ;; *) out=$PWD/$out ;; esac

if [ "$(id -u)" = 0 ]; then tools/install-packages.sh >/dev/null; fi
tools/build.sh setup

scratch=$(mktemp -d /tmp/ondrel-demo.XXXXXX)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
echo "== fresh Wine prefix in $scratch"
eval "$(tests/wine-prefix.sh "$scratch/wine")"
setup_dir=$scratch/dl
mkdir -p "$setup_dir"
cp "$out/setup/bin/OndrelSetup.exe" "$setup_dir/OndrelSetup_demo.exe"
# File logging for the run: the log lands under %APPDATA%\OndrelSetupLog\Logs.
printf '[*]\r\nlog=2\r\n[OndrelSetup_demo.exe]\r\nLogDirName=OndrelSetupLog\r\n' > "$setup_dir/xLogConfig.ini"

appdata=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
unix_of() { winepath -u "$1" 2>/dev/null; }

case "$mode" in
  unzip)
    target=$scratch/extracted
    set +e; wine "$setup_dir/OndrelSetup_demo.exe" "--unzip=$(winepath -w "$target")"; rc=$?; set -e
    echo "== OndrelSetup_demo.exe --unzip=... exited with $rc (1 = success)"
    (cd "$target" && find . -type f -printf '%10s  %p\n' | sort -k2)
    ;;
  silent)
    start=$(date +%s.%N)
    set +e; wine "$setup_dir/OndrelSetup_demo.exe" --silent; rc=$?; set -e
    end=$(date +%s.%N)
    printf '== OndrelSetup_demo.exe --silent exited with %s after %.2f s\n' "$rc" "$(echo "$end - $start" | bc)"
    dir=$(unix_of "$appdata\\Ondrel")
    echo "== files in $appdata\\Ondrel"
    (cd "$dir" && find . -type f ! -name '*.started.txt' -printf '%10s  %p\n' | sort -k2)
    echo "== shortcuts"
    find "$(unix_of "$appdata\\Microsoft\\Windows\\Start Menu\\Programs")" "$HOME" -name '*.lnk' 2>/dev/null | sed "s|$scratch/||"
    echo "== registry (HKEY_CURRENT_USER)"
    for key in 'Software\Microsoft\Windows\CurrentVersion\Uninstall\Ondrel' \
               'Software\Microsoft\Windows\CurrentVersion\App Paths\OndrelTray.exe' \
               'Software\TavrinPackDesk\ondrel' 'Software\TavrinPackDesk\ondrel\Config'; do
      # The key's heading and values only: reg query lists its subkeys after them, and Config has its own query.
      wine reg query "HKCU\\$key" 2>/dev/null | tr -d '\r' | awk '/^HKEY_/ && !heading++ || /^ /'
    done
    echo "== the tray program was started as"
    cat "$dir"/OndrelTray.exe.started.txt 2>/dev/null || cat "$dir"/*.started.txt 2>/dev/null || echo "(not started)"
    log=$(find "$(unix_of "$appdata")" -name '*.log' -path '*Logs*' 2>/dev/null | head -n 1)
    if [ -n "$log" ]; then echo "== log $log"; iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r'; fi
    ;;
  *) echo "usage: $0 [silent|unzip]" >&2; exit 2 ;;
esac
