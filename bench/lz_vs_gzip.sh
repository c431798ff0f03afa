#!/usr/bin/env bash
# The LZ encoder and decoder beside gzip and xz, in one run on the same
# corpora: a text corpus (documentation of this machine) and an executable
# corpus (programs of this machine). Prints Markdown tables.
#   bash bench/lz_vs_gzip.sh [MB_PER_CORPUS]    (default 32)
# Needs a native build (build/native, or the tree in OSTREL_BUILD). Goals:
# decoding at least as fast as gzip -d; normal smaller than gzip -9; best
# within 1.15 of xz -6.
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-32}
build=${OSTREL_BUILD:-build/native}
pack="$(cd "$build" && pwd)/tools/ostrel-pack"
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-lzbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

find /usr/share/doc /usr/share/common-licenses -type f \( -name '*.txt' -o -name 'copyright' -o -name 'README*' \) \
  -print0 2>/dev/null | xargs -0 cat 2>/dev/null | head -c $((mb * 1024 * 1024)) > "$work/text.bin" || true
find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +20k -print0 2>/dev/null | sort -z \
  | xargs -0 cat 2>/dev/null | head -c $((mb * 1024 * 1024)) > "$work/exe.bin" || true

ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
best3() { local best=0 t; for _ in 1 2 3; do t=$(ms "$@"); { [ "$best" -eq 0 ] || [ "$t" -lt "$best" ]; } && best=$t; done; echo "$best"; }

printf '| corpus | tool | size | ratio | encode ms | decode ms | decode MB/s |\n|---|---|---|---|---|---|---|\n'
for corpus in text exe; do
  input="$work/$corpus.bin"
  bytes=$(stat -c %s "$input")
  for level in fast normal best; do
    out="$work/$corpus-$level.kiv"
    enc=$(ms bash -c "cd '$work' && '$pack' create -o '$out' --method $level $corpus.bin")
    dec=$(best3 "$pack" test "$out")
    size=$(stat -c %s "$out")
    printf '| %s | ostrel %s | %d | %d.%03d | %d | %d | %d |\n' "$corpus" "$level" "$size" $((size * 1000 / bytes / 1000)) \
      $((size * 1000 / bytes % 1000)) "$enc" "$dec" $((bytes / 1048576 * 1000 / (dec > 0 ? dec : 1)))
  done
  enc=$(ms bash -c "gzip -9 -c '$input' > '$work/$corpus.gz'")
  dec=$(best3 bash -c "gzip -d -c '$work/$corpus.gz' > /dev/null")
  size=$(stat -c %s "$work/$corpus.gz")
  printf '| %s | gzip -9 | %d | %d.%03d | %d | %d | %d |\n' "$corpus" "$size" $((size * 1000 / bytes / 1000)) \
    $((size * 1000 / bytes % 1000)) "$enc" "$dec" $((bytes / 1048576 * 1000 / (dec > 0 ? dec : 1)))
  enc=$(ms bash -c "xz -6 -T1 -c '$input' > '$work/$corpus.xz'")
  dec=$(best3 bash -c "xz -d -c '$work/$corpus.xz' > /dev/null")
  size=$(stat -c %s "$work/$corpus.xz")
  printf '| %s | xz -6 | %d | %d.%03d | %d | %d | %d |\n' "$corpus" "$size" $((size * 1000 / bytes / 1000)) \
    $((size * 1000 / bytes % 1000)) "$enc" "$dec" $((bytes / 1048576 * 1000 / (dec > 0 ? dec : 1)))
done
echo
echo "ostrel decode time is 'ostrel-pack test' (the module's engine, CRC checked, nothing written)."
