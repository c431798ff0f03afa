#!/usr/bin/env bash
# Extraction speed as the person installing sees it: the installer run with
# -s into a fresh empty folder (files written, every CRC checked), beside
# the peer tool unpacking the same corpus, each run pinned to one core, the
# two sides alternated run by run. Prints a Markdown table with the median
# of the pairwise speed ratios (above 1: ours is faster) and, where it is
# cheap, the instructions per output byte that callgrind counts (a figure
# that does not move with the load of the machine).
#   bash bench/extract_speed.sh
# Settings (environment):
#   OSTREL_BUILD       native build tree (default build/native)
#   OSTREL_BENCH_RUNS  timed pairs per row (default 5)
#   OSTREL_BENCH_CPU   the core to pin to (default the last one)
#   OSTREL_BENCH_CALLGRIND=0  leaves the instruction counts out
#   OSTREL_BENCH_ROWS  which rows, a list of: many-store many-normal exe text ppm
# Corpora, the same bytes for both sides: the English text under
# /usr/share/doc and the machine's executables and libraries (in name
# order), and 20,000 files of 1 to 8 KB cut from both, in 100 folders.
# Peers: tar -xf, tar -xzf (gzip -9), gzip -d > file, and 7zz's PPMd (its
# own .7z archive of the same order and memory, one thread, 7zz e -so > file).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${OSTREL_BUILD:-build/native}
runs=${OSTREL_BENCH_RUNS:-5}
cpu=${OSTREL_BENCH_CPU:-$(($(nproc) - 1))}
callgrind=${OSTREL_BENCH_CALLGRIND:-1}
rows=${OSTREL_BENCH_ROWS:-many-store many-normal exe text ppm}
pack="$(cd "$build" && pwd)/tools/ostrel-pack"
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-extract-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT
command -v valgrind > /dev/null || callgrind=0
if [[ " $rows " == *" ppm "* ]] && ! command -v 7zz > /dev/null; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y 7zip > /dev/null; else echo "7zz missing (apt-get install 7zip)" >&2; exit 1; fi
fi

# ---- corpora ----------------------------------------------------------------
find /usr/share/doc -type f \( -name copyright -o -name '*.txt' -o -name 'README*' -o -name 'NEWS*' -o -name 'changelog*' \) \
    -not -path '*/7zip/*' | LC_ALL=C sort | while read -r f; do
  case "$f" in *.gz) zcat "$f" 2> /dev/null || true ;; *) cat "$f" ;; esac
done | head -c $((64 * 1048576)) > "$work/text.all" || true
find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +20k -print0 2> /dev/null | LC_ALL=C sort -z \
  | xargs -0 cat 2> /dev/null | head -c $((64 * 1048576)) > "$work/exe.all" || true

# The small-files tree: sizes from a fixed sequence, the bytes taken in
# turn from the text and the executables.
python3 - "$work" << 'EOF'
import os, sys
work = sys.argv[1]
text = open(os.path.join(work, "text.all"), "rb").read()
exe = open(os.path.join(work, "exe.all"), "rb").read()
state, at = 12345, [0, 0]
for i in range(20000):
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    size = 1024 + (state >> 8) % 7169
    kind = i % 2
    source = exe if kind else text
    data = source[at[kind]:at[kind] + size]
    at[kind] += size
    folder = os.path.join(work, "tree", "d%03d" % (i // 200))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.%s" % (i, "bin" if kind else "txt")), "wb") as f:
        f.write(data)
EOF
head -c $((50 * 1048576)) "$work/exe.all" > "$work/exe50.bin"
head -c $((50 * 1048576)) "$work/text.all" > "$work/text50.bin"
head -c $((16 * 1048576)) "$work/exe.all" > "$work/exe16.bin"
head -c $((16 * 1048576)) "$work/text.all" > "$work/text16.bin"
cp "$work/exe.all" "$work/exe64.bin"
cp "$work/text.all" "$work/text64.bin"

# ---- measuring --------------------------------------------------------------
pin() { taskset -c "$cpu" "$@"; }
# Nanoseconds of a command run in a fresh empty folder $work/out.
timed() {
  rm -rf "$work/out" && mkdir "$work/out"
  local start end
  start=$(date +%s%N)
  (cd "$work/out" && "$@") > /dev/null
  end=$(date +%s%N)
  echo $((end - start))
}
# Instructions callgrind counts for a command in a fresh folder, all its
# processes together.
instructions() {
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null "$@") 2>&1 \
    > /dev/null | awk '/Collected :/ {n += $NF} END {print n + 0}'
}
median() { sort -g | awk '{v[NR] = $1} END {if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# row NAME BYTES GOAL CALLGRIND OURS... -- PEER...
# Runs the pairs (ours first in odd runs, the peer first in even ones) and
# prints one table row; the output of our last run is kept in $work/out.
row() {
  local name=$1 bytes=$2 goal=$3 count=$4
  shift 4
  local ours=() peer=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  local ratios=() ours_ns=() peer_ns=() a b
  for i in $(seq "$runs"); do
    if [ $((i % 2)) = 1 ]; then
      a=$(timed pin "${ours[@]}"); b=$(timed pin "${peer[@]}")
    else
      b=$(timed pin "${peer[@]}"); a=$(timed pin "${ours[@]}")
    fi
    ours_ns+=("$a") peer_ns+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.4f", b / a}')")
  done
  local ratio ours_med peer_med ours_ipb="" peer_ipb=""
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  ours_med=$(printf '%s\n' "${ours_ns[@]}" | median)
  peer_med=$(printf '%s\n' "${peer_ns[@]}" | median)
  if [ "$callgrind" = 1 ] && [ "$count" = 1 ]; then
    ours_ipb=$(awk -v n="$(instructions "${ours[@]}")" -v b="$bytes" 'BEGIN {printf "%.1f", n / b}')
    peer_ipb=$(awk -v n="$(instructions "${peer[@]}")" -v b="$bytes" 'BEGIN {printf "%.1f", n / b}')
  fi
  rm -rf "$work/out" && mkdir "$work/out"
  (cd "$work/out" && "${ours[@]}") > /dev/null
  awk -v n="$name" -v o="$ours_med" -v p="$peer_med" -v r="$ratio" -v g="$goal" -v oi="$ours_ipb" -v pi="$peer_ipb" \
      -v lo="$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" -v hi="$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)" \
      'BEGIN {printf "| %s | %.3f | %.3f | %.2f | %.2f-%.2f | %s | %s | >= %s | %s |\n",
              n, o / 1e9, p / 1e9, r, lo, hi, (oi == "" ? "-" : oi), (pi == "" ? "-" : pi), g, (r >= g ? "met" : "not met")}'
}
same_tree() { diff -r "$work/tree" "$work/out" > /dev/null || { echo "extracted tree differs" >&2; exit 1; }; }
same_file() { cmp -s "$1" "$work/out/$(basename "$1")" || { echo "extracted $(basename "$1") differs" >&2; exit 1; }; }

# An installer of $3... packed with the options in $2, named $1.
installer() {
  local out=$1 options=$2
  shift 2
  # shellcheck disable=SC2086
  "$pack" create -o "$work/$out" --sfx $options "$@" > /dev/null
}

cat << EOF
Machine: $(nproc) cores ($(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)), pinned to core $cpu;
$runs alternated pairs per row; times are medians in seconds; ratio: the median of the pairwise
speed ratios (peer time / our time), with their range; instructions per output byte by callgrind.

| work | ours (s) | peer (s) | ratio | range | ours instr/B | peer instr/B | goal | |
|---|---|---|---|---|---|---|---|---|
EOF

tree_bytes=$(du -sb --apparent-size "$work/tree" | cut -f1)
for r in $rows; do
  case "$r" in
    many-store)
      installer many-store.sfx "--method store" -C "$work/tree" .
      tar -cf "$work/many.tar" -C "$work/tree" .
      row "20,000 files of 1-8 KB, stored, vs tar -xf" "$tree_bytes" 1.2 1 \
        "$work/many-store.sfx" -s -- tar -xf "$work/many.tar"
      same_tree ;;
    many-normal)
      installer many-normal.sfx "--method normal" -C "$work/tree" .
      tar -cf - -C "$work/tree" . | gzip -9 > "$work/many.tgz"
      row "the same files, normal, vs tar -xzf (gzip -9)" "$tree_bytes" 1.2 1 \
        "$work/many-normal.sfx" -s -- tar -xzf "$work/many.tgz"
      same_tree ;;
    exe | text)
      installer "$r-normal.sfx" "--method normal" -C "$work" "${r}50.bin"
      gzip -9 -c "$work/${r}50.bin" > "$work/${r}50.gz"
      goal=1.5; [ "$r" = text ] && goal=2.0
      label="50 MB of x86-64 binaries"; [ "$r" = text ] && label="50 MB of text"
      row "$label, normal, vs gzip -d > file" $((50 * 1048576)) "$goal" 1 \
        "$work/$r-normal.sfx" -s -- bash -c "gzip -d -c '$work/${r}50.gz' > ${r}50.bin"
      same_file "$work/${r}50.bin" ;;
    ppm)
      for config in "6 16" "8 64"; do
        set -- $config
        for kind in exe text; do
          input="${kind}$2.bin"
          installer "ppm-$kind-$1.sfx" "--method ppmd --ppmd-order $1 --ppmd-mem $2" -C "$work" "$input"
          rm -f "$work/ppm-$kind-$1.7z"
          7zz a -bd -t7z -m0=PPMd:mem=${2}m:o=$1 -mmt=1 "$work/ppm-$kind-$1.7z" "$work/$input" > /dev/null
          row "PPM o$1/$2 MB, $2 MB of ${kind/exe/executables}, vs 7zz e -so > file" $(($2 * 1048576)) 1.1 0 \
            "$work/ppm-$kind-$1.sfx" -s -- bash -c "7zz e -so -mmt=1 '$work/ppm-$kind-$1.7z' > $input"
          same_file "$work/$input"
        done
      done ;;
    *) echo "unknown row $r" >&2; exit 1 ;;
  esac
done
echo
echo "Instruction counts are left out of the PPM rows (minutes under callgrind); \"-\" marks them."
