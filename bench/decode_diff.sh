#!/usr/bin/env bash
# The decoder of this tree beside the decoder of an earlier commit, byte for
# byte, on inputs whose right output nobody wrote down: the LZ decoder's
# fuzz inputs (broken streams included: what each build hands on, and where
# it stops, must be the same) and whole archives, the extraction fuzz
# inputs and archives packed here of the machine's executables (E8 filter
# blocks across entry ends), text, and a solid tree of sizes around the
# decoder's edges (empty, one byte, filter-block and window sizes), packed
# fast, normal, ppmd and best.
#   bash bench/decode_diff.sh REF       (REF: a commit, e.g. main)
# Settings (environment):
#   OSTREL_BUILD   native build tree of this tree (default build/native)
# Prints the inputs whose results differ and ends with 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."
ref=${1:?usage: decode_diff.sh REF}
build=${OSTREL_BUILD:-build/native}
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-decode-diff.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The earlier decoder, built in a scratch copy of REF (with this tree's
# digest program if REF has none).
mkdir "$work/src"
git archive "$ref" | tar -x -C "$work/src"
[ -f "$work/src/bench/decode_digest.cpp" ] || cp bench/decode_digest.cpp bench/CMakeLists.txt "$work/src/bench/"
cmake -S "$work/src" -B "$work/old" -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF > /dev/null
nice cmake --build "$work/old" -j4 --target ostrel-pack decode_digest > /dev/null
nice cmake --build "$build" -j4 --target ostrel-pack decode_digest > /dev/null
old_pack="$work/old/tools/ostrel-pack" new_pack="$build/tools/ostrel-pack"
old_digest="$work/old/bench/decode_digest" new_digest="$build/bench/decode_digest"

differ=0
report() { echo "differs: $1"; differ=1; }

# The LZ decoder alone.
count=0
for f in fuzz/corpus/lz_decoder/* fuzz/findings/lz_decoder*; do
  [ -f "$f" ] || continue
  a=$("$old_digest" "$f" 2>&1; echo "exit $?")
  b=$("$new_digest" "$f" 2>&1; echo "exit $?")
  [ "$a" = "$b" ] || report "$f"
  count=$((count + 1))
done
echo "LZ decoder inputs: $count"

# extract PACK ARCHIVE DIR: exit code, messages and every extracted byte.
extract() {
  rm -rf "$3" && mkdir "$3"
  local code=0
  "$1" extract -C "$3" --overwrite all "$2" > "$3.log" 2>&1 || code=$?
  sed -i "s|$3|OUT|g" "$3.log"
  echo "exit $code" >> "$3.log"
  (cd "$3" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum) >> "$3.log"
}
compare_archive() {
  extract "$old_pack" "$1" "$work/a"
  extract "$new_pack" "$1" "$work/b"
  cmp -s "$work/a.log" "$work/b.log" || report "$1"
}

count=0
for f in fuzz/corpus/extraction/*; do
  compare_archive "$f"
  count=$((count + 1))
done
echo "extraction inputs: $count"

# Archives packed here.
mkdir "$work/exe" "$work/tree"
find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +20k -print0 2> /dev/null | LC_ALL=C sort -z \
  | xargs -0 cat 2> /dev/null | head -c $((12 * 1048576)) > "$work/exe/programs.bin" || true
find /usr/share/doc -type f -name 'copyright' | LC_ALL=C sort | head -2000 | xargs cat 2> /dev/null \
  | head -c $((6 * 1048576)) > "$work/exe/text.txt" || true
at=0
for size in 0 1 2 15 16 17 4095 65536 245759 245760 245761 1000000 4194303 4194304 4194305; do
  tail -c +$((at + 1)) "$work/exe/programs.bin" | head -c "$size" > "$work/tree/f$size.bin" || true
  at=$((at + size / 3))
done
count=0
for method in fast normal ppmd best; do
  for kind in exe tree; do
    for solid in "" --solid; do
      # shellcheck disable=SC2086
      "$new_pack" create -o "$work/$kind-$method$solid.kiv" --method "$method" $solid -C "$work/$kind" . > /dev/null
      compare_archive "$work/$kind-$method$solid.kiv"
      count=$((count + 1))
    done
  done
done
echo "packed archives: $count"
[ "$differ" = 0 ] && echo "no differences"
exit "$differ"
