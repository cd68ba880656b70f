#!/usr/bin/env bash
# Runs one Windows test executable under Wine, in the prefix that tests/run.sh prepared (it exports
# WINEPREFIX and keeps a persistent wineserver). Refuses to fall back to the user's own ~/.wine.
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-exec: WINEPREFIX is not set; run the tests through tests/run.sh" >&2
  exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree=d;mshtml=d}
# A test's own overrides come after the prefix's (Wine reads them from the Unix environment when a
# process starts, so a test cannot set them for the programs it starts).
if [ -n "${ONDREL_TEST_DLLOVERRIDES:-}" ]; then
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$ONDREL_TEST_DLLOVERRIDES"
fi
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export no_proxy=127.0.0.1,localhost
exec wine "$@"
