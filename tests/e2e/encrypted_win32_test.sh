#!/usr/bin/env bash
# Encrypted installers for the Windows module under Wine, its password
# dialog (GETPASSWORD1) answered by the UI driver: a stored archive keyed as
# version 29 with a long password and a solid packed one with encrypted
# headers (version 36) extract exactly with the right password; a wrong one
# fails with exit code 3 and leaves no file behind (see no_files for the
# smallest ones); Cancel ends with 255, for an entry's question and for the
# headers' alike; the password is in no output and nowhere in the installer.
#
# The installer runs in the background with a bounded time; the driver,
# under the same prefix, waits (bounded) for each dialog of that installer
# and presses its button; whatever is still running after that is ended
# by its process id. A run with error lines ends, as the start dialog's
# does, with the summary box and "Close", which the driver presses too.
source "$(dirname "$0")/lib.sh"

need_wine ui_driver.exe
DRIVER="$OSTREL_WIN32_BUILD/tests/ui_driver.exe"
# The dialog needs a display.
with_display "$0" "$@"

# Long enough (over 28 characters) for version 29's in-place hashing to
# give other keys than version 36; plain ASCII, as the driver types it.
PASSWORD='Correct horse battery staple, twice over'
printf '%s\n' "$PASSWORD" > "$SCRATCH/password"

python3 "$TREE_TOOL" make "$SCRATCH/tree"
# The packed case's tree: the big random file as text instead (the encoder
# is slow on noise), with its time kept.
cp -a "$SCRATCH/tree" "$SCRATCH/text-tree"
python3 "$TREE_TOOL" text "$SCRATCH/text-tree/big.bin" 11 --crlf


# Only files of 4 bytes and more count. An empty file has nothing to
# decrypt; and a file of n < 4 bytes has only 256^n contents, one of them
# right, so a wrong key gives it its right bytes (and a matching CRC) now
# and then: 1 run in 256 for a one-byte file.
no_files() { [ -z "$(find "$1" -type f -size +3c)" ]; }

check_no_leak() {
  local file
  for file in "$@"; do
    if grep -aqF -- "$PASSWORD" "$file"; then fail "the password appears in $file"; fi
  done
  python3 - "$PASSWORD" "$@" <<'EOF' || fail "the password appears as UTF-16"
import sys
secret = sys.argv[1].encode("utf-16-le")
sys.exit(1 if any(secret in open(name, "rb").read() for name in sys.argv[2:]) else 0)
EOF
}

# installer NAME TREE PACK-OPTIONS...: $SCRATCH/NAME.exe
installer() {
  local name=$1 tree=$2; shift 2
  (cd "$tree" && "$PACK" create -o "$SCRATCH/$name.exe" --sfx="$SFX_WIN32" --password-file "$SCRATCH/password" "$@" \
     -- *) >/dev/null 2>&1 || fail "$name: ostrel-pack create"
}

# The steps of the dialogs: the password question answered or cancelled;
# the end-of-run summary and the start dialog's "Close".
right=(--title "Enter password" --text "101=$PASSWORD" --press 1)
wrong=(--title "Enter password" --text "101=not the password" --press 1)
cancel=(--title "Enter password" --press 2)
close=(--title "Error" --press 1 --title "Ostrel self-extracting archive" --press 1)

installer stored "$SCRATCH/tree" --method store --crypt-version 29
installer solid-headers "$SCRATCH/text-tree" --method normal --solid --encrypt-headers

for name in stored solid-headers; do
  tree="$SCRATCH/tree"
  [ "$name" = stored ] || tree="$SCRATCH/text-tree"
  wine_answer "$SCRATCH/$name-right" "$SCRATCH/$name.exe" "${right[@]}"
  [ "$DRIVER_CODE" -eq 0 ] || fail "$name: no password dialog ($(cat "$SCRATCH/$name-right/driver.log"))"
  [ "$CODE" -eq 0 ] || fail "$name: right password: exit code $CODE"
  # Windows keeps no Unix modes; bytes, names and times must match.
  chmod -R u+w "$SCRATCH/$name-right/dest"
  python3 "$TREE_TOOL" compare "$tree" "$SCRATCH/$name-right/dest" --no-modes || fail "$name: extracted tree differs"
done

wine_answer "$SCRATCH/wrong" "$SCRATCH/stored.exe" "${wrong[@]}" "${close[@]}"
[ "$DRIVER_CODE" -eq 0 ] || fail "wrong password: $(cat "$SCRATCH/wrong/driver.log")"
[ "$CODE" -eq 3 ] || fail "wrong password: exit code $CODE, expected 3"
no_files "$SCRATCH/wrong/dest" || fail "wrong password left files: $(find "$SCRATCH/wrong/dest" -type f -size +3c)"

# An entry's question cancelled logs "Wrong password for ..." (so the
# summary follows); the headers' question ends the process at once.
check_cancel() {
  local name=$1; shift
  wine_answer "$SCRATCH/$name-cancel" "$SCRATCH/$name.exe" "$@"
  [ "$DRIVER_CODE" -eq 0 ] || fail "$name: cancel: $(cat "$SCRATCH/$name-cancel/driver.log")"
  [ "$CODE" -eq 255 ] || fail "$name: cancel: exit code $CODE, expected 255"
  no_files "$SCRATCH/$name-cancel/dest" || fail "$name: cancel left files"
}
check_cancel stored "${cancel[@]}" "${close[@]}"
check_cancel solid-headers "${cancel[@]}"

check_no_leak "$SCRATCH"/*.exe "$SCRATCH"/*/wine.log "$SCRATCH"/*/driver.log
echo "ok"
