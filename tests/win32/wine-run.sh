#!/usr/bin/env bash
# Runs one Windows test program under Wine with the project's private prefix.
# The prefix is made once per test run (tools/test.sh), not once per test.
set -u
: "${WINEPREFIX:=${OSTREL_WINEPREFIX:-$(dirname "$1")/wineprefix}}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec timeout --kill-after=10 850 wine "$@"
