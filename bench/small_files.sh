#!/usr/bin/env bash
# Many small files: a stored installer of COUNT files of 1 to 8 KB in 100
# folders, installed with -s into a fresh folder, beside `tar -xf` of a tar
# of the same tree. Both sides are pinned to one core and alternate, best of
# five each; the module's system calls per file are counted once with
# strace. Prints a Markdown table; the speed ratio is above 1 when ours is
# faster.
#   bash bench/small_files.sh [COUNT] [CORE]   (defaults 20000, 2)
# Needs a native build (build/native).
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-20000}
core=${2:-2}
build=build/native
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work/src" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(18)
for i in range(count):
    folder = os.path.join(root, "d%02d" % (i % 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.txt" % i), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 8192)))
PY
(cd "$work/src" && "$OLDPWD/$build/tools/ostrel-pack" create -o "$work/setup" --sfx --method store --quiet .)
tar -C "$work/src" -cf "$work/tree.tar" .

elapsed_ns() { local start end; start=$(date +%s%N); "$@"; end=$(date +%s%N); echo $((end - start)); }
sync
best_tar=0 best_sfx=0
for _ in 1 2 3 4 5; do
  rm -rf "$work/tar-out" "$work/sfx-out" && mkdir "$work/tar-out" "$work/sfx-out"
  t=$(elapsed_ns taskset -c "$core" tar -C "$work/tar-out" -xf "$work/tree.tar")
  { [ "$best_tar" -eq 0 ] || [ "$t" -lt "$best_tar" ]; } && best_tar=$t
  t=$(elapsed_ns bash -c "cd '$work/sfx-out' && exec taskset -c '$core' '$work/setup' -s")
  { [ "$best_sfx" -eq 0 ] || [ "$t" -lt "$best_sfx" ]; } && best_sfx=$t
done
diff -r "$work/src" "$work/sfx-out" >/dev/null

rm -rf "$work/sfx-out" && mkdir "$work/sfx-out"
calls=$(cd "$work/sfx-out" && strace -f -c -o "$work/strace.txt" "$work/setup" -s && awk '$NF == "total" {print $4}' "$work/strace.txt")
echo "| files | tar -xf (s) | ostrel-sfx -s, stored (s) | ratio of times | speed ratio (tar / ours) | system calls per file (ostrel-sfx) |"
echo "|---|---|---|---|---|---|"
awk -v n="$count" -v t="$best_tar" -v s="$best_sfx" -v c="$calls" \
  'BEGIN { printf "| %d | %.3f | %.3f | %.2f | %.2f | %.1f |\n", n, t / 1e9, s / 1e9, s / t, t / s, c / n }'
echo
echo "Module calls by kind (strace -c, top 12):"
echo
sed -n '3,14p' "$work/strace.txt" | awk '{print "    " $0}'
