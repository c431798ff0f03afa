#!/usr/bin/env bash
# Encrypted installers for the Linux module: stored, packed (--method normal)
# and solid archives, each with and without encrypted headers, under both key
# set-ups (version 29 with a password long enough for the in-place hashing
# to matter, and 36). With the right password on standard input the tree
# comes back exactly; a wrong one fails every file's CRC with exit code 3
# (with encrypted headers the archive's first block, naming the archive)
# and leaves no file behind (see no_files for the smallest ones); end of
# input is Cancel, exit code 255; and the password shows up in no output
# and nowhere in the installer's bytes.
#
# The module reads the answer from its controlling terminal when it has
# one, so every run gets a session of its own (setsid) and no terminal.
# Each case is a ctest test of its own (the key set-ups make them slow):
#   encrypted_archives.sh CASE
source "$(dirname "$0")/lib.sh"

PASSWORD='pässwörd: a long phrase, well past twenty-eight units'
printf '%s\n' "$PASSWORD" > "$SCRATCH/password"
printf 'not the password\n' > "$SCRATCH/wrong"

# The stored cases take the full tree; the packed ones the same tree with
# its big random file replaced by text (the encoder is slow on noise, and
# the fall-back to storing is covered by the unit tests).
python3 "$TREE_TOOL" make "$SCRATCH/tree"
cp -a "$SCRATCH/tree" "$SCRATCH/text-tree"
python3 "$TREE_TOOL" text "$SCRATCH/text-tree/big.bin" 7

# leaks FILE: true when FILE holds the password as 8-bit text or as the
# UTF-16 the key set-up hashes.
leaks() {
  python3 - "$1" "$PASSWORD" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
secret = sys.argv[2]
sys.exit(0 if secret.encode() in data or secret.encode("utf-16-le") in data else 1)
EOF
}

# run_installer DIR SETUP INPUT: runs SETUP silently in DIR/dest with INPUT
# as standard input, outside any terminal; its output goes to DIR/stdout and
# DIR/stderr. Prints the exit code.
run_installer() {
  local dir=$1 setup=$2 input=$3 code=0
  mkdir -p "$dir/dest"
  (cd "$dir/dest" && timeout --kill-after=10 300 setsid -w "$setup" -s --overwrite=ask <"$input" >"$dir/stdout" 2>"$dir/stderr") \
    || code=$?
  echo "$code"
}

# Only files of 4 bytes and more count. An empty file has nothing to
# decrypt; and a file of n < 4 bytes has only 256^n contents, one of them
# right, so a wrong key gives it its right bytes (and a matching CRC) now
# and then: 1 run in 256 for a one-byte file.
no_files() { [ -z "$(find "$1" -type f -size +3c)" ]; }

check_no_leak() {
  local file
  for file in "$@"; do
    if leaks "$file"; then fail "the password appears in $file"; fi
  done
}

# case NAME TREE PACK-OPTIONS...: the archive glued to the module under
# test, as `cat module archive > setup` does; the packer may be another
# tree's (OSTREL_ARCHIVE_PACK: the sanitizer tree's runs, which check its
# module, take the native packer, many times quicker at packing and keying).
ARCHIVE_PACK=${OSTREL_ARCHIVE_PACK:-$PACK}
run_case() {
  local name=$1 tree=$2; shift 2
  local dir="$SCRATCH/$name" setup="$SCRATCH/$name/setup" archive="$SCRATCH/$name/archive.kiv"
  mkdir -p "$dir"
  (cd "$tree" && "$ARCHIVE_PACK" create -o "$archive" --password-file "$SCRATCH/password" "$@" -- *) \
    >"$dir/pack.out" 2>&1 || fail "$name: ostrel-pack create ($(cat "$dir/pack.out"))"
  cat "$SFX" "$archive" > "$setup"
  chmod +x "$setup"
  local headers=0
  case " $* " in *" --encrypt-headers "*) headers=1 ;; esac

  "$ARCHIVE_PACK" test --password-file "$SCRATCH/password" "$archive" >"$dir/test.out" 2>&1 \
    || fail "$name: ostrel-pack test ($(cat "$dir/test.out"))"
  "$ARCHIVE_PACK" list --password-file "$SCRATCH/password" "$archive" >"$dir/list.out" 2>&1 \
    || fail "$name: ostrel-pack list ($(cat "$dir/list.out"))"
  grep -q '\*  *plain.txt$' "$dir/list.out" || fail "$name: list shows no encrypted plain.txt"

  local code
  code=$(run_installer "$dir/right" "$setup" "$SCRATCH/password")
  [ "$code" -eq 0 ] || fail "$name: right password: exit code $code ($(cat "$dir/right/stderr"))"
  python3 "$TREE_TOOL" compare "$tree" "$dir/right/dest" || fail "$name: extracted tree differs"

  code=$(run_installer "$dir/wrong" "$setup" "$SCRATCH/wrong")
  [ "$code" -eq 3 ] || fail "$name: wrong password: exit code $code, expected 3"
  if [ "$headers" = 1 ]; then
    # A wrong key turns the first header into noise: mostly its CRC fails,
    # but now and then (by the salt, which is random) the noise does not
    # even parse as a header. Both are the reader's answer to it.
    grep -Eq "^CRC failed in the encrypted file .*setup \(wrong password \?\)$|^The file \"\?\?\?\" header is corrupt$" \
      "$dir/wrong/stderr" || fail "$name: wrong password: no message naming the archive ($(cat "$dir/wrong/stderr"))"
  else
    grep -Fxq "CRC failed in the encrypted file plain.txt (wrong password ?)" "$dir/wrong/stderr" \
      || fail "$name: wrong password: no message for plain.txt ($(cat "$dir/wrong/stderr"))"
  fi
  no_files "$dir/wrong/dest" || fail "$name: wrong password left files: $(find "$dir/wrong/dest" -type f -size +3c)"

  code=$(run_installer "$dir/cancel" "$setup" /dev/null)
  [ "$code" -eq 255 ] || fail "$name: cancelled question: exit code $code, expected 255"
  no_files "$dir/cancel/dest" || fail "$name: cancelled question left files"

  check_no_leak "$setup" "$dir"/*.out "$dir"/*/stdout "$dir"/*/stderr
  rm -rf "$dir/right" "$dir/wrong" "$dir/cancel"
}

# tool_checks: ostrel-pack itself: a wrong password fails the test with the
# module's exit code, and without --password-file encrypted headers are a
# cancelled question; options that cannot work are refused before anything
# is written.
tool_checks() {
  local archive="$SCRATCH/headers.kiv"
  (cd "$SCRATCH/tree" && "$PACK" create -o "$archive" --password-file "$SCRATCH/password" --method store \
     --encrypt-headers --crypt-version 29 -- *) >/dev/null || fail "ostrel-pack create"
  expect_exit 3 "$PACK" test --password-file "$SCRATCH/wrong" "$archive" >/dev/null 2>&1
  expect_exit 255 "$PACK" list "$archive" 2>/dev/null
  expect_exit 7 "$PACK" create -o "$SCRATCH/refused" --encrypt-headers "$SCRATCH/password" 2>/dev/null
  printf '\n' > "$SCRATCH/empty-password"
  expect_exit 6 "$PACK" create -o "$SCRATCH/refused" --password-file "$SCRATCH/empty-password" "$SCRATCH/password" \
    2>/dev/null
  [ ! -e "$SCRATCH/refused" ] || fail "a refused create left an archive"
}

case ${1:?the case: stored, stored-headers-29, packed-29, packed-headers, solid, solid-headers-29 or tool} in
  stored) run_case stored "$SCRATCH/tree" --method store ;;
  stored-headers-29) run_case stored-headers-29 "$SCRATCH/tree" --method store --encrypt-headers --crypt-version 29 ;;
  packed-29) run_case packed-29 "$SCRATCH/text-tree" --method normal --crypt-version 29 ;;
  packed-headers) run_case packed-headers "$SCRATCH/text-tree" --method normal --encrypt-headers ;;
  solid) run_case solid "$SCRATCH/text-tree" --method normal --solid ;;
  solid-headers-29) run_case solid-headers-29 "$SCRATCH/text-tree" --method normal --solid --encrypt-headers --crypt-version 29 ;;
  tool) tool_checks ;;
  *) fail "unknown case $1" ;;
esac
echo "ok"
