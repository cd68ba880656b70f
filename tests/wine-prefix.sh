#!/usr/bin/env bash
# Creates a fresh, private Wine prefix and prints the variables that use it (eval "$(...)").
#   tests/wine-prefix.sh DIR
# The prefix gets: no menu-builder (shortcuts must not write .desktop files into $HOME), a CJK font
# under the names the skin asks for, and a persistent wineserver (tests start in 0.05 s, not 3 s).
set -euo pipefail
dir=$1
mkdir -p "$dir/home"
export WINEPREFIX=$dir/pfx HOME=$dir/home WINEDEBUG=-all
export WINEDLLOVERRIDES='winemenubuilder.exe=d;mscoree=d;mshtml=d'
# A prefix made here before still has its persistent server: stop it, or the waits below never end.
wineserver -k 2>/dev/null || true
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
font='WenQuanYi Micro Hei'
for name in 'Microsoft YaHei' 'Microsoft YaHei UI' 'SimSun' 'NSimSun' '微软雅黑' '宋体'; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /t REG_SZ /d "$font" /f >/dev/null 2>&1
done
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
# Start the prefix's system processes (services, plugplay, rpcss...) now, with no terminal or pipe
# attached: started on demand by the first test instead, they would inherit that test's output pipe
# and keep ctest waiting for it until the test's timeout.
wine reg query 'HKCU\Software' </dev/null >/dev/null 2>&1 || true
cat <<VARS
export WINEPREFIX='$WINEPREFIX' HOME='$HOME' WINEDEBUG=-all WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
VARS
