#!/usr/bin/env bash
# Builds everything and runs every test: the native unit and end-to-end
# tests (the latter also run the Windows module under Wine), the Windows
# unit tests under Wine, the native tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of every fuzz target.
# Installs missing Debian packages first (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4

bash tools/install-deps.sh

step() { printf '\n== %s\n' "$*"; }

step "native build"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j"$jobs"
step "Windows build"
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j"$jobs"

export OSTREL_WINEPREFIX="$root/build/win32/wineprefix"
bash tools/wine-prefix.sh "$OSTREL_WINEPREFIX"
trap 'WINEPREFIX="$OSTREL_WINEPREFIX" wineserver -k 2>/dev/null || true' EXIT

step "native tests"
OSTREL_WIN32_BUILD="$root/build/win32" OSTREL_REQUIRE_WIN32=1 \
  ctest --test-dir build/native --output-on-failure -j2
step "Windows tests under Wine"
xvfb-run -a ctest --test-dir build/win32 --output-on-failure -j2

step "sanitizer build"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

step "short fuzz runs"
bash tools/fuzz.sh "${OSTREL_FUZZ_SECONDS:-30}"

step "all tests passed"
