#!/usr/bin/env bash
# Interruptions of the Windows module under Wine: the start dialog closed
# during the run, and the end of the session (WM_ENDSESSION), end the run
# as a fatal error does: the unfinished output is deleted, so is the
# temporary folder, and the exit code is 255, with no "Close" to wait for.
# The moment is made certain by a split installer whose second volume is
# missing: its first file stands open and unfinished while the next-volume
# question waits. The UI driver (tests/win32/ui_driver.cpp) presses
# Install, waits for the question, and then closes the start dialog or
# sends it the end of the session, taking its screenshot at that moment.
# Each interruption runs into a destination and in temporary mode.
# (The Windows module is a program without a console: Ctrl+C and
# Ctrl+Break cannot reach it.)
source "$(dirname "$0")/lib.sh"

DRIVER="${OSTREL_WIN32_BUILD:+$OSTREL_WIN32_BUILD/tests/ui_driver.exe}"
if ! have_win32 || [ ! -f "$DRIVER" ] || [ -z "${OSTREL_WINEPREFIX:-}" ]; then
  [ "${OSTREL_REQUIRE_WIN32:-0}" = 1 ] && fail "the Windows module, the UI driver or the Wine prefix is missing"
  echo "skipped: no Windows build or Wine prefix"
  exit 0
fi
with_display "$0" "$@"
SHOTS="$OSTREL_BUILD/tests/interrupt_win32_shots"
rm -rf "$SHOTS" && mkdir -p "$SHOTS"
# Where temporary mode makes its folder: the prefix's temporary folder.
WINE_TEMP="$OSTREL_WINEPREFIX/drive_c/users/$(id -un)/Temp"
START="Ostrel self-extracting archive"
ASK="Next volume is required"

mkdir -p "$SCRATCH/payload"
python3 "$TREE_TOOL" random "$SCRATCH/payload/big.bin" 200000 7
echo "after the split file" > "$SCRATCH/payload/z.txt"
# Temporary mode without its question runs at once and asks nothing; with
# Silent=0 it shows the start dialog and asks for the next volume.
printf 'TempMode\nSilent=0\n' > "$SCRATCH/temp.txt"
for where in dest temp; do
  script=()
  [ "$where" = dest ] || script=(--script "$SCRATCH/temp.txt")
  "$PACK" create -o "$SCRATCH/interrupt-$where.exe" --sfx="$SFX_WIN32" --method store --volume-size 64k \
    "${script[@]}" -C "$SCRATCH/payload" -- big.bin z.txt >"$SCRATCH/pack.out" || fail "ostrel-pack create"
  rm "$SCRATCH/interrupt-$where.part2.kiv" || fail "volumes: $(cat "$SCRATCH/pack.out")"
done

temp_folders() { (cd "$WINE_TEMP" 2>/dev/null && ls -d KivSFX* 2>/dev/null) || true; }

# drive BOX STEPS...: the UI driver on the running installer's dialogs.
drive() {
  local box=$1; shift
  (cd "$box" && WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
     timeout --kill-after=10 150 wine "$DRIVER" --image "$(basename "$SETUP")" --timeout 60 "$@") \
    >>"$box/driver.log" 2>&1 || fail "$row: the driver: $(cat "$box/driver.log")"
}

# interrupt HOW WHERE: HOW is close or endsession, WHERE dest or temp.
interrupt() {
  local how=$1 where=$2
  row="$how in $where"
  local box="$SCRATCH/$how-$where"
  SETUP="$SCRATCH/interrupt-$where.part1.exe"
  mkdir -p "$box/dest"
  local before
  before=$(temp_folders)
  (cd "$box/dest" && exec env WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
     timeout --kill-after=10 180 wine "$SETUP") >"$box/wine.log" 2>&1 &
  local installer=$!
  drive "$box" --title "$START" --click 1 --title "$ASK" --send nothing
  # The question waits; the first file is open and unfinished.
  local output="$box/dest/big.bin" folder=""
  if [ "$where" = temp ]; then
    folder=$(comm -13 <(echo "$before") <(temp_folders))
    [ -n "$folder" ] || fail "$row: no temporary folder while the question waits"
    output="$WINE_TEMP/$folder/big.bin"
  fi
  [ -f "$output" ] || fail "$row: no unfinished output while the question waits"
  drive "$box" --title "$START" --shot "$(winpath "$SHOTS/$how-$where.png")" --send "$how"
  local code=0
  wait "$installer" || code=$?
  [ "$code" -eq 255 ] || fail "$row: exit code $code, expected 255"
  [ ! -e "$output" ] || fail "$row: the unfinished output stayed"
  [ -z "$(ls -A "$box/dest")" ] || fail "$row: the destination holds $(ls -A "$box/dest")"
  [ -z "$folder" ] || [ ! -e "$WINE_TEMP/$folder" ] || fail "$row: the temporary folder $folder stayed"
  CASES=$((CASES + 1))
}

CASES=0
for how in close endsession; do
  for where in dest temp; do interrupt "$how" "$where"; done
done
echo "ok: $CASES cases"
