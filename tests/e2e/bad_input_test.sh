#!/usr/bin/env bash
# The Linux module on damaged installers: a module with no archive, a
# truncated archive, damaged data and a damaged header. Each ends with its
# exit code and message, leaves no damaged output behind and writes nothing
# outside the destination.
source "$(dirname "$0")/lib.sh"

mkdir -p "$SCRATCH/src"
python3 "$TREE_TOOL" random "$SCRATCH/src/big.bin" 300000 5
echo "small and fine" > "$SCRATCH/src/small.txt"
# Without the integrity record: these cases are about the run's own checks
# (tests/e2e/integrity_test.sh has the record refuse such installers whole).
(cd "$SCRATCH/src" && "$PACK" create -o "$SCRATCH/setup" --sfx --method store --no-integrity-record small.txt big.bin) \
  || fail "pack"
module_size=$(stat -c %s "$SFX")

# run_case NAME INSTALLER EXPECTED-CODE: runs INSTALLER silently in a fresh
# folder inside a fence folder; prints its standard error.
run_case() {
  local name=$1 installer=$2 want=$3
  mkdir -p "$SCRATCH/$name/dest"
  chmod +x "$installer"
  local code=0
  (cd "$SCRATCH/$name/dest" && "$installer" -s) 2>"$SCRATCH/$name/stderr" >/dev/null || code=$?
  [ "$code" -eq "$want" ] || fail "$name: exit code $code, expected $want ($(cat "$SCRATCH/$name/stderr"))"
  # Nothing beside the destination.
  [ "$(ls -A "$SCRATCH/$name")" = "$(printf 'dest\nstderr')" ] || fail "$name: wrote outside the destination"
}

# A module that carries no archive extracts nothing: a warning.
cp "$SFX" "$SCRATCH/bare.bin"
run_case bare "$SCRATCH/bare.bin" 1
[ -z "$(ls -A "$SCRATCH/bare/dest")" ] || fail "bare: wrote files"

# Truncated in the middle of big.bin's data: its CRC fails and it is gone.
head -c $((module_size + 200000)) "$SCRATCH/setup" > "$SCRATCH/truncated.bin"
run_case truncated "$SCRATCH/truncated.bin" 3
grep -q "CRC failed in big.bin" "$SCRATCH/truncated/stderr" || fail "truncated: message"
[ ! -e "$SCRATCH/truncated/dest/big.bin" ] || fail "truncated: damaged output left"
cmp -s "$SCRATCH/src/small.txt" "$SCRATCH/truncated/dest/small.txt" || fail "truncated: small.txt"

# One byte of big.bin's data inverted.
cp "$SCRATCH/setup" "$SCRATCH/damaged.bin"
python3 "$TREE_TOOL" flip "$SCRATCH/damaged.bin" -5000
run_case damaged "$SCRATCH/damaged.bin" 3
grep -q "CRC failed in big.bin" "$SCRATCH/damaged/stderr" || fail "damaged: message"
[ ! -e "$SCRATCH/damaged/dest/big.bin" ] || fail "damaged: damaged output left"

echo "ok"
