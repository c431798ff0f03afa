#!/usr/bin/env bash
# Builds everything and runs every test: the include layering check, the
# native unit and end-to-end tests (the latter also run the Windows module
# under Wine), the Windows unit tests under Wine, the native tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a fixed replay
# of every fuzz target. Installs missing Debian packages first (as root).
# Every step uses all cores; the time of each is printed at the end.
#   OSTREL_SOAK=1 bash tools/test.sh    the same with the 300 MB corpus file
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

step_names=()
step_seconds=()
step_started=$SECONDS
current_step=""
step() {
  finish_step
  current_step=$*
  step_started=$SECONDS
  printf '\n== %s\n' "$*"
}
finish_step() {
  if [ -n "$current_step" ]; then
    step_names+=("$current_step")
    step_seconds+=($((SECONDS - step_started)))
  fi
  current_step=""
}
print_times() {
  finish_step
  printf '\n== step times\n'
  local i
  for i in "${!step_names[@]}"; do
    printf '%7s  %s\n' "$((step_seconds[i] / 60))m$((step_seconds[i] % 60))s" "${step_names[$i]}"
  done
  printf '%7s  %s\n' "$((SECONDS / 60))m$((SECONDS % 60))s" "in all"
}

xvfb_pid=""
finish() {
  local status=$?
  print_times
  WINEPREFIX="$OSTREL_WINEPREFIX" wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  [ "$status" -eq 0 ] || printf '\n== FAILED in step: %s\n' "${step_names[-1]:-set-up}"
  exit "$status"
}
export OSTREL_WINEPREFIX="$root/build/win32/wineprefix"
trap finish EXIT

step "Debian packages"
bash tools/install-deps.sh

step "include layering"
python3 tools/check_layers.py

step "native build"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j"$jobs"
step "Windows build and Wine prefix"
# The prefix takes some seconds of its own to make: made while the
# Windows tree builds.
bash tools/wine-prefix.sh "$OSTREL_WINEPREFIX" &
prefix_pid=$!
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j"$jobs"
wait "$prefix_pid"

# One X display for every Wine run of the test run: a Wine server takes the
# display of the program that started it, so runs with and without one
# could not share it.
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3
export DISPLAY=":$display"

step "native tests"
OSTREL_WIN32_BUILD="$root/build/win32" OSTREL_REQUIRE_WIN32=1 \
  ctest --test-dir build/native --output-on-failure -j"$jobs"
step "Windows tests under Wine"
ctest --test-dir build/win32 --output-on-failure -j"$jobs"

step "sanitizer build"
# clang: several times quicker than gcc at building instrumented code.
CC=clang CXX=clang++ cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
step "sanitizer tests"
# The corpus round trips and the encrypted installers check the
# instrumented module; they pack with the native tree's packer, whose own
# code the unit tests check instrumented.
OSTREL_ARCHIVE_PACK="$root/build/native/tools/ostrel-pack" \
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

step "fuzz replay"
bash tools/fuzz.sh --runs "${OSTREL_FUZZ_RUNS:-2000}"

finish_step
printf '\n== all tests passed\n'
