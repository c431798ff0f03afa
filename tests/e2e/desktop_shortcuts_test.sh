#!/usr/bin/env bash
# Shortcut lines of the Linux module: one per place letter (upper and lower
# case, and a letter that means the desktop), a quoted target with blanks
# and parameters, an unquoted one, a sub-folder, names ending in ".LNK" and
# ".txt", an icon, and a target whose path holds blanks, quotes, "$" and
# "%". Each gives a desktop entry in its XDG folder that desktop-file-validate
# accepts, made executable; launched, it runs the right program with the
# right arguments in the target's folder. A sub-folder that climbs out of
# its place makes nothing. HOME and the XDG folders point at the scratch
# folder, so nothing reaches the real ones.
source "$(dirname "$0")/lib.sh"

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (tools/install-deps.sh)"

export HOME="$SCRATCH/home" XDG_CONFIG_HOME="$SCRATCH/home/.config" XDG_DATA_HOME="$SCRATCH/home/.local/share"
mkdir -p "$HOME"
ODD='odd "q" $x'
PERCENT='per%cent'
mkdir -p "$SCRATCH/payload/my app" "$SCRATCH/payload/$ODD" "$SCRATCH/payload/$PERCENT"
# The program records its folder and its arguments, one a line.
cat > "$SCRATCH/payload/my app/run it" <<'PROGRAM'
#!/bin/sh
{ pwd; printf '%s\n' "$@"; } > "$RECORD.tmp" && mv "$RECORD.tmp" "$RECORD"
PROGRAM
chmod +x "$SCRATCH/payload/my app/run it"
cp -p "$SCRATCH/payload/my app/run it" "$SCRATCH/payload/$ODD/run it"
cp -p "$SCRATCH/payload/my app/run it" "$SCRATCH/payload/$PERCENT/run"
printf 'icon' > "$SCRATCH/payload/icon.png"

DEST="$SCRATCH/dest"
cat > "$SCRATCH/script" <<SCRIPT
Path=$DEST
Shortcut=D,""my app/run it"" -a ""b c"",,Quoted target with parameters,Quoted,icon.png
Shortcut=d,my app/run it -x y,,Unquoted target
Shortcut=S,odd ""q"" \$x/run it 100% \$HOME \`id\` a\\b,Tools\\Sub,Odd characters,Odd.LNK
Shortcut=D,per%cent/run --x=%f,,,Percent
Shortcut=s,my app/run it,,,Readme.txt
Shortcut=P,my app/run it,Programs Folder
Shortcut=p,my app/run it,,,lower p
Shortcut=T,my app/run it,,,Startup
Shortcut=t,my app/run it,,,startup lower
Shortcut=X,my app/run it,,,Other letter
Shortcut=D,my app/run it,../escape,,Escape
Shortcut=D,my app/run it,/tmp,,Absolute
SCRIPT
"$PACK" create -o "$SCRATCH/setup" --sfx="$SFX" --method store --script "$SCRATCH/script" -C "$SCRATCH/payload" \
  -- "my app" "$ODD" "$PERCENT" icon.png >/dev/null || fail "ostrel-pack create"
(cd "$SCRATCH" && timeout 60 setsid -w ./setup -s </dev/null >"$SCRATCH/out" 2>&1) || fail "installer: $(cat "$SCRATCH/out")"

APPS=".local/share/applications"
expected=$(printf '%s\n' ".config/autostart/Startup.desktop" ".config/autostart/startup lower.desktop" \
  "$APPS/Programs Folder/run it.desktop" "$APPS/Readme.txt.desktop" "$APPS/Tools/Sub/Odd.desktop" \
  "$APPS/lower p.desktop" "Desktop/Other letter.desktop" "Desktop/Percent.desktop" "Desktop/Quoted.desktop" "Desktop/run it.desktop" | sort)
found=$(cd "$HOME" && find . -name '*.desktop' | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "shortcut files: $found"
[ ! -e "$SCRATCH/escape" ] && [ ! -e /tmp/Absolute.desktop ] || fail "a sub-folder left its place"

while IFS= read -r file; do
  desktop-file-validate "$HOME/$file" || fail "$file does not validate: $(cat "$HOME/$file")"
  [ -x "$HOME/$file" ] || fail "$file is not executable"
  grep -qx 'Terminal=false' "$HOME/$file" || fail "$file: Terminal"
done <<< "$expected"
grep -qx "Icon=$DEST/icon.png" "$HOME/Desktop/Quoted.desktop" || fail "Quoted: icon"
grep -qx "Comment=Odd characters" "$HOME/$APPS/Tools/Sub/Odd.desktop" || fail "Odd: comment"
grep -qx "Name=Odd" "$HOME/$APPS/Tools/Sub/Odd.desktop" || fail "Odd: name"
# A launcher of GLib looks for the program before it reads "%%" as "%", so
# that entry is checked by its text.
grep -qxF "Exec=\"$DEST/per%%cent/run\" \"--x=%%f\"" "$HOME/Desktop/Percent.desktop" || fail "Percent: Exec"

# launch FILE EXPECTED-LINES...: the entry, started by the desktop's own
# launcher, runs the program with these lines recorded (folder, arguments).
launch() {
  local file=$1; shift
  export RECORD="$SCRATCH/record"
  rm -f "$RECORD"
  timeout 30 gio launch "$HOME/$file" || fail "$file: gio launch"
  for _ in $(seq 100); do [ -e "$RECORD" ] && break; sleep 0.1; done
  [ "$(cat "$RECORD" 2>/dev/null)" = "$(printf '%s\n' "$@")" ] || fail "$file ran with: $(cat "$RECORD" 2>/dev/null)"
}
if command -v gio >/dev/null; then
  launch "Desktop/Quoted.desktop" "$DEST/my app" -a "b c"
  launch "Desktop/run it.desktop" "$DEST/my app" -x y
  launch "$APPS/Tools/Sub/Odd.desktop" "$DEST/$ODD" "100%" '$HOME' '`id`' 'a\b'
else
  echo "gio is missing: the entries were not launched"
fi
echo "desktop shortcuts: ok"
