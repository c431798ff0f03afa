#!/usr/bin/env bash
# Packed round trips of a mixed corpus (text, source code, x86 programs,
# compressed data, zeros, random bytes, 0 and 1-byte files, and one large
# file, 300 MB unless OSTREL_LARGE_FILE_MB says otherwise) at every level,
# solid and not: `ostrel-pack test` checks every CRC, and the Linux module
# rebuilds the tree exactly (best's streams switch between LZ and PPM blocks
# on this corpus). The Windows module under Wine extracts archives of the
# corpus without its large file: solid LZ, best's mix of LZ and PPM, and
# solid PPM.
source "$(dirname "$0")/lib.sh"

large_mb=${OSTREL_LARGE_FILE_MB:-300}
programs=("$SFX" "$PACK")
if have_win32; then programs+=("$SFX_WIN32"); fi
python3 "$TREE_TOOL" corpus "$SCRATCH/corpus" "$large_mb" "${programs[@]}"

round_trip() {
  local name=$1; shift
  "$PACK" create -o "$SCRATCH/$name.kiv" -C "$SCRATCH/corpus" "$@" -- . >/dev/null || fail "$name: ostrel-pack create"
  expect_exit 0 "$PACK" test "$SCRATCH/$name.kiv" >/dev/null
  cat "$SFX" "$SCRATCH/$name.kiv" > "$SCRATCH/setup"
  chmod +x "$SCRATCH/setup"
  mkdir "$SCRATCH/out"
  (cd "$SCRATCH/out" && "$SCRATCH/setup" -s >/dev/null) || fail "$name: installer exited with $?"
  python3 "$TREE_TOOL" compare "$SCRATCH/corpus" "$SCRATCH/out" || fail "$name: extracted tree differs"
  rm -rf "$SCRATCH/out" "$SCRATCH/setup" "$SCRATCH/$name.kiv"
}

for level in fast normal best; do
  round_trip "$level" --method "$level"
  round_trip "$level-solid" --method "$level" --solid
done

if have_win32; then
  mv "$SCRATCH/corpus/large.bin" "$SCRATCH/large.bin"
  for options in "--method normal --solid" "--method best" "--method ppmd --solid"; do
    # shellcheck disable=SC2086  # the options are words
    "$PACK" create -o "$SCRATCH/win.kiv" -C "$SCRATCH/corpus" $options -- . >/dev/null || fail "$options: create"
    cat "$SFX_WIN32" "$SCRATCH/win.kiv" > "$SCRATCH/setup.exe"
    mkdir "$SCRATCH/win-out"
    code=$(run_wine "$SCRATCH/win-out" "$SCRATCH/setup.exe" -s)
    [ "$code" -eq 0 ] || fail "$options: Windows installer exited with $code"
    python3 "$TREE_TOOL" compare "$SCRATCH/corpus" "$SCRATCH/win-out" --no-modes || fail "$options: Windows tree differs"
    rm -rf "$SCRATCH/win-out" "$SCRATCH/setup.exe" "$SCRATCH/win.kiv"
  done
elif [ "${OSTREL_REQUIRE_WIN32:-0}" = 1 ]; then
  fail "the Windows module was not built"
fi
echo "ok"
