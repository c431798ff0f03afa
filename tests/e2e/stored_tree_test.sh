#!/usr/bin/env bash
# A stored installer of a tree with nested and empty folders, empty files, a
# 5 MB file, non-ASCII names and read-only files: run silently it rebuilds
# the tree exactly (bytes, modification times to the 100 ns, permission
# bits); glued with cat it works the same; the Windows module under Wine
# extracts the same bytes and names.
source "$(dirname "$0")/lib.sh"

python3 "$TREE_TOOL" make "$SCRATCH/src"
(cd "$SCRATCH/src" && "$PACK" create -o "$SCRATCH/setup" --sfx --method store -- *) \
  || fail "ostrel-pack create --sfx"

mkdir "$SCRATCH/out"
(cd "$SCRATCH/out" && "$SCRATCH/setup" -s) || fail "installer exited with $?"
python3 "$TREE_TOOL" compare "$SCRATCH/src" "$SCRATCH/out" || fail "extracted tree differs"

# The same archive glued to the module by hand.
(cd "$SCRATCH/src" && "$PACK" create -o "$SCRATCH/plain.kiv" --method store -- *) || fail "ostrel-pack create"
cat "$SFX" "$SCRATCH/plain.kiv" > "$SCRATCH/glued"
chmod +x "$SCRATCH/glued"
mkdir "$SCRATCH/glued-out"
(cd "$SCRATCH/glued-out" && "$SCRATCH/glued" -s) || fail "glued installer exited with $?"
python3 "$TREE_TOOL" compare "$SCRATCH/src" "$SCRATCH/glued-out" || fail "glued installer's tree differs"

expect_exit 0 "$PACK" test "$SCRATCH/plain.kiv"

if have_win32; then
  cat "$SFX_WIN32" "$SCRATCH/plain.kiv" > "$SCRATCH/setup.exe"
  mkdir "$SCRATCH/win-out"
  code=$(run_wine "$SCRATCH/win-out" "$SCRATCH/setup.exe" -s)
  [ "$code" -eq 0 ] || fail "Windows installer exited with $code"
  # Windows keeps no Unix modes and read-only files come back read-only in
  # their own way: bytes and names are what must match.
  chmod -R u+w "$SCRATCH/win-out"
  python3 "$TREE_TOOL" compare "$SCRATCH/src" "$SCRATCH/win-out" --no-modes || fail "Windows tree differs"
elif [ "${OSTREL_REQUIRE_WIN32:-0}" = 1 ]; then
  fail "the Windows module was not built"
fi
echo "ok"
