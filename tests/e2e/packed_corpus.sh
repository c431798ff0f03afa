#!/usr/bin/env bash
# Packed round trips of a mixed corpus (text, source code, x86 programs,
# compressed data, zeros, random bytes, 0 and 1-byte files, and one large
# file whose pieces repeat others from 8 to 40 MB back, beyond the 4 MB
# window) at every level, solid and not: `ostrel-pack test` checks every
# CRC, and the Linux module rebuilds the tree exactly (best's streams
# switch between LZ and PPM blocks on this corpus). The Windows module
# under Wine extracts the same corpus packed as solid LZ, best's mix of LZ
# and PPM, and solid PPM.
#
# The corpus is made once per test run and shared by the round trips, so
# that ctest runs them side by side:
#   packed_corpus.sh make             builds the corpus
#   packed_corpus.sh linux OPTIONS... one round trip through the Linux module
#   packed_corpus.sh win32 OPTIONS... one round trip through the Windows module
#   packed_corpus.sh clean            removes the corpus
# The large file has OSTREL_LARGE_FILE_MB megabytes (48 by default: enough
# for every repeat distance); OSTREL_SOAK=1 makes it 300 MB.
source "$(dirname "$0")/lib.sh"

CORPUS="$OSTREL_BUILD/tests/packed_corpus"
# The round trips glue module and archive with cat, so any packer will do:
# the sanitizer tree's runs, which check its module, take the fast packer of
# the native tree (OSTREL_ARCHIVE_PACK) for the corpus's megabytes.
PACK=${OSTREL_ARCHIVE_PACK:-$PACK}
if [ "${OSTREL_SOAK:-0}" = 1 ]; then large_mb=300; else large_mb=${OSTREL_LARGE_FILE_MB:-48}; fi

make_corpus() {
  local programs=("$SFX" "$PACK")
  if have_win32; then programs+=("$SFX_WIN32"); fi
  rm -rf "$CORPUS"
  python3 "$TREE_TOOL" corpus "$CORPUS" "$large_mb" "${programs[@]}"
}

# pack NAME OPTIONS...: $SCRATCH/NAME.kiv of the whole corpus, checked by
# ostrel-pack test.
pack() {
  local name=$1; shift
  [ -d "$CORPUS" ] || fail "no corpus in $CORPUS (the make step runs first)"
  "$PACK" create -o "$SCRATCH/$name.kiv" -C "$CORPUS" "$@" -- . >/dev/null || fail "$*: ostrel-pack create"
  expect_exit 0 "$PACK" test "$SCRATCH/$name.kiv" >/dev/null
}

linux_round_trip() {
  pack linux "$@"
  cat "$SFX" "$SCRATCH/linux.kiv" > "$SCRATCH/setup"
  chmod +x "$SCRATCH/setup"
  mkdir "$SCRATCH/out"
  (cd "$SCRATCH/out" && "$SCRATCH/setup" -s >/dev/null) || fail "$*: installer exited with $?"
  python3 "$TREE_TOOL" compare "$CORPUS" "$SCRATCH/out" || fail "$*: extracted tree differs"
}

win32_round_trip() {
  if ! have_win32; then
    [ "${OSTREL_REQUIRE_WIN32:-0}" = 1 ] && fail "the Windows module was not built"
    echo "skipped: no Windows build"
    return 0
  fi
  pack win "$@"
  cat "$SFX_WIN32" "$SCRATCH/win.kiv" > "$SCRATCH/setup.exe"
  mkdir "$SCRATCH/win-out"
  local code
  code=$(run_wine "$SCRATCH/win-out" "$SCRATCH/setup.exe" -s)
  [ "$code" -eq 0 ] || fail "$*: Windows installer exited with $code"
  python3 "$TREE_TOOL" compare "$CORPUS" "$SCRATCH/win-out" --no-modes || fail "$*: Windows tree differs"
}

mode=${1:?make, linux, win32 or clean}
shift
case $mode in
  make) make_corpus ;;
  linux) linux_round_trip "$@" ;;
  win32) win32_round_trip "$@" ;;
  clean) rm -rf "$CORPUS" ;;
  *) fail "unknown mode $mode" ;;
esac
echo "ok"
