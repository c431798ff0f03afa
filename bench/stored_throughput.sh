#!/usr/bin/env bash
# Extraction throughput of a stored installer beside `cp` of the same bytes,
# measured in one run on the same disk. Prints a Markdown table.
#   bash bench/stored_throughput.sh [SIZE_MB]   (default 1024)
# Needs a native build (build/native). The goal: at least 0.8 of cp.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-1024}
build=build/native
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src" "$work/cp-out" "$work/sfx-out"
head -c $((size_mb * 1024 * 1024)) /dev/urandom > "$work/src/payload.bin"
(cd "$work/src" && "$OLDPWD/$build/tools/ostrel-pack" create -o "$work/setup" --sfx --method store payload.bin)

# Nanoseconds a command takes.
elapsed_ns() { local start end; start=$(date +%s%N); "$@"; end=$(date +%s%N); echo $((end - start)); }
sync
# Each side runs three times; the best time counts, so that a cold cache or
# a busy moment does not decide.
best_cp=0 best_sfx=0
for _ in 1 2 3; do
  rm -f "$work/cp-out/payload.bin" "$work/sfx-out/payload.bin"
  t=$(elapsed_ns cp "$work/src/payload.bin" "$work/cp-out/payload.bin")
  { [ "$best_cp" -eq 0 ] || [ "$t" -lt "$best_cp" ]; } && best_cp=$t
  t=$(elapsed_ns bash -c "cd '$work/sfx-out' && '$work/setup' -s")
  { [ "$best_sfx" -eq 0 ] || [ "$t" -lt "$best_sfx" ]; } && best_sfx=$t
done
cmp "$work/src/payload.bin" "$work/sfx-out/payload.bin"

row() { printf '| %s | %d | %d.%03d | %d |\n' "$1" "$size_mb" $(($2 / 1000000000)) $((($2 / 1000000) % 1000)) \
          $((size_mb * 1000000000 / $2)); }
printf '| what | MB | best of 3 (s) | MB/s |\n|---|---|---|---|\n'
row "cp" "$best_cp"
row "ostrel-sfx -s (stored)" "$best_sfx"
ratio=$((best_cp * 100 / best_sfx))
printf '\nratio of throughputs (sfx / cp): %d.%02d\n' $((ratio / 100)) $((ratio % 100))
