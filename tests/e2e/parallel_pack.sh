#!/usr/bin/env bash
# ostrel-pack create gives the same archive for any number of threads: a
# small tree (source text, an x86 program that gets the call filter, noise
# that falls back to storing, zeros, empty and one-byte files, nested
# folders) packed by every method, solid and not, with -j1 and -j4 must give
# identical bytes, and the archive packed on four threads passes its CRCs.
# Solid once more in small groups of streams of their own, which the threads
# pack side by side. Each method and layout is a ctest test of its own:
#   parallel_pack.sh METHOD plain|solid|groups
source "$(dirname "$0")/lib.sh"
method=${1:?the method}
case ${2:?the layout: plain, solid or groups} in
  plain) solid="" ;;
  solid) solid="--solid" ;;
  groups) solid="--solid --solid-block 64k" ;;
  *) fail "unknown layout $2" ;;
esac

tree="$SCRATCH/tree"
mkdir -p "$tree/src/deep/er" "$tree/bin" "$tree/data"
cp "$OSTREL_SOURCE"/pack/*.cpp "$tree/src/"
cp "$OSTREL_SOURCE"/pack/*.h "$tree/src/deep/"
cp "$OSTREL_SOURCE"/unpack/lz_*.cpp "$tree/src/deep/er/"
cp "$SFX" "$tree/bin/module"
python3 - "$tree/data" <<'PY'
import random, sys
random.seed(18)
folder = sys.argv[1]
open(f"{folder}/noise.bin", "wb").write(bytes(random.getrandbits(8) for _ in range(100000)))
open(f"{folder}/zeros.bin", "wb").write(bytes(100000))
open(f"{folder}/empty", "wb").close()
open(f"{folder}/one", "wb").write(b"x")
PY

name="$method-$2"
for jobs in 1 4; do
  "$PACK" create -q -o "$SCRATCH/$name-j$jobs.kiv" --method "$method" $solid -j "$jobs" -C "$tree" -- . \
    || fail "$name -j$jobs: ostrel-pack create"
done
cmp -s "$SCRATCH/$name-j1.kiv" "$SCRATCH/$name-j4.kiv" || fail "$name: -j1 and -j4 give different archives"
"$PACK" test "$SCRATCH/$name-j4.kiv" >/dev/null || fail "$name: the archive of -j4 does not test clean"
[ "$method$2" != fastplain ] || expect_exit 7 "$PACK" create -o "$SCRATCH/x.kiv" -j 0 -C "$tree" -- .
echo "$method, $2: the same archive on one and on four threads"
