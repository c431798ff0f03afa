#!/usr/bin/env bash
# Shortcut lines of the Windows module under Wine: one per place letter in
# upper and lower case, a quoted target with blanks and parameters, an
# unquoted target with blanks, a sub-folder (made on the way), names ending
# in ".LNK" and ".txt", an icon. Each ".lnk" is where the shell says the
# place is, and the shell-link object reads back from it the path,
# arguments, working directory, description and icon the line asks for. A
# sub-folder that climbs out of its place, or names a drive, makes nothing.
#
# The run has a prefix of its own, copied from the test run's, whose user
# folders are real folders: a fresh prefix links the desktop to the home
# folder, and no test may write there. Wine's menu builder is off for the
# same reason.
source "$(dirname "$0")/lib.sh"

need_wine shortcut_reader.exe
READER="$OSTREL_WIN32_BUILD/tests/shortcut_reader.exe"

PREFIX="$SCRATCH/prefix"
cp -a "$OSTREL_WINEPREFIX" "$PREFIX"
end_prefix() { WINEPREFIX="$PREFIX" timeout 60 wineserver -k 2>/dev/null || true; cleanup; }
trap end_prefix EXIT
for link in "$PREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
done
mkdir -p "$SCRATCH/home"
wine_in() {
  local dir=$1; shift
  (cd "$dir" && HOME="$SCRATCH/home" WINEPREFIX="$PREFIX" WINEDEBUG=-all \
     WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" timeout --kill-after=10 120 wine "$@")
}

mkdir -p "$SCRATCH/payload/My App" "$SCRATCH/payload/tools" "$SCRATCH/dest"
for f in app.exe "My App/run me.exe" tools/tool.exe icon.ico; do printf 'MZ' > "$SCRATCH/payload/$f"; done
cat > "$SCRATCH/script" <<'SCRIPT'
Shortcut=D,app.exe,,Desktop upper
Shortcut=d,app.exe,,Desktop lower,Desktop lower
Shortcut=S,app.exe,,Start upper,Start upper
Shortcut=s,app.exe,,,Start lower
Shortcut=P,app.exe,,,Programs upper
Shortcut=p,app.exe,,,Programs lower
Shortcut=T,app.exe,,,Startup upper
Shortcut=t,app.exe,,,Startup lower
Shortcut=D,""My App\run me.exe"" -a ""b c"",,Quoted,Quoted
Shortcut=D,My App\run me.exe -x y,,Unquoted,Unquoted
Shortcut=P,tools\tool.exe,Ostrel Test\Sub,In a sub-folder
Shortcut=D,app.exe,,,Name.LNK
Shortcut=D,app.exe,,,Readme.txt
Shortcut=D,app.exe,,With icon,Iconic,icon.ico
Shortcut=D,app.exe,..\..\escape,,Escape
Shortcut=D,app.exe,C:\escape,,Escape drive
Shortcut=D,app.exe,\escape,,Escape root
SCRIPT
"$PACK" create -o "$SCRATCH/setup.exe" --sfx="$SFX_WIN32" --method store --script "$SCRATCH/script" \
  -C "$SCRATCH/payload" -- app.exe "My App" tools icon.ico >/dev/null || fail "ostrel-pack create"
code=0
wine_in "$SCRATCH/dest" "$SCRATCH/setup.exe" -s >/dev/null 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "installer: exit code $code"

wine_in "$SCRATCH" "$READER" folders | tr -d '\r' > "$SCRATCH/folders" || fail "shortcut_reader folders"
# unix_folder ID: the place's folder as a host path.
unix_folder() {
  local windows
  windows=$(sed -n "s/^$1=//p" "$SCRATCH/folders")
  [ -n "$windows" ] || fail "no folder $1"
  wine_in "$SCRATCH" winepath -u "$windows" 2>/dev/null | tr -d '\r'
}
DESKTOP=$(unix_folder 16) START=$(unix_folder 11) PROGRAMS=$(unix_folder 2) STARTUP=$(unix_folder 7)
case "$DESKTOP" in "$PREFIX"/*) ;; *) fail "the desktop is outside the prefix: $DESKTOP" ;; esac
DEST=$(wine_in "$SCRATCH" winepath -w "$SCRATCH/dest" 2>/dev/null | tr -d '\r')

# expect_link FILE PATH ARGUMENTS WORKDIR DESCRIPTION ICON: the link exists
# and reads back with these fields.
expect_link() {
  local file=$1
  [ -f "$file" ] || fail "no shortcut $file"
  local got
  got=$(wine_in "$SCRATCH" "$READER" read "$(wine_in "$SCRATCH" winepath -w "$file" 2>/dev/null | tr -d '\r')" \
        | tr -d '\r') || fail "$file: unreadable"
  local want
  want=$(printf 'Path=%s\nArguments=%s\nWorkingDirectory=%s\nDescription=%s\nIcon=%s\n' "$2" "$3" "$4" "$5" "$6")
  [ "$got" = "$want" ] || fail "$file reads back as:
$got
expected:
$want"
}
expect_link "$DESKTOP/app.exe.lnk" "$DEST\\app.exe" "" "$DEST" "Desktop upper" ",0"
expect_link "$DESKTOP/Desktop lower.lnk" "$DEST\\app.exe" "" "$DEST" "Desktop lower" ",0"
expect_link "$START/Start upper.lnk" "$DEST\\app.exe" "" "$DEST" "Start upper" ",0"
expect_link "$START/Start lower.lnk" "$DEST\\app.exe" "" "$DEST" "" ",0"
expect_link "$PROGRAMS/Programs upper.lnk" "$DEST\\app.exe" "" "$DEST" "" ",0"
expect_link "$PROGRAMS/Programs lower.lnk" "$DEST\\app.exe" "" "$DEST" "" ",0"
expect_link "$STARTUP/Startup upper.lnk" "$DEST\\app.exe" "" "$DEST" "" ",0"
expect_link "$STARTUP/Startup lower.lnk" "$DEST\\app.exe" "" "$DEST" "" ",0"
expect_link "$DESKTOP/Quoted.lnk" "$DEST\\My App\\run me.exe" ' -a "b c"' "$DEST\\My App" "Quoted" ",0"
expect_link "$DESKTOP/Unquoted.lnk" "$DEST\\My App\\run me.exe" "-x y" "$DEST\\My App" "Unquoted" ",0"
expect_link "$PROGRAMS/Ostrel Test/Sub/tool.exe.lnk" "$DEST\\tools\\tool.exe" "" "$DEST\\tools" "In a sub-folder" ",0"
expect_link "$DESKTOP/Name.LNK" "$DEST\\app.exe" "" "$DEST" "" ",0"
expect_link "$DESKTOP/Readme.txt.lnk" "$DEST\\app.exe" "" "$DEST" "" ",0"
expect_link "$DESKTOP/Iconic.lnk" "$DEST\\app.exe" "" "$DEST" "With icon" "icon.ico,0"
[ ! -e "$DESKTOP/Name.LNK.lnk" ] || fail "Name.LNK got a second extension"

made=$(find "$PREFIX/drive_c/users" "$SCRATCH/dest" -iname '*.lnk' | wc -l)
[ "$made" -eq 14 ] || fail "$made shortcuts instead of 14: $(find "$PREFIX/drive_c/users" -iname '*.lnk')"
[ ! -e "$SCRATCH/escape" ] && [ ! -e "$PREFIX/drive_c/escape" ] && [ ! -e "$PREFIX/drive_c/users/escape" ] \
  || fail "a sub-folder left its place"
[ -z "$(ls -A "$SCRATCH/home")" ] || fail "something was written into the home folder: $(ls -A "$SCRATCH/home")"
echo "windows shortcuts: ok"
