#!/usr/bin/env bash
# The Linux module's installer flow, its questions answered through standard
# input: the default text and destination of a module without a script;
# Title, Text and Path; a typed destination; Silent 1 and 2 and "-s" over
# Silent=0; Cancel and the end of input; a CRC error (exit 3, summary, no
# Setup); Delete before extraction; Setup with the module's arguments;
# TempMode answered No and Yes; a licence declined and accepted; SavePath
# between two runs; a destination that cannot be created.
source "$(dirname "$0")/lib.sh"

# Nothing of the runs may land in the user's folders: remembered folders
# and temporary folders live in the scratch folder.
export XDG_CONFIG_HOME="$SCRATCH/config" TMPDIR="$SCRATCH/tmp"
mkdir -p "$TMPDIR"

mkdir -p "$SCRATCH/payload/docs"
echo "first file" > "$SCRATCH/payload/a.txt"
echo "CORRUPTME-$(head -c 3000 /dev/zero | tr '\0' 'x')" > "$SCRATCH/payload/docs/b.txt"
# A setup program that records where it ran and with what arguments.
cat > "$SCRATCH/payload/record.sh" <<'EOF'
#!/bin/sh
{ pwd; printf '%s\n' "$@"; } > "$RECORD.tmp" && mv "$RECORD.tmp" "$RECORD"
EOF
chmod +x "$SCRATCH/payload/record.sh"

# installer NAME SCRIPT-TEXT [PACK-OPTIONS...]: packs the payload with the script into
# $SCRATCH/NAME (no script when SCRIPT-TEXT is empty).
installer() {
  local name=$1 script=$2
  shift 2
  local options=(--sfx="$SFX" --method store "$@")
  if [ -n "$script" ]; then
    printf '%s\n' "$script" > "$SCRATCH/$name.script"
    options+=(--script "$SCRATCH/$name.script")
  fi
  "$PACK" create -o "$SCRATCH/$name" "${options[@]}" -C "$SCRATCH/payload" -- a.txt docs record.sh >/dev/null \
    || fail "$name: ostrel-pack create"
}

# run NAME INPUT ARGS...: runs installer NAME in the fresh folder
# $SCRATCH/NAME.run with INPUT as its standard input and no controlling
# terminal (so its questions read standard input); CODE, OUT and ERR are
# its exit code and the files of its two outputs.
run() {
  local name=$1 input=$2; shift 2
  local dir="$SCRATCH/$name.run"
  mkdir -p "$dir"
  OUT="$SCRATCH/$name.out" ERR="$SCRATCH/$name.err" CODE=0
  (cd "$dir" && printf '%b' "$input" | timeout 60 setsid -w "$SCRATCH/$name" "$@" >"$OUT" 2>"$ERR") || CODE=$?
  RUN_DIR=$dir
}

expect_code() { [ "$CODE" -eq "$1" ] || fail "$2: exit code $CODE, expected $1 (stderr: $(cat "$ERR"))"; }
expect_installed() { cmp -s "$SCRATCH/payload/a.txt" "$1/a.txt" && cmp -s "$SCRATCH/payload/docs/b.txt" "$1/docs/b.txt" \
  || fail "$2: not installed in $1"; }
expect_empty() { [ -z "$(ls -A "$1" 2>/dev/null)" ] || fail "$2: $1 is not empty: $(ls -A "$1")"; }
# wait_for FILE: a setup program that is not waited for may finish after
# the installer.
wait_for() { for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done; fail "no $1"; }

# A module without a script: the default text as plain text, the current
# folder as destination, Install on two empty answers.
installer plain ""
run plain '\n\n'
expect_code 0 plain
grep -q "^Ostrel self-extracting archive" "$OUT" || fail "plain: caption"
grep -q "Answer Install (or press Enter) to start extraction." "$OUT" || fail "plain: default text"
! grep -q "<" "$OUT" || fail "plain: tags in the text"
grep -qF "Destination folder [$RUN_DIR]" "$ERR" || fail "plain: default destination"
grep -q "^Extracting docs/b.txt" "$OUT" || fail "plain: progress lines"
expect_installed "$RUN_DIR" plain

# Title, Text (HTML made plain) and Path; the destination shown is Path's.
installer texts "Title=Texts example
Text
{
<b>Welcome</b> to the<br>example
}
Text=Second line
Path=$SCRATCH/texts-dest"
run texts '\n\n'
expect_code 0 texts
grep -q "^Texts example" "$OUT" || fail "texts: title"
grep -q "^Welcome to the" "$OUT" && grep -q "^example" "$OUT" && grep -q "Second line" "$OUT" \
  || fail "texts: text ($(cat "$OUT"))"
grep -qF "Destination folder [$SCRATCH/texts-dest]" "$ERR" || fail "texts: destination"
expect_installed "$SCRATCH/texts-dest" texts
expect_empty "$RUN_DIR" texts

# A typed destination, made with its missing parents.
cp "$SCRATCH/plain" "$SCRATCH/typed"
run typed "$SCRATCH/typed-dest/deep\ninstall\n"
expect_code 0 typed
expect_installed "$SCRATCH/typed-dest/deep" typed

# Silent=1: not a line on standard output, nothing asked.
installer silent1 "Silent=1
Path=$SCRATCH/silent1-dest"
run silent1 ''
expect_code 0 silent1
[ ! -s "$OUT" ] || fail "silent1: printed $(cat "$OUT")"
expect_installed "$SCRATCH/silent1-dest" silent1

# Silent=2: nothing asked, but the progress lines are there.
installer silent2 "Silent=2
Path=$SCRATCH/silent2-dest"
run silent2 ''
expect_code 0 silent2
grep -q "^Extracting a.txt" "$OUT" || fail "silent2: progress lines"
expect_installed "$SCRATCH/silent2-dest" silent2

# "-s" on the command line outweighs Silent=0.
installer silent0 "Silent=0
Path=$SCRATCH/silent0-dest"
run silent0 '' -s
expect_code 0 silent0
[ ! -s "$OUT" ] || fail "silent0 -s: printed $(cat "$OUT")"
expect_installed "$SCRATCH/silent0-dest" "silent0 -s"

# Cancel at the question, and the end of input at the destination.
installer cancel "Path=$SCRATCH/cancel-dest"
run cancel '\ncancel\n'
expect_code 255 cancel
expect_empty "$SCRATCH/cancel-dest" cancel
run cancel ''
expect_code 255 "cancel (end of input)"
expect_empty "$SCRATCH/cancel-dest" "cancel (end of input)"

# Ctrl-C at a question is Cancel. The question waits on a pipe that stays
# open, so only the signal can end it.
mkfifo "$SCRATCH/never"
exec 3<>"$SCRATCH/never"
mkdir -p "$SCRATCH/interrupt.run"
(cd "$SCRATCH/interrupt.run" && exec setsid "$SCRATCH/cancel" <&3 >/dev/null 2>"$SCRATCH/interrupt.err") &
pid=$!
wait_for_text() { for _ in $(seq 100); do grep -q "$1" "$2" 2>/dev/null && return 0; sleep 0.1; done; fail "no \"$1\" in $2"; }
wait_for_text "Destination folder" "$SCRATCH/interrupt.err"
kill -INT "$pid"
code=0
wait "$pid" || code=$?
exec 3>&-
[ "$code" -eq 255 ] || fail "interrupt: exit code $code"
expect_empty "$SCRATCH/cancel-dest" interrupt

# A CRC error: exit 3, the corrupt-files summary, Setup not run.
# (Without the integrity record, which would refuse the installer before
# the run: this is the run's own check.)
installer crc "Path=$SCRATCH/crc-dest
Setup=record.sh" --no-integrity-record
offset=$(grep -obUa "CORRUPTME" "$SCRATCH/crc" | head -1 | cut -d: -f1)
printf 'K' | dd of="$SCRATCH/crc" bs=1 seek="$offset" conv=notrunc status=none
RECORD="$SCRATCH/crc.record" run crc '\n\n'
expect_code 3 crc
grep -q "CRC failed in docs/b.txt" "$ERR" || fail "crc: error line"
grep -q "Some installation files are corrupt" "$ERR" || fail "crc: summary"
sleep 1
[ ! -e "$SCRATCH/crc.record" ] || fail "crc: Setup ran"

# Delete removes old entries of the destination before extraction.
mkdir -p "$SCRATCH/delete-dest/old"
touch "$SCRATCH/delete-dest/stale.log" "$SCRATCH/delete-dest/keep.dat" "$SCRATCH/delete-dest/old/x"
installer delete "Path=$SCRATCH/delete-dest
Delete=*.log
Delete=old
Silent=1"
run delete ''
expect_code 0 delete
[ ! -e "$SCRATCH/delete-dest/stale.log" ] && [ ! -e "$SCRATCH/delete-dest/old" ] || fail "delete: not deleted"
[ -e "$SCRATCH/delete-dest/keep.dat" ] || fail "delete: deleted too much"
expect_installed "$SCRATCH/delete-dest" delete

# Setup runs in the destination with its own and the module's arguments.
installer setup "Path=$SCRATCH/setup-dest
Setup=record.sh first
Silent=1"
RECORD="$SCRATCH/setup.record" run setup '' -x "two words"
expect_code 0 setup
wait_for "$SCRATCH/setup.record"
[ "$(cat "$SCRATCH/setup.record")" = "$(printf '%s\n' "$SCRATCH/setup-dest" first -x "two words")" ] \
  || fail "setup: recorded $(cat "$SCRATCH/setup.record")"

# TempMode: No extracts nothing; Yes extracts into KivSFX<n> under the
# temporary folder, waits for Setup there and removes the folder after it.
installer temp "TempMode=Run the example?@Temporary mode
Setup=record.sh"
RECORD="$SCRATCH/temp-no.record" run temp 'n\n' --log "$SCRATCH/temp-no.log"
expect_code 255 "temp no"
grep -q "TempMode: no (user)" "$SCRATCH/temp-no.log" || fail "temp no: answer not logged"
expect_empty "$TMPDIR" "temp no"
expect_empty "$RUN_DIR" "temp no"
grep -q "Run the example?" "$ERR" || fail "temp no: question"
RECORD="$SCRATCH/temp-yes.record" run temp 'y\n' --log "$SCRATCH/temp-yes.log"
expect_code 0 "temp yes"
grep -q "TempMode: yes (user)" "$SCRATCH/temp-yes.log" || fail "temp yes: answer not logged"
[ -e "$SCRATCH/temp-yes.record" ] || fail "temp yes: Setup not waited for"
[ "$(head -1 "$SCRATCH/temp-yes.record")" = "$TMPDIR/KivSFX0" ] || fail "temp yes: ran in $(head -1 "$SCRATCH/temp-yes.record")"
expect_empty "$TMPDIR" "temp yes: folder left"

# A licence: Decline ends the program with 255, Accept installs.
installer license "Path=$SCRATCH/license-dest
License=Terms of use
{
You accept <i>everything</i>.
}"
# Empty answers pick the default buttons: Accept, the folder shown, Install.
run license '\n\n\n' --log "$SCRATCH/license.log"
expect_code 0 "license accept"
grep -q "License: accept (user)" "$SCRATCH/license.log" || fail "license accept: answer not logged"
grep -q "^Terms of use" "$OUT" && grep -q "You accept everything." "$OUT" || fail "license: text"
expect_installed "$SCRATCH/license-dest" "license accept"
rm -rf "$SCRATCH/license-dest"
run license 'decline\n' --log "$SCRATCH/license.log"
expect_code 255 "license decline"
grep -q "License: decline (user)" "$SCRATCH/license.log" || fail "license decline: answer not logged"
[ ! -e "$SCRATCH/license-dest" ] || fail "license decline: installed"

# SavePath: the folder used is remembered for the same Path.
installer savepath "Path=$SCRATCH/saved-first
SavePath"
run savepath "$SCRATCH/saved-other\n\n"
expect_code 0 "savepath 1"
expect_installed "$SCRATCH/saved-other" "savepath 1"
rm -rf "$SCRATCH/saved-other"
run savepath '\n\n'
expect_code 0 "savepath 2"
grep -qF "Destination folder [$SCRATCH/saved-other]" "$ERR" || fail "savepath 2: not remembered"
expect_installed "$SCRATCH/saved-other" "savepath 2"
[ ! -e "$SCRATCH/saved-first" ] || fail "savepath 2: used the script's folder"

# A destination that cannot be created.
installer denied "Path=/proc/ostrel-denied/app"
run denied '\n\n'
expect_code 1 denied
grep -q "folder is not accessible" "$ERR" || fail "denied: message"

echo "ok"
