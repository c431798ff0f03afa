#!/usr/bin/env bash
# The PPM decoder beside the PPMd codec of Debian's 7zip package (7zz), on
# the same text corpus at the same order and memory, one thread, measured in
# one run. Prints a Markdown table: packed size, bits per byte, decoding time
# (best of REPEATS) and throughput.
#   bash bench/ppm_bench.sh [SIZE_MB] [REPEATS]   (default 32 MB, 5)
# The corpus is the English text under /usr/share/doc (copyright files,
# READMEs, NEWS and changelogs, decompressed, in name order), cut to SIZE_MB.
# 7zz is installed with apt-get when missing and the script runs as root.
# The peer's time is that of `7zz t` (process start, archive open and CRC
# included: a few milliseconds in its disfavour); ours is the module's
# Unpacker reading the packed file into memory (see bench/ppm_bench.cpp).
# Needs a native build (build/native, or the tree in OSTREL_BUILD).
# Goal: decoding at least as fast as the peer, size within 2 % of it.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-32}
repeats=${2:-5}
build=${OSTREL_BUILD:-build/native}
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-ppm-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! command -v 7zz > /dev/null; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y 7zip > /dev/null; else echo "7zz missing (apt-get install 7zip)" >&2; exit 1; fi
fi

find /usr/share/doc -type f \( -name copyright -o -name '*.txt' -o -name 'README*' -o -name 'NEWS*' -o -name 'changelog*' \) \
    -not -path '*/7zip/*' | LC_ALL=C sort | while read -r f; do
  case "$f" in *.gz) zcat "$f" 2> /dev/null || true ;; *) cat "$f" ;; esac
done | head -c $((size_mb * 1024 * 1024)) > "$work/corpus.txt" || true
bytes=$(stat -c %s "$work/corpus.txt")

cmake --build "$build" --target ppm_bench -j2 > /dev/null

elapsed_ns() { local start end; start=$(date +%s%N); "$@" > /dev/null; end=$(date +%s%N); echo $((end - start)); }

echo "Corpus: $bytes bytes of text from /usr/share/doc; $(7zz | sed -n 2p | cut -c1-40)"
echo
echo "| coder | order, memory | packed bytes | bits/byte | decode | throughput | encode |"
echo "|---|---|---|---|---|---|---|"
for config in "6 16" "8 64"; do
  set -- $config
  order=$1 mb=$2
  rm -f "$work/peer.7z"
  start=$(date +%s%N)
  7zz a -bd -t7z -m0=PPMd:mem=${mb}m:o=${order} -mmt=1 "$work/peer.7z" "$work/corpus.txt" > /dev/null
  encode_ns=$(( $(date +%s%N) - start ))
  packed=$(7zz l -slt "$work/peer.7z" | awk -F' = ' '/^Packed Size/ {print $2; exit}')
  best=0
  for _ in $(seq "$repeats"); do
    t=$(elapsed_ns 7zz t -bd -mmt=1 "$work/peer.7z")
    { [ "$best" -eq 0 ] || [ "$t" -lt "$best" ]; } && best=$t
  done
  awk -v p="$packed" -v b="$bytes" -v t="$best" -v e="$encode_ns" -v o="$order" -v m="$mb" 'BEGIN {
    printf "| 7zz PPMd | o%d %d MB | %d | %.3f | %.3f s | %.1f MB/s | %.2f s |\n", o, m, p, p * 8 / b, t / 1e9, b / (t / 1e9) / 1e6, e / 1e9 }'
  "$build/bench/ppm_bench" "$work/corpus.txt" "$order" "$mb" "$repeats"
done
