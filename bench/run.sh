#!/usr/bin/env bash
# Every row of the speed, size and memory goals in one run, measured from
# outside as users meet them, printed as one Markdown table:
#   - the extraction rows of bench/extract_speed.sh, when it is there;
#   - best: packed size beside xz -6, and the installer run with -s into a
#     fresh folder beside xz -d -T1 writing the file, on text and programs;
#   - normal encoding (ostrel-pack -j1) beside gzip -9, one core;
#   - encoding a tree of many files with -j8 on eight cores beside -j1 on
#     one, non-solid and solid;
#   - peak memory of the installer extracting each method (and xz -d);
#   - the sizes of both modules;
#   - a callgrind count of instructions per byte, the stable cross-check of
#     the timed rows (with valgrind, on a 1 MB sample).
# Timed pairs run alternated, each pinned with taskset (one core, or eight
# for the parallel rows), RUNS times; a row shows the median of the
# pairwise ratios, above 1 when ours is faster.
#   bash bench/run.sh [MB_PER_CORPUS]     (default 32)
# Environment: OSTREL_BUILD (native tree, default build/native),
# OSTREL_WIN32_BUILD (default build/win32), RUNS (default 5), CORE (the
# core of the one-core rows, default 2), CORES8 (default 0-7).
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-32}
runs=${RUNS:-5}
core=${CORE:-2}
cores8=${CORES8:-0-7}
native=$(cd "${OSTREL_BUILD:-build/native}" && pwd)
win32=${OSTREL_WIN32_BUILD:-build/win32}
pack="$native/tools/ostrel-pack"
sfx="$native/app/ostrel-sfx"
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The corpora: text of this machine's documentation, its programs, and a
# tree of many header files (the parallel rows).
find /usr/share/doc /usr/share/common-licenses -type f \( -name '*.txt' -o -name 'copyright' -o -name 'README*' \) \
  -print0 2>/dev/null | sort -z | xargs -0 cat 2>/dev/null | head -c $((mb * 1024 * 1024)) > "$work/text.bin" || true
find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +20k -print0 2>/dev/null | sort -z \
  | xargs -0 cat 2>/dev/null | head -c $((mb * 1024 * 1024)) > "$work/exe.bin" || true
mkdir -p "$work/tree"
(cd /usr/include && find . -type f -printf '%s %p\n' | sort -k2 | awk -v max=$((mb * 1024 * 1024)) \
  '{ total += $1; if (total > max) exit; print $2 }' | tar -cf - -T - | tar -C "$work/tree" -xf -) || true
tree_files=$(find "$work/tree" -type f | wc -l)
tree_bytes=$(du -sb "$work/tree" | cut -f1)

ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(((e - s) / 1000000)); }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
# pairs OURS PEER: both commands (strings run by bash) alternated RUNS
# times; the median of peer time / our time.
pairs() {
  local i ours peer
  for i in $(seq "$runs"); do
    ours=$(ms bash -c "$1")
    peer=$(ms bash -c "$2")
    ratio "$peer" "$ours"
    echo
  done | median
}
peak_kb() { /usr/bin/time -f %M bash -c "$1" 2>&1 >/dev/null | tail -1; }
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }
# installer_run ARCHIVE: the command that runs its installer into a fresh folder.
installer_run() { echo "rm -rf '$work/out' && mkdir '$work/out' && taskset -c $core '$work/$1.run' -s -d '$work/out'"; }

if [ -f bench/extract_speed.sh ]; then
  OSTREL_BUILD="$native" bash bench/extract_speed.sh
  echo
fi

echo "| work | ours | peer | measured | goal |"
echo "|---|---|---|---|---|"
for corpus in text exe; do
  "$pack" create -q -j1 -o "$work/$corpus-best.kiv" --method best -C "$work" "$corpus.bin"
  cat "$sfx" "$work/$corpus-best.kiv" > "$work/$corpus-best.run" && chmod +x "$work/$corpus-best.run"
  xz -6 -T1 -c "$work/$corpus.bin" > "$work/$corpus.xz"
  row "$corpus, best: size" "$(stat -c %s "$work/$corpus-best.kiv")" "xz -6: $(stat -c %s "$work/$corpus.xz")" \
    "$(ratio "$(stat -c %s "$work/$corpus-best.kiv")" "$(stat -c %s "$work/$corpus.xz")") of xz" "≤ 1.00"
  row "$corpus, best: extraction speed" "installer -s" "xz -d -T1 > file" \
    "$(pairs "$(installer_run "$corpus-best")" "taskset -c $core xz -d -T1 -c '$work/$corpus.xz' > '$work/peer.out'")" "≥ 0.33"
done
for corpus in text exe; do
  row "$corpus, normal encoding, one core" "ostrel-pack -j1" "gzip -9" \
    "$(pairs "taskset -c $core '$pack' create -q -j1 -o '$work/enc.kiv' --method normal -C '$work' $corpus.bin" \
      "taskset -c $core gzip -9 -c '$work/$corpus.bin' > '$work/enc.gz'")" "≥ 1.0"
done
for solid in "" --solid; do
  goal=$([ -z "$solid" ] && echo "≥ 5" || echo "≥ 2.5")
  row "tree of $tree_files files ($((tree_bytes / 1048576)) MB), normal${solid:+, solid}, 8 cores" \
    "ostrel-pack -j8" "itself, -j1 on one core" \
    "$(pairs "taskset -c $cores8 '$pack' create -q -j8 -o '$work/tree.kiv' $solid -C '$work/tree' -- ." \
      "taskset -c $core '$pack' create -q -j1 -o '$work/tree.kiv' $solid -C '$work/tree' -- .")" "$goal"
done
for method in store normal best ppmd; do
  "$pack" create -q -o "$work/text-$method.kiv" --method "$method" -C "$work" text.bin
  cat "$sfx" "$work/text-$method.kiv" > "$work/text-$method.run" && chmod +x "$work/text-$method.run"
  row "peak memory extracting $method (text)" "$(peak_kb "$(installer_run "text-$method")") KB" \
    "xz -d: $(peak_kb "xz -d -T1 -c '$work/text.xz' > '$work/peer.out'") KB" "resident set, whole process" \
    "$([ "$method" = best ] && echo "≤ 40 MB" || echo "-")"
done
for module in "$win32/app/ostrel-sfx.exe" "$sfx"; do
  [ -f "$module" ] && row "module $(basename "$module"), stripped" "$(stat -c %s "$module") bytes" "" "" \
    "$([ "${module##*.}" = exe ] && echo "≤ 190 KB (194,560 bytes)" || echo "-")"
done

if command -v valgrind >/dev/null; then
  # instructions COMMAND: what callgrind counts for the whole process.
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>&1 || true
    awk '/^(summary|totals):/ { print $2; exit }' "$work/cg.out"
  }
  head -c 1048576 "$work/text.bin" > "$work/sample.bin"
  "$pack" create -q -j1 -o "$work/sample.kiv" --method best -C "$work" sample.bin
  cat "$sfx" "$work/sample.kiv" > "$work/sample.run" && chmod +x "$work/sample.run"
  rm -rf "$work/out" && mkdir "$work/out"
  count=$(instructions "$work/sample.run" -s -d "$work/out")
  row "instructions per byte, extracting best (1 MB text)" "$((count / 1048576))" "" "callgrind, the installer alone" "-"
  count=$(instructions "$pack" create -q -j1 -o "$work/enc.kiv" --method normal -C "$work" sample.bin)
  row "instructions per byte, normal encoding (1 MB text)" "$((count / 1048576))" "" "callgrind" "-"
fi
echo
echo "Corpora: $mb MB of text (/usr/share/doc) and of programs (/usr/bin, /usr/lib), $tree_files files of /usr/include;"
echo "$runs alternated runs per pair, one-core rows on core $core, eight-core rows on cores $cores8."
