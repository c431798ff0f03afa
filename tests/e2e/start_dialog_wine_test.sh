#!/usr/bin/env bash
# The Windows module's start dialog under Wine, on a display of its own,
# driven by tests/win32/start_dialog_driver.cpp: a module without a script
# (default text, current folder, Install); Browse; Title, Text and Path;
# Silent=1 (no window ever) and Silent=2 (destination locked, starts at
# once); "/s" over Silent=0; Cancel while waiting and during a run; a CRC
# error (the dialog stays with "Close", highlighted lines, the corrupt-files
# summary, exit 3, no Setup); Delete before extraction; Setup with the
# module's arguments; TempMode answered No and Yes; a licence declined;
# SavePath between two runs; a destination that cannot be created. Every
# wait is bounded and every run is ended by the driver that started it. A
# screenshot of the dialog in each state is kept under the build tree.
source "$(dirname "$0")/lib.sh"

need_wine start_dialog_driver.exe
DRIVER="$OSTREL_WIN32_BUILD/tests/start_dialog_driver.exe"
with_display "$0" "$@"
shots_folder start_dialog_shots
export WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export OSTREL_UI_TIMEOUT=60
CAPTION="Ostrel self-extracting archive"


mkdir -p "$SCRATCH/payload/docs"
echo "first file" > "$SCRATCH/payload/a.txt"
echo "CORRUPTME-$(head -c 3000 /dev/zero | tr '\0' 'x')" > "$SCRATCH/payload/docs/b.txt"
cp "$DRIVER" "$SCRATCH/recorder.exe"  # the setup program of the scenarios
RECORDER=$(winpath "$SCRATCH/recorder.exe")

# installer NAME SCRIPT-TEXT [PACK-OPTIONS...]: packs the payload with the script (none when
# empty) into $SCRATCH/NAME.exe.
installer() {
  local name=$1 script=$2
  shift 2
  local options=(--sfx="$SFX_WIN32" --method store "$@")
  if [ -n "$script" ]; then
    printf '%s\n' "$script" > "$SCRATCH/$name.script"
    options+=(--script "$SCRATCH/$name.script")
  fi
  "$PACK" create -o "$SCRATCH/$name.exe" "${options[@]}" -C "$SCRATCH/payload" -- a.txt docs >/dev/null \
    || fail "$name: ostrel-pack create"
}

# drive NAME STEPS: runs the driver with STEPS (one per line) in the fresh
# folder $SCRATCH/NAME.run; "start" steps name the installer by itself.
drive() {
  local name=$1 steps=$2
  local dir="$SCRATCH/$name.run"
  mkdir -p "$dir" "$SHOTS/$name"
  printf '%s\n' "$steps" > "$SCRATCH/$name.steps"
  local code=0
  (cd "$dir" && OSTREL_UI_SHOTS=$(winpath "$SHOTS/$name") \
     timeout --kill-after=10 300 wine "$DRIVER" "$(winpath "$SCRATCH/$name.steps")") \
    >"$SCRATCH/$name.log" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "$name: $(grep start_dialog_driver "$SCRATCH/$name.log" || cat "$SCRATCH/$name.log")"
  RUN_DIR=$dir
}

expect_installed() { cmp -s "$SCRATCH/payload/a.txt" "$1/a.txt" && cmp -s "$SCRATCH/payload/docs/b.txt" "$1/docs/b.txt" \
  || fail "$2: not installed in $1"; }
expect_empty() { [ -z "$(ls -A "$1" 2>/dev/null)" ] || fail "$2: $1 is not empty: $(ls -A "$1")"; }
wait_for() { for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.1; done; fail "no $1"; }

# A module without a script.
installer plain ""
dir="$SCRATCH/plain.run"
drive plain "start $(winpath "$SCRATCH/plain.exe")
dialog $CAPTION
shot waiting
contains 103 Press Install button to start extraction.
text 101 $(winpath "$dir")
text 1 Install
enabled 101 1
enabled 102 1
press 1
exit 0"
expect_installed "$dir" plain

# Browse: a cancelled folder browser leaves the field alone, a chosen
# folder (the desktop, where the browser opens) replaces it.
drive browse "start $(winpath "$SCRATCH/plain.exe")
dialog $CAPTION
press 102
dialog Browse for Folder
shot browser
any-text Select destination folder
press 2
dialog $CAPTION
text 101 $(winpath "$SCRATCH/browse.run")
press 102
dialog Browse for Folder
press 1
dialog $CAPTION
contains 101 Desktop
press 2
exit 255"
expect_empty "$RUN_DIR" browse

# Title, Text and Path.
installer texts "Title=Texts example
Text
{
<b>Welcome</b> to the example
}
Path=$(winpath "$SCRATCH/texts-dest")"
drive texts "start $(winpath "$SCRATCH/texts.exe")
dialog Texts example
shot waiting
contains 103 Welcome to the example
text 101 $(winpath "$SCRATCH/texts-dest")
press 1
exit 0"
expect_installed "$SCRATCH/texts-dest" texts
expect_empty "$RUN_DIR" texts

# Silent=1: no window is ever visible.
installer silent1 "Silent=1
Path=$(winpath "$SCRATCH/silent1-dest")"
drive silent1 "start $(winpath "$SCRATCH/silent1.exe")
no-window
exit 0"
expect_installed "$SCRATCH/silent1-dest" silent1

# "/s" on the command line outweighs Silent=0.
installer silent0 "Silent=0
Path=$(winpath "$SCRATCH/silent0-dest")"
drive silent0 "start $(winpath "$SCRATCH/silent0.exe") /s
no-window
exit 0"
expect_installed "$SCRATCH/silent0-dest" "silent0 /s"

# Cancel while waiting.
installer cancel "Path=$(winpath "$SCRATCH/cancel-dest")"
drive cancel "start $(winpath "$SCRATCH/cancel.exe")
dialog $CAPTION
press 2
exit 255"
expect_empty "$SCRATCH/cancel-dest" cancel

# Cancel right after Install: the run stops at its first file, the dialog
# ends, and Setup does not run. (Both presses are queued before the run
# starts, so the run's first look at the message queue finds the Cancel.)
installer cancel-run "Path=$(winpath "$SCRATCH/cancel-run-dest")
Setup=$RECORDER --record $(winpath "$SCRATCH/cancel-run.record")"
drive cancel-run "start $(winpath "$SCRATCH/cancel-run.exe")
dialog $CAPTION
press 1
press 2
exit 255"
[ ! -e "$SCRATCH/cancel-run-dest/docs/b.txt" ] || fail "cancel-run: the run went on"
sleep 1
[ ! -e "$SCRATCH/cancel-run.record" ] || fail "cancel-run: Setup ran"

# A CRC error: the dialog stays open with "Close", the summary box and the
# highlighted line; Setup does not run.
# (Without the integrity record, which would refuse the installer before
# the run: this is the run's own check.)
installer crc "Path=$(winpath "$SCRATCH/crc-dest")
Setup=$RECORDER --record $(winpath "$SCRATCH/crc.record")" --no-integrity-record
offset=$(grep -obUa "CORRUPTME" "$SCRATCH/crc.exe" | head -1 | cut -d: -f1)
printf 'K' | dd of="$SCRATCH/crc.exe" bs=1 seek="$offset" conv=notrunc status=none
drive crc "start $(winpath "$SCRATCH/crc.exe")
dialog $CAPTION
press 1
dialog Error
shot summary
any-text Some installation files are corrupt.
press 1
dialog $CAPTION
shot finished
text 1 Close
enabled 1 1
contains 103 CRC failed in docs\\b.txt
contains 103 Extracting a.txt
color 103 A00000
progress 104 50
press 1
exit 3"
sleep 1
[ ! -e "$SCRATCH/crc.record" ] || fail "crc: Setup ran"

# Silent=2: the run starts by itself with the destination locked; a CRC
# error keeps the dialog open, so that its state can be seen.
installer silent2 "Silent=2
Path=$(winpath "$SCRATCH/silent2-dest")" --no-integrity-record
offset=$(grep -obUa "CORRUPTME" "$SCRATCH/silent2.exe" | head -1 | cut -d: -f1)
printf 'K' | dd of="$SCRATCH/silent2.exe" bs=1 seek="$offset" conv=notrunc status=none
drive silent2 "start $(winpath "$SCRATCH/silent2.exe")
dialog Error
press 1
dialog $CAPTION
shot finished
enabled 101 0
text 1 Close
press 1
exit 3"
cmp -s "$SCRATCH/payload/a.txt" "$SCRATCH/silent2-dest/a.txt" || fail "silent2: a.txt"

# Delete removes old entries of the destination before extraction.
mkdir -p "$SCRATCH/delete-dest/old"
touch "$SCRATCH/delete-dest/stale.log" "$SCRATCH/delete-dest/keep.dat" "$SCRATCH/delete-dest/old/x"
installer delete "Path=$(winpath "$SCRATCH/delete-dest")
Delete=*.log
Delete=old"
drive delete "start $(winpath "$SCRATCH/delete.exe")
dialog $CAPTION
press 1
exit 0"
[ ! -e "$SCRATCH/delete-dest/stale.log" ] && [ ! -e "$SCRATCH/delete-dest/old" ] || fail "delete: not deleted"
[ -e "$SCRATCH/delete-dest/keep.dat" ] || fail "delete: deleted too much"
expect_installed "$SCRATCH/delete-dest" delete

# Setup runs in the destination with its own and the module's arguments.
installer setup "Path=$(winpath "$SCRATCH/setup-dest")
Setup=$RECORDER --record $(winpath "$SCRATCH/setup.record") first"
drive setup "start $(winpath "$SCRATCH/setup.exe") -x /y
dialog $CAPTION
press 1
exit 0"
wait_for "$SCRATCH/setup.record"
[ "$(tr -d '\r' < "$SCRATCH/setup.record")" = "$(printf '%s\n' "$(winpath "$SCRATCH/setup-dest")" first -x /y)" ] \
  || fail "setup: recorded $(cat "$SCRATCH/setup.record")"

# TempMode: No cancels before anything is extracted; Yes extracts into a
# KivSFX folder, waits for Setup there and deletes the folder afterwards.
installer temp "TempMode=Run the example?@Temporary mode
Setup=$RECORDER --record $(winpath "$SCRATCH/temp.record")"
drive temp-no "start $(winpath "$SCRATCH/temp.exe") /LOG=$(winpath "$SCRATCH/temp-no.run-log")
dialog Temporary mode
shot question
any-text Run the example?
press 7
exit 255"
[ ! -e "$SCRATCH/temp.record" ] || fail "temp no: Setup ran"
grep -q "TempMode: no (user)" "$SCRATCH/temp-no.run-log" || fail "temp no: answer not logged"
drive temp-yes "start $(winpath "$SCRATCH/temp.exe") /LOG=$(winpath "$SCRATCH/temp-yes.run-log")
dialog Temporary mode
press 6
exit 0"
[ -e "$SCRATCH/temp.record" ] || fail "temp yes: Setup not waited for"
grep -q "TempMode: yes (user)" "$SCRATCH/temp-yes.run-log" || fail "temp yes: answer not logged"
temp_folder=$(head -1 "$SCRATCH/temp.record" | tr -d '\r')
[[ $temp_folder == *\\KivSFX[0-9]* ]] || fail "temp yes: Setup ran in $temp_folder"
[ ! -e "$(winepath -u "$temp_folder" 2>/dev/null)" ] || fail "temp yes: $temp_folder left behind"

# A licence that is declined.
installer license "Path=$(winpath "$SCRATCH/license-dest")
License=Terms of use
{
You accept <i>everything</i>.
}"
drive license "start $(winpath "$SCRATCH/license.exe") /LOG=$(winpath "$SCRATCH/license.run-log")
dialog Terms of use
shot license
contains 101 You accept everything.
text 1 Accept
press 2
exit 255"
[ ! -e "$SCRATCH/license-dest" ] || fail "license: installed after Decline"
grep -q "License: decline (user)" "$SCRATCH/license.run-log" || fail "license: answer not logged"
drive license-accept "start $(winpath "$SCRATCH/license.exe") /LOG=$(winpath "$SCRATCH/license-accept.run-log")
dialog Terms of use
press 1
dialog $CAPTION
press 1
exit 0"
expect_installed "$SCRATCH/license-dest" "license accept"
grep -q "License: accept (user)" "$SCRATCH/license-accept.run-log" || fail "license accept: answer not logged"

# SavePath: the folder used is remembered for the same Path.
installer savepath "Path=$(winpath "$SCRATCH/saved-first")
SavePath"
drive savepath-1 "start $(winpath "$SCRATCH/savepath.exe")
dialog $CAPTION
text 101 $(winpath "$SCRATCH/saved-first")
set 101 $(winpath "$SCRATCH/saved-other")
press 1
exit 0"
expect_installed "$SCRATCH/saved-other" "savepath 1"
rm -rf "$SCRATCH/saved-other"
drive savepath-2 "start $(winpath "$SCRATCH/savepath.exe")
dialog $CAPTION
shot remembered
text 101 $(winpath "$SCRATCH/saved-other")
press 1
exit 0"
expect_installed "$SCRATCH/saved-other" "savepath 2"
[ ! -e "$SCRATCH/saved-first" ] || fail "savepath 2: used the script's folder"

# A destination that cannot be created.
installer denied "Path=Q:\\ostrel-denied\\app"
drive denied "start $(winpath "$SCRATCH/denied.exe")
dialog $CAPTION
press 1
dialog Error
shot denied
any-text folder is not accessible
press 1
exit 1"

# The shots are written uncompressed; keep them small.
python3 - "$SHOTS" <<'EOF'
import pathlib, struct, sys, zlib
for path in pathlib.Path(sys.argv[1]).rglob("*.png"):
    data = path.read_bytes()
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.append((kind, data[at + 8:at + 8 + length]))
        at += 12 + length
    pixels = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = next(body for kind, body in chunks if kind == b"IHDR")
    path.write_bytes(data[:8] + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))
EOF
echo "ok (screenshots in $SHOTS)"
