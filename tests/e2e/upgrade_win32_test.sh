#!/usr/bin/env bash
# The Windows module run over an existing install under Wine, its replace
# question (REPLACEFILEDLG, with RENAMEDLG behind Rename) answered by the UI
# driver: Yes and No per file, Yes to All and No to All, Rename to a bare
# name and to a path, Rename then Cancel (the same question again), Cancel
# and the close box (exit 255, nothing further written), a read-only file
# replaced on Yes, a folder entry blocked by a file. The question shows the
# name with "\", both sizes grouped in threes with "bytes" and both dates
# (the new one as the archive has it, the existing one in local time). An
# entry whose name is the 8.3 alias of an unrelated long-named file is
# written without a question, and the long-named file keeps its name and
# bytes. A screenshot of each dialog is kept under the build tree.
#
# The installer runs in the background with a bounded time; the driver,
# under the same prefix, waits (bounded) for each dialog and presses its
# button; whatever is still running after that is ended by its process id.
source "$(dirname "$0")/lib.sh"

need_wine ui_driver.exe
DRIVER="$OSTREL_WIN32_BUILD/tests/ui_driver.exe"
# The dialogs need a display.
with_display "$0" "$@"
shots_folder upgrade_win32_shots

# Fixed times and formats: archive times are the packer's local time and
# are shown as they are, file times are shown in Wine's local time; a zone
# far from UTC (without daylight saving) shows any needless conversion. The
# C locale gives Wine its US formats ("," between thousands, M/d/yyyy,
# h:mm AM).
export TZ=JST-9 LC_ALL=C
wine_env() { env WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@"; }
# grouped N: N with "," between groups of three digits.
grouped() { echo "$1" | sed -e ':a' -e 's/\B[0-9]\{3\}\>/,&/' -e 'ta'; }

NAMES=(a.txt b.txt c.txt docs/d.txt)
# Over a thousand bytes each, so that the sizes show their groups.
filler() { head -c "$1" /dev/zero | tr '\0' "$2"; }
mkdir -p "$SCRATCH/payload/docs" "$SCRATCH/payload/logs" "$SCRATCH/old/docs"
for name in "${NAMES[@]}"; do
  { echo "new $name"; filler 2000 n; } > "$SCRATCH/payload/$name"
  { echo "old $name"; filler 3000 o; } > "$SCRATCH/old/$name"
done
touch -d "2021-03-04 05:06:07" "$SCRATCH/payload/a.txt"
touch -d "2020-01-02 03:04:05" "$SCRATCH/old/a.txt"
(cd "$SCRATCH/payload" && "$PACK" create -o "$SCRATCH/upgrade.exe" --sfx="$SFX_WIN32" --method store \
   -- a.txt b.txt c.txt docs logs) >/dev/null || fail "ostrel-pack create"

# installed DIR: a fresh folder DIR with an older install in it.
installed() { rm -rf "$1" && cp -a "$SCRATCH/old" "$1"; }

# answer DRIVER-STEPS...: runs upgrade.exe -s in $dir ($run/dest) while the UI driver
# plays DRIVER-STEPS on its dialogs (wine_answer, tests/e2e/lib.sh).
answer() { wine_answer "$run" "$SCRATCH/upgrade.exe" "$@"; }

# expect DIR WHAT CODE LETTERS: the run ended with CODE, and for a.txt,
# b.txt, c.txt and docs/d.txt in turn, n means the new bytes and o the old.
expect() {
  local dir=$1 what=$2 code=$3 letters=$4 i=0 name want
  [ "$DRIVER_CODE" -eq 0 ] || fail "$what: $(cat "$run/driver.log")"
  [ "$CODE" -eq "$code" ] || fail "$what: exit code $CODE, expected $code"
  for name in "${NAMES[@]}"; do
    want=$SCRATCH/old/$name
    [ "${letters:$i:1}" = n ] && want=$SCRATCH/payload/$name
    cmp -s "$want" "$dir/$name" || fail "$what: $name holds \"$(head -1 "$dir/$name")\", expected ${letters:$i:1}"
    i=$((i + 1))
  done
}
# only DIR WHAT FILE...: DIR holds these files and no other.
only() {
  local dir=$1 what=$2; shift 2
  [ "$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)" = "$(printf '%s\n' "$@" | sort)" ] \
    || fail "$what: the files are $(cd "$dir" && find . -type f | sort | tr '\n' ' ')"
}

REPLACE="Confirm file replace"
YES=108 NO=109 RENAME=110 YES_ALL=111 NO_ALL=112 CANCEL=113
ask() { printf -- '--title\n%s\n--expect\n101=%s\n' "$REPLACE" "$1"; }
readarray -t ask_a < <(ask a.txt)
readarray -t ask_b < <(ask b.txt)
readarray -t ask_c < <(ask c.txt)
readarray -t ask_d < <(ask 'docs\d.txt')
readarray -t ask_logs < <(ask logs)
close=(--title "Ostrel self-extracting archive" --press 1)
run="$SCRATCH/run"
dir="$run/dest"
mkdir -p "$run"

# The question for a.txt shows both files; the new file's time is the
# archive's (2 s steps) as it stands, the existing file's in local time.
installed "$dir"
answer "${ask_a[@]}" --expect "104=$(grouped "$(stat -c %s "$SCRATCH/old/a.txt")") bytes" \
  --expect "105=$(grouped "$(stat -c %s "$SCRATCH/payload/a.txt")") bytes" --expect "106=modified on 1/2/2020 3:04 AM" \
  --expect "107=modified on 3/4/2021 5:06 AM" --shot "$(winpath "$SHOTS/replace.png")" --press $YES \
  "${ask_b[@]}" --press $NO "${ask_c[@]}" --press $YES "${ask_d[@]}" --press $NO
expect "$dir" "yes and no" 0 nono

installed "$dir"
answer "${ask_a[@]}" --press $NO "${ask_b[@]}" --press $YES_ALL
expect "$dir" "no, then yes to all" 0 onnn

installed "$dir"
answer "${ask_a[@]}" --press $NO_ALL
expect "$dir" "no to all" 0 oooo

installed "$dir"
answer "${ask_a[@]}" --press $RENAME --title Rename --expect 101=a.txt --expect 102=a.txt \
  --shot "$(winpath "$SHOTS/rename.png")" --text 102=renamed.txt --press 1 "${ask_b[@]}" --press $NO_ALL
expect "$dir" "rename to a bare name" 0 oooo
cmp -s "$SCRATCH/payload/a.txt" "$dir/renamed.txt" || fail "rename to a bare name: renamed.txt"

# A name with a folder is taken from the current folder, not the entry's.
installed "$dir"
answer "${ask_a[@]}" --press $NO "${ask_b[@]}" --press $NO "${ask_c[@]}" --press $NO \
  "${ask_d[@]}" --press $RENAME --title Rename --expect '102=docs\d.txt' --text '102=elsewhere\d2.txt' --press 1
expect "$dir" "rename to a path" 0 oooo
cmp -s "$SCRATCH/payload/docs/d.txt" "$dir/elsewhere/d2.txt" || fail "rename to a path: elsewhere/d2.txt"

installed "$dir"
answer "${ask_a[@]}" --press $RENAME --title Rename --press 2 "${ask_a[@]}" --press $NO_ALL
expect "$dir" "rename then cancel" 0 oooo
only "$dir" "rename then cancel" "${NAMES[@]}"

# Cancel, by its button and by the close box, ends the run before the file
# is touched; the start dialog then stays for the lines already written.
for button in $CANCEL 2; do
  installed "$dir"
  answer "${ask_a[@]}" --press $YES "${ask_b[@]}" --press "$button" "${close[@]}"
  expect "$dir" "cancel ($button)" 255 nooo
  only "$dir" "cancel ($button)" "${NAMES[@]}"
done

installed "$dir"; chmod 444 "$dir/a.txt"
answer "${ask_a[@]}" --press $YES "${ask_b[@]}" --press $NO_ALL
expect "$dir" "read-only" 0 nooo

# The folder entry "logs" over a file: the existing file's size, and the
# folder's 0 bytes since the existing item is no folder.
rm -rf "$dir" && mkdir -p "$dir" && printf 'a file\n' > "$dir/logs"
answer "${ask_logs[@]}" --expect "104=7 bytes" --expect "105=0 bytes" --press $YES
[ "$DRIVER_CODE" -eq 0 ] && [ "$CODE" -eq 0 ] || fail "folder blocked by a file: $CODE $(cat "$run/driver.log")"
[ -d "$dir/logs" ] || fail "folder blocked by a file: no folder"
cmp -s "$SCRATCH/payload/c.txt" "$dir/c.txt" || fail "folder blocked by a file: not installed"

# An entry named as the 8.3 alias of a long-named file: no question (the
# driver is not run, and an unanswered question would hold the installer
# until its time is up), the long-named file untouched.
alias_dir="$SCRATCH/alias"
mkdir -p "$alias_dir" && printf 'long-named bytes\n' > "$alias_dir/Long name file.txt"
alias=$(cd "$alias_dir" && wine_env timeout 60 wine cmd /c dir /x 2>/dev/null | tr -d '\r' \
  | sed -n 's/.* \([^ ]*~[^ ]*\) Long name file\.txt$/\1/p')
[ -n "$alias" ] || fail "alias: no 8.3 alias of \"Long name file.txt\""
mkdir -p "$SCRATCH/alias-payload" && printf 'entry bytes\n' > "$SCRATCH/alias-payload/$alias"
(cd "$SCRATCH/alias-payload" && "$PACK" create -o "$SCRATCH/alias.exe" --sfx="$SFX_WIN32" --method store \
   -- "$alias") >/dev/null || fail "alias: ostrel-pack create"
code=0
(cd "$alias_dir" && wine_env timeout --kill-after=10 60 wine "$SCRATCH/alias.exe" -s) >/dev/null 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "alias $alias: exit code $code"
[ "$(cat "$alias_dir/Long name file.txt")" = "long-named bytes" ] || fail "alias: the long-named file changed"
[ "$(cd "$alias_dir" && wine_env timeout 60 wine cmd /c type "$alias" 2>/dev/null | tr -d '\r')" = "entry bytes" ] \
  || fail "alias: $alias does not hold the entry"
only "$alias_dir" alias "Long name file.txt" "$alias"
echo "ok (screenshots in $SHOTS)"
