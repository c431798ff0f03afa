#!/usr/bin/env bash
# The Windows module's next-volume question under Wine, answered by the UI
# driver: a split installer whose last volume was moved elsewhere shows
# ASKNEXTVOL with the volume's name; Browse opens the open-file dialog,
# the file chosen there comes back into the name field, and OK goes on
# with it: every file comes back exact. Cancel ends with "The required
# volume is absent", exit code 3 for the file that lost its part, and that
# file is not left behind. Screenshots of both are kept under the build tree.
source "$(dirname "$0")/lib.sh"

need_wine ui_driver.exe
DRIVER="$OSTREL_WIN32_BUILD/tests/ui_driver.exe"
# The dialogs need a display.
with_display "$0" "$@"
shots_folder volumes_win32_shots

mkdir -p "$SCRATCH/payload"
python3 "$TREE_TOOL" random "$SCRATCH/payload/big.bin" 200000 5
echo "after the split file" > "$SCRATCH/payload/z.txt"
# The installer's own name: the driver finds the dialogs by it.
"$PACK" create -o "$SCRATCH/nextvol.exe" --sfx="$SFX_WIN32" --method store --volume-size 64k \
  -C "$SCRATCH/payload" -- big.bin z.txt >"$SCRATCH/pack.out" || fail "ostrel-pack create"
SETUP="$SCRATCH/nextvol.part1.exe"
LAST="$SCRATCH/nextvol.part4.kiv"
[ -f "$SETUP" ] && [ -f "$LAST" ] && [ ! -e "$SCRATCH/nextvol.part5.kiv" ] || fail "volumes: $(cat "$SCRATCH/pack.out")"
mkdir -p "$SCRATCH/elsewhere"
mv "$LAST" "$SCRATCH/elsewhere/"
MOVED="$SCRATCH/elsewhere/nextvol.part4.kiv"

START="Ostrel self-extracting archive"
ASK="Next volume is required"
# Not silent: silent mode asks nothing. Install leaves the start dialog
# open while the run goes on.
export WINE_ANSWER_SWITCHES=""
run="$SCRATCH/run"

# Browse, the file chosen in the open-file dialog, OK.
wine_answer "$run" "$SETUP" --title "$START" --click 1 \
  --title "$ASK" --expect "101=nextvol.part4.kiv" --shot "$(winpath "$SHOTS/asknextvol.png")" --click 102 \
  --title "Next volume" --shot "$(winpath "$SHOTS/browse.png")" --text "1148=$(winpath "$MOVED")" --press 1 \
  --title "$ASK" --expect "101=$(winpath "$MOVED")" --shot "$(winpath "$SHOTS/asknextvol_browsed.png")" --press 1
[ "$DRIVER_CODE" -eq 0 ] || fail "browse: $(cat "$run/driver.log")"
[ "$CODE" -eq 0 ] || fail "browse: exit code $CODE"
cmp -s "$SCRATCH/payload/big.bin" "$run/dest/big.bin" && cmp -s "$SCRATCH/payload/z.txt" "$run/dest/z.txt" \
  || fail "browse: the files differ"

# Cancel: the split file goes; the corrupt-files summary is shown, and the
# start dialog stays with its lines until Close.
rm -rf "$run"
wine_answer "$run" "$SETUP" --title "$START" --click 1 \
  --title "$ASK" --shot "$(winpath "$SHOTS/asknextvol_cancel.png")" --press 2 \
  --title Error --shot "$(winpath "$SHOTS/cancelled_summary.png")" --press 1 --title "$START" --press 1
[ "$DRIVER_CODE" -eq 0 ] || fail "cancel: $(cat "$run/driver.log")"
[ "$CODE" -eq 3 ] || fail "cancel: exit code $CODE"
[ ! -e "$run/dest/big.bin" ] || fail "cancel: big.bin left behind"
echo "volumes under Wine: all cases passed"
