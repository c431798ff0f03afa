#!/usr/bin/env bash
# A script written in UTF-8 with accents, packed by ostrel-pack, shows its
# accents in the Windows module's start dialog: the caption and the text
# read "Café", not "CafÃ©". The dialog's screenshot is kept under the build
# tree.
source "$(dirname "$0")/lib.sh"

need_wine start_dialog_driver.exe
DRIVER="$OSTREL_WIN32_BUILD/tests/start_dialog_driver.exe"
with_display "$0" "$@"
shots_folder utf16_script_shots
export WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$SCRATCH/payload"
echo "menu" > "$SCRATCH/payload/menu.txt"
printf 'Title=Caf\xc3\xa9 setup\r\nText=Bienvenue au <b>Caf\xc3\xa9</b> \xe2\x80\x93 d\xc3\xa9j\xc3\xa0 vu\r\n' > "$SCRATCH/script"
"$PACK" create -o "$SCRATCH/cafe.exe" --sfx="$SFX_WIN32" --strict --script "$SCRATCH/script" \
  -C "$SCRATCH/payload" -- menu.txt >/dev/null || fail "ostrel-pack create"

# The driver compares the dialog's 8-bit texts, in the code page of the
# Wine prefix (1252, where the dash is 0x96).
mkdir "$SCRATCH/run"
printf 'start %s\ndialog Caf\xe9 setup\nshot start\ncontains 103 Bienvenue au Caf\xe9\ncontains 103 \x96 d\xe9j\xe0 vu\npress 2\nexit 255\n' \
  "$(winpath "$SCRATCH/cafe.exe")" > "$SCRATCH/steps"
code=0
(cd "$SCRATCH/run" && OSTREL_UI_SHOTS=$(winpath "$SHOTS") OSTREL_UI_TIMEOUT=60 \
   timeout --kill-after=10 300 wine "$DRIVER" "$(winpath "$SCRATCH/steps")") >"$SCRATCH/driver.log" 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "the start dialog: $(cat "$SCRATCH/driver.log")"
[ -z "$(ls -A "$SCRATCH/run")" ] || fail "a cancelled start wrote files"
echo "ok (screenshot in $SHOTS)"
