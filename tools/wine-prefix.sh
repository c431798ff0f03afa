#!/usr/bin/env bash
# Makes the private Wine prefix of a test run once (it takes about 10 s),
# without any installer dialog of Wine itself.
set -euo pipefail
prefix=$1
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  timeout 300 wineboot -i >/dev/null 2>&1 || true
  timeout 120 wineserver -w || true
fi
# The runs have no browser engine (mshtml is off), and Wine's browser
# control without one never makes a document, so the installers' text
# viewer would wait its full 10 s for every text. Without the control it
# shows the plain text at once, as on a system that has none.
if ! grep -q '^"ieframe"=""' "$prefix/user.reg"; then
  timeout 120 wine reg add 'HKCU\Software\Wine\DllOverrides' /v ieframe /d '' /f >/dev/null 2>&1 || true
  timeout 120 wineserver -w || true
fi
