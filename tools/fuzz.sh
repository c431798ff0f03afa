#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each of them
# for SECONDS (default 30) over its seed corpus in fuzz/corpus/<name>/.
# The seeds stay as they are; what the run finds goes to a scratch copy.
#   bash tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
jobs=$(nproc); [ "$jobs" -gt 4 ] && jobs=4

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DOSTREL_FUZZ=ON -DOSTREL_SANITIZE=ON -DOSTREL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$jobs" --target $(cd fuzz && ls fuzz_*.cpp | sed "s/\.cpp$//")

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in build/fuzz/fuzz/fuzz_*; do [ -x "$binary" ] && targets+=("$(basename "$binary")"); done
fi
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/${target#fuzz_}"
  work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-corpus.XXXXXX")
  [ -d "$seeds" ] && cp -r "$seeds/." "$work/"
  echo "== $target: $seconds s"
  status=0
  (cd build/fuzz/fuzz && "./$target" -max_total_time="$seconds" -rss_limit_mb=3000 -print_final_stats=1 "$work") \
    >"$work.log" 2>&1 || status=$?
  grep -E '^(stat::number_of_executed_units|==[0-9]+==|SUMMARY|artifact)' "$work.log" || true
  rm -f "$work.log"
  rm -rf "$work"
  [ "$status" -eq 0 ] || { echo "$target found a fault (artifact in build/fuzz/fuzz)"; exit 1; }
done
