#!/usr/bin/env bash
# Translated installers of the Windows module under Wine, driven by
# tests/win32/start_dialog_driver.cpp: the German example translation
# (resources/translations/de.po) shows German texts in the licence, the
# start dialog and the password question of an encrypted installer, which
# installs as the English one does; the Hebrew one (he.po) mirrors every
# dialog, the replace question included; a scale entry of 120*100 for STARTDLG makes the start dialog and
# each of its controls 20 % wider and keeps their heights, measured from the
# window rectangles against the same installer without it. A screenshot of
# each dialog is kept under the build tree.
source "$(dirname "$0")/lib.sh"

need_wine start_dialog_driver.exe
DRIVER="$OSTREL_WIN32_BUILD/tests/start_dialog_driver.exe"
with_display "$0" "$@"
shots_folder translation_shots
export WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export OSTREL_UI_TIMEOUT=60
TRANSLATIONS="$OSTREL_SOURCE/resources/translations"


mkdir -p "$SCRATCH/payload"
echo "erste Datei" > "$SCRATCH/payload/a.txt"
printf 'secret\n' > "$SCRATCH/password"

# installer NAME SCRIPT-TEXT [PACK-OPTIONS...]
installer() {
  local name=$1 script=$2
  shift 2
  printf '%s\n' "$script" > "$SCRATCH/$name.script"
  "$PACK" create -o "$SCRATCH/$name.exe" --sfx="$SFX_WIN32" --method store --script "$SCRATCH/$name.script" "$@" \
    -C "$SCRATCH/payload" -- a.txt >/dev/null || fail "$name: ostrel-pack create"
}

# drive NAME STEPS [CODE-PAGE LOCALE]: runs the driver with STEPS in
# $SCRATCH/NAME.run, Wine in LOCALE (which gives its ANSI code page); the
# steps are written in the code page the dialogs' texts are in.
drive() {
  local name=$1 steps=$2 codepage=${3:-CP1252} locale=${4:-}
  local dir="$SCRATCH/$name.run"
  mkdir -p "$dir" "$SHOTS/$name"
  printf '%s\n' "$steps" | iconv -f UTF-8 -t "$codepage" > "$SCRATCH/$name.steps"
  local code=0
  (cd "$dir" && OSTREL_UI_SHOTS=$(winpath "$SHOTS/$name") \
     ${locale:+env LC_ALL=$locale} timeout --kill-after=10 300 wine "$DRIVER" "$(winpath "$SCRATCH/$name.steps")") \
    >"$SCRATCH/$name.log" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "$name: $(grep start_dialog_driver "$SCRATCH/$name.log" || cat "$SCRATCH/$name.log")"
  RUN_DIR=$dir
}

# German: licence, start dialog (its default text from the translated
# messages), then the password question of the encrypted entry.
installer german "Path=$(winpath "$SCRATCH/german-dest")
License
{
Sie nehmen <b>alles</b> an.
}" --translation "$TRANSLATIONS/de.po" --password-file "$SCRATCH/password"
drive german "start $(winpath "$SCRATCH/german.exe")
dialog Lizenz
shot license
mirrored 0
contains 101 Sie nehmen alles an.
text 1 Annehmen
text 2 Ablehnen
press 1
dialog Ostrel selbstentpackendes Archiv
shot start
text 1 Installieren
text 2 Abbrechen
text 102 &Durchsuchen...
any-text &Zielordner
any-text Fortschritt der Installation
contains 103 Klicken Sie auf Installieren, um das Entpacken zu beginnen.
press 1
dialog Kennwort eingeben
shot password
any-text &Kennwort für die verschlüsselte Datei:
text 1 OK
text 2 Abbrechen
set 101 secret
press 1
exit 0"
cmp -s "$SCRATCH/payload/a.txt" "$SCRATCH/german-dest/a.txt" || fail "german: not installed"

# Hebrew: every dialog mirrored (the replace question too: a file is in
# the way), its texts in the Hebrew code page.
mkdir -p "$SCRATCH/hebrew-dest" && echo "old" > "$SCRATCH/hebrew-dest/a.txt"
installer hebrew "Path=$(winpath "$SCRATCH/hebrew-dest")
License
{
<p>תנאי השימוש</p>
}" --translation "$TRANSLATIONS/he.po" --password-file "$SCRATCH/password"
drive hebrew "start $(winpath "$SCRATCH/hebrew.exe")
dialog רישיון
shot license
mirrored 1
text 1 אישור
press 1
dialog ארכיון Ostrel בחילוץ עצמי
shot start
mirrored 1
text 1 התקנה
press 1
dialog הזנת סיסמה
shot password
mirrored 1
set 101 secret
press 1
dialog אישור החלפת קובץ
shot replace
mirrored 1
text 108 &כן
press 108
exit 0" CP1255 he_IL.UTF-8
cmp -s "$SCRATCH/payload/a.txt" "$SCRATCH/hebrew-dest/a.txt" || fail "hebrew: not installed"

# The scale entry: the same installer with and without it.
printf 'msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\nmsgctxt "STARTDLG"\nmsgid ""\nmsgstr "120*100"\n' \
  > "$SCRATCH/scale.po"
installer unscaled "Title=Scale example"
installer scaled "Title=Scale example" --translation "$SCRATCH/scale.po"
for name in unscaled scaled; do
  drive "$name" "start $(winpath "$SCRATCH/$name.exe")
dialog Scale example
shot start
rects rects
press 2
exit 255"
done
python3 - "$SHOTS/unscaled/rects.txt" "$SHOTS/scaled/rects.txt" <<'PYTHON' || fail "scale: $(cat "$SCRATCH/scale.log" 2>/dev/null)"
import sys
plain = [line.split() for line in open(sys.argv[1])]
scaled = [line.split() for line in open(sys.argv[2])]
assert len(plain) == len(scaled) > 5, (plain, scaled)
def near(got, want, slack, what):
    if abs(got - want) > slack:
        sys.exit("%s: %d, expected about %d" % (what, got, want))
# The dialog: its client area 20 % wider, the frame as it was.
near(int(scaled[0][1]), int(plain[0][1]) * 1.2, 0.2 * 8 + 2, "dialog width")
near(int(scaled[0][2]), int(plain[0][2]), 1, "dialog height")
for p, s in zip(plain[1:], scaled[1:]):
    ident = "control " + p[0]
    if p[0] == "105":
        continue  # the bitmap: its static takes the image's size when the image is set
    left, top, width, height = map(int, p[1:])
    near(int(s[3]), width * 1.2, 2, ident + " width")
    near(int(s[4]), height, 1, ident + " height")
    near(int(s[2]), top, 1, ident + " top")
    near(int(s[1]), left * 1.2, 0.2 * 8 + 3, ident + " left")
print("scaled as expected:", len(plain) - 1, "controls")
PYTHON
echo "translated installers: ok"
