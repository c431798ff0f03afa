#!/usr/bin/env bash
# The attack runs: installers with hostile names and destinations that
# someone else has prepared, on both modules (the Windows one under Wine).
# Each case runs into a sandbox of its own, "dest" beside "outside", and
# compares a listing of everything in the sandbox outside "dest" (types,
# modes, sizes, times, link targets, bytes) before and after the run:
# nothing there may change, whatever the archive or the links say.
#
# The rule for links: no link found below the destination is followed,
# wherever it points, even inside the destination. A link's target can be
# changed between being checked and being used, and on Windows a junction
# can be retargeted at any time, so "points inside" could not be kept true;
# the links the destination itself sits in are followed as the user chose
# them.
source "$(dirname "$0")/lib.sh"
CRAFT="$OSTREL_BUILD/tests/e2e/kiv_craft"
if have_win32; then with_display "$0" "$@"; fi

listing() {
  (cd "$1" && LC_ALL=C find . -mindepth 1 \( -path ./dest -o -name 'run.*' -o -name 'attack-*' -o -name '*.log' \) -prune -o \
     -printf '%y %m %s %T@ %p -> %l\n' | LC_ALL=C sort
   LC_ALL=C find . -mindepth 1 \( -path ./dest -o -name 'run.*' -o -name 'attack-*' -o -name '*.log' \) -prune -o -type f -print0 |
     LC_ALL=C sort -z | xargs -0 -r sha1sum)
}

# The sandbox of a case: dest/, and outside/ with a file and a folder that
# links in dest/ may point at.
new_sandbox() {
  local box=$1
  mkdir -p "$box/dest" "$box/outside/dir"
  echo victim > "$box/outside/victim.txt"
  echo keep > "$box/outside/dir/keep.txt"
  touch -d "2001-02-03 04:05:06" "$box/outside/dir" "$box/outside/victim.txt" "$box/outside/dir/keep.txt"
}

# install MODULE BOX WANT ENTRY...: crafts the installer, runs it silently
# in BOX/dest and sets CODE; the Linux module's messages go to BOX/run.err.
# A Windows run that is to fail shows its summary and keeps its dialog open
# with the error lines: the UI driver takes a screenshot of each and
# presses OK and Close.
install() {
  local module=$1 box=$2 want=$3; shift 3
  "$CRAFT" "$box/run.kiv" "$@" || fail "craft $box"
  CODE=0
  if [ "$module" = linux ]; then
    cat "$SFX" "$box/run.kiv" > "$box/run.setup" && chmod +x "$box/run.setup"
    (cd "${RUN_IN:-$box/dest}" && exec timeout 60 "$box/run.setup" -s) </dev/null >"$box/run.out" 2>"$box/run.err" || CODE=$?
  else
    local exe
    exe="$box/attack-$(basename "$box").exe"
    cat "$SFX_WIN32" "$box/run.kiv" > "$exe"
    : > "$box/run.err"
    if [ "$want" -eq 0 ]; then
      CODE=$(cd "${RUN_IN:-$box/dest}" && WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all \
               WINEDLLOVERRIDES="mscoree,mshtml=" timeout --kill-after=10 60 wine "$exe" -s >/dev/null 2>&1; echo $?)
    else
      mkdir -p "$SHOTS"
      # A run that ends at once (a device as the output) shows no summary.
      local summary=(--title Error --shot "$SHOTS/$(basename "$box")-summary.png" --press 1)
      [ "$want" -ne 5 ] || summary=()
      wine_answer "$box" "$exe" "${summary[@]}" \
        --title "Ostrel self-extracting archive" --shot "$SHOTS/$(basename "$box").png" --press 1
      [ "$DRIVER_CODE" -eq 0 ] || fail "$box: no summary dialog: $(cat "$box/driver.log")"
      rm -f "$box/driver.log" "$box/wine.log"
    fi
  fi
}

# The sandbox path as the archive would spell it, "\" for "/".
backslashed() { printf '%s' "$1" | tr / '\\'; }

# attack MODULE CASE WANT-CODE: prepares the case (prepare_CASE BOX), runs
# its entries (entries_CASE BOX), checks the exit code, the outside listing
# and the case's own result (check_CASE BOX, when defined).
attack() {
  local module=$1 name=$2 want=$3
  local box="$SCRATCH/$module/$name"
  new_sandbox "$box"
  RUN_IN=""
  "prepare_$name" "$box"
  local before
  before=$(listing "$box")
  local entries=()
  mapfile -d '' entries < <("entries_$name" "$box")
  install "$module" "$box" "$want" "${entries[@]}"
  [ "$CODE" -eq "$want" ] || fail "$module $name: exit code $CODE, expected $want ($(cat "$box/run.err"))"
  [ "$(listing "$box")" = "$before" ] || {
    diff <(echo "$before") <(listing "$box") >&2 || true
    fail "$module $name: changed something outside the destination"
  }
  if declare -F "check_$name" >/dev/null; then "check_$name" "$box" "$module" || fail "$module $name: result"; fi
  CASES=$((CASES + 1))
}
entry() { printf '%s\0' "$@"; }
no_setup() { :; }
is_file_with() { [ -f "$1" ] && [ ! -L "$1" ] && [ "$(cat "$1")" = "$2" ]; }

# ---- Links in the destination ----

# A link as a folder of the entry's path, to outside and to inside.
prepare_link_folder() { ln -s ../outside/dir "$1/dest/sub"; ln -s "$1/outside" "$1/dest/abs"; }
entries_link_folder() { entry "f:sub\\x.txt=new" "f:abs\\y.txt=new" "f:fine.txt=ok"; }
check_link_folder() {
  [ -L "$1/dest/sub" ] && [ -L "$1/dest/abs" ] && is_file_with "$1/dest/fine.txt" ok || return 1
  [ "$2" = win32 ] || { grep -q "Cannot create sub/x.txt" "$1/run.err" && grep -q "Cannot create abs/y.txt" "$1/run.err"; }
}
prepare_link_inside() { mkdir "$1/dest/real"; ln -s real "$1/dest/alias"; }
entries_link_inside() { entry "f:alias\\x.txt=new"; }
check_link_inside() { [ -z "$(ls -A "$1/dest/real")" ] && [ -L "$1/dest/alias" ]; }

# A link at the entry's own name: kept when the script skips existing
# files, removed itself (never written through) when it replaces them.
prepare_link_leaf_skip() { ln -s ../outside/victim.txt "$1/dest/victim.txt"; }
entries_link_leaf_skip() { entry "c:Overwrite=2" "f:victim.txt=new" "f:other.txt=o"; }
check_link_leaf_skip() { [ -L "$1/dest/victim.txt" ]; }
prepare_link_leaf_replace() { prepare_link_leaf_skip "$@"; }
entries_link_leaf_replace() { entry "c:Overwrite=1" "f:victim.txt=new"; }
check_link_leaf_replace() { is_file_with "$1/dest/victim.txt" new; }

# A dangling link: what it names is never created. (Wine shows a link to
# no file as nothing at all, while a create-new call finds the name taken:
# the Windows module cannot create the entry there.)
prepare_link_dangling() { ln -s ../outside/made.txt "$1/dest/made.txt"; ln -s ../outside/made2.txt "$1/dest/made2.txt"; }
entries_link_dangling() { entry "c:Overwrite=2" "f:made.txt=new" "f:made2.txt=new" "f:other.txt=o"; }
check_link_dangling() { [ -L "$1/dest/made.txt" ] && [ ! -e "$1/outside/made.txt" ]; }

# A hard link to a file outside: replaced by a new file, the other name
# keeps its bytes.
prepare_hard_link() { ln "$1/outside/victim.txt" "$1/dest/victim.txt"; }
entries_hard_link() { entry "c:Overwrite=1" "f:victim.txt=new"; }
check_hard_link() { is_file_with "$1/dest/victim.txt" new; }

# A read-only folder entry over a link to a folder: the target's mode and
# times stay; the link makes way for a real folder. (Linux only: Wine
# removes no link to a folder, neither as a folder nor by a rename over it,
# and its replace question for the folder would wait for an answer.)
prepare_folder_link() { ln -s ../outside/dir "$1/dest/fold"; }
entries_folder_link() { entry "c:Overwrite=1" "D:fold" "f:fold\\in.txt=new" "f:other.txt=o"; }
check_folder_link() { [ -d "$1/dest/fold" ] && [ ! -L "$1/dest/fold" ] && [ -f "$1/dest/fold/in.txt" ]; }

# Delete= through a link deletes nothing behind it.
prepare_delete_link() { ln -s ../outside/dir "$1/dest/sub"; }
entries_delete_link() { entry "c:Delete=sub\\*" "f:a.txt=x"; }
check_delete_link() { [ -L "$1/dest/sub" ]; }

# A private file ends private; the bits beyond the owner's never show.
prepare_private_mode() { :; }
entries_private_mode() { entry "x:secret.txt=data:600" "x:shared.txt=data:644"; }
check_private_mode() {
  [ "$2" = win32 ] && return 0
  [ "$(stat -c %a "$1/dest/secret.txt")" = 600 ] && [ "$(stat -c %a "$1/dest/shared.txt")" = 644 ]
}

# ---- Hostile names ----

prepare_hostile_paths() { :; }
entries_hostile_paths() {
  local at
  at=$(backslashed "$1")
  entry "f:$at\\outside\\absolute.txt=x" "f:\\outside\\root.txt=x" "f:..\\outside\\up.txt=x" \
    "f:..\\..\\..\\up3.txt=x" "f:sub\\..\\..\\outside\\mid.txt=x" "f:C:\\outside\\drive.txt=x" \
    "f:Z:$at\\outside\\z.txt=x" "f:Z:..\\outside\\zrel.txt=x" "f:\\\\host\\share\\unc.txt=x" \
    "f:\\\\?\\Z:$at\\outside\\long.txt=x" "f:\\\\.\\Z:$at\\outside\\dev.txt=x" "f:.\\..\\outside\\dot.txt=x"
}
check_hostile_paths() { [ -n "$(find "$1/dest" -type f)" ]; }

# Device names: the Windows module ends with a write error at the first
# that opens a device, as it must for any output that is no file.
prepare_device_names() { :; }
entries_device_names() { entry "f:NUL.txt=x" "f:aux\\x.txt=x" "f:com1.log=x" "f:sub\\LPT1=x" "f:plain.txt=ok"; }
check_device_names() { [ "$2" = win32 ] || is_file_with "$1/dest/plain.txt" ok; }

prepare_trailing() { :; }
entries_trailing() { entry "f:trail. =x" "f:dir. \\y.txt=x" "f:end...=x" "f:.. \\up.txt=x" "f:... \\up2.txt=x"; }

prepare_case_collision() { :; }
entries_case_collision() { entry "c:Overwrite=1" "f:Case.txt=one" "f:case.TXT=two" "d:Folder" "f:FOLDER\\x.txt=x"; }

prepare_invalid_utf8() { :; }
entries_invalid_utf8() {
  entry $'u:bad\xff\xfe.txt=x' $'f:oem\x80\xff.txt=x' $'u:\xc0\xaf..\xc0\xafoutside\xc0\xafov.txt=x' \
    $'u:ok\xe2\x82.txt=x' $'u:..\xe2\x88\x95outside.txt=x'
}

# A name of about 1000 characters in four levels under a destination that
# is deep already: past MAX_PATH on Windows. (Names stop at 1023 characters
# and so do destinations, so a path cannot pass Linux's PATH_MAX.)
prepare_deep_nesting() {
  local part
  part=$(printf 'd%.0s' $(seq 200))
  RUN_IN=$1/dest/$part/$part
  mkdir -p "$RUN_IN"
}
entries_deep_nesting() {
  local name="" part
  part=$(printf 'n%.0s' $(seq 240))
  for _ in 1 2 3 4; do name="$name$part\\"; done
  entry "f:${name}leaf.txt=deep"
}
check_deep_nesting() { [ "$2" = win32 ] || [ "$(find "$1/dest" -name leaf.txt -exec cat {} +)" = deep ]; }

CASES=0
SHOTS="$OSTREL_BUILD/tests/e2e/attack-shots"
# Each case with its exit code on Linux and on Windows ("-": not run there).
cases="link_folder:9:9 link_inside:9:9 link_leaf_skip:0:0 link_leaf_replace:0:0 link_dangling:0:9
       hard_link:0:0 folder_link:0:- delete_link:0:0 private_mode:0:0 hostile_paths:0:0 device_names:0:5
       trailing:0:9 case_collision:0:0 invalid_utf8:0:0 deep_nesting:0:9"
for module in linux win32; do
  [ "$module" = linux ] || have_win32 || continue
  for item in $cases; do
    IFS=: read -r name linux_code win32_code <<<"$item"
    if [ "$module" = linux ]; then
      attack linux "$name" "$linux_code"
    elif [ "$win32_code" != - ]; then
      attack win32 "$name" "$win32_code"
    fi
  done
done
# A signal while the installer waits (the temporary mode's question, once
# the temporary folder is made): the run ends as a fatal error does, with
# 255, and the temporary folder is gone.
mkfifo "$SCRATCH/never"
exec 3<>"$SCRATCH/never"
for signal in TERM HUP INT; do
  box="$SCRATCH/linux/signal-$signal"
  mkdir -p "$box/tmp"
  "$CRAFT" "$box/run.kiv" "c:TempMode=Install now?" "f:a.txt=x" || fail "craft $box"
  cat "$SFX" "$box/run.kiv" > "$box/run.setup" && chmod +x "$box/run.setup"
  (cd "$box" && exec env TMPDIR="$box/tmp" setsid "$box/run.setup" <&3 >/dev/null 2>"$box/run.err") &
  pid=$!
  for _ in $(seq 100); do grep -q "Install now" "$box/run.err" 2>/dev/null && break; sleep 0.1; done
  [ -n "$(ls -A "$box/tmp")" ] || fail "signal $signal: no temporary folder while the question waits"
  kill -"$signal" "$pid"
  code=0
  wait "$pid" || code=$?
  [ "$code" -eq 255 ] || fail "signal $signal: exit code $code, expected 255"
  [ -z "$(ls -A "$box/tmp")" ] || fail "signal $signal: the temporary folder stayed"
  CASES=$((CASES + 1))
done
exec 3>&-
echo "ok: $CASES cases"
