#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each of them
# over its seed corpus in fuzz/corpus/<name>/, the targets side by side.
#   bash tools/fuzz.sh [SECONDS] [TARGET...]    explores for SECONDS (default 30) each
#   bash tools/fuzz.sh --runs N [TARGET...]     replays the seeds, then N inputs from seed 1
# The second form is what the test command runs: the same inputs on every
# machine, however fast, so a run that passes once passes every time. The
# seeds stay as they are; what a run finds goes to a scratch copy. An
# exploring run keeps its copy, with the log, in build/fuzz/grown/<name>/:
# what added coverage joins the seeds with
#   build/fuzz/fuzz/fuzz_NAME -merge=1 fuzz/corpus/NAME build/fuzz/grown/fuzz_NAME
set -euo pipefail
cd "$(dirname "$0")/.."
replay=0
if [ "${1:-}" = --runs ]; then
  limit=(-runs="$2" -seed=1)
  replay=1
  shift 2
else
  limit=(-max_total_time="${1:-30}")
  shift || true
fi

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DOSTREL_FUZZ=ON -DOSTREL_SANITIZE=ON -DOSTREL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target $(cd fuzz && ls fuzz_*.cpp | sed "s/\.cpp$//")

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in build/fuzz/fuzz/fuzz_*; do [ -x "$binary" ] && targets+=("$(basename "$binary")"); done
fi
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ "$replay" = 1 ]; then
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-fuzz.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
else
  scratch=build/fuzz/grown
  rm -rf "$scratch"
fi

# fuzz_one TARGET: one run in a scratch copy of its seeds; the log keeps
# the figures and any fault.
fuzz_one() {
  local target=$1 work
  work=$(realpath -m "$scratch/$1")
  mkdir -p "$work"
  [ -d "fuzz/corpus/${target#fuzz_}" ] && cp -r "fuzz/corpus/${target#fuzz_}/." "$work/"
  (cd build/fuzz/fuzz && "./$target" "${limit[@]}" -rss_limit_mb=3000 -print_final_stats=1 "$work") \
    >"$work.log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== ${targets[$i]} (${limit[*]})"
  grep -E ' cov: ' "$scratch/${targets[$i]}.log" | tail -1 || true
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|artifact)' "$scratch/${targets[$i]}.log" || true
  if [ "$status" -ne 0 ]; then
    echo "${targets[$i]} found a fault (artifact in build/fuzz/fuzz)"
    failed=1
  fi
done
exit "$failed"
