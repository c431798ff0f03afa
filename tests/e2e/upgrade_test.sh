#!/usr/bin/env bash
# The Linux module run over an existing install, its replace question
# answered through standard input: yes and no per file, all and none,
# rename to a bare name and to a path, a rename given up, an unknown
# answer, cancel and the end of input (exit 255, nothing further written),
# a read-only file replaced, a folder entry blocked by a file, and the
# script's Overwrite=1 and Overwrite=2, which settle every question. A
# silent run asks nothing: it keeps what is there with a warning (exit 1)
# unless --overwrite or the script says otherwise, and --overwrite wins
# over the script.
source "$(dirname "$0")/lib.sh"

mkdir -p "$SCRATCH/payload/docs" "$SCRATCH/payload/logs"
for name in a.txt b.txt c.txt docs/d.txt; do echo "new $name" > "$SCRATCH/payload/$name"; done

# installer NAME [SCRIPT-TEXT]: $SCRATCH/NAME of the payload.
installer() {
  local name=$1 script=${2:-}
  local options=(--sfx="$SFX" --method store)
  if [ -n "$script" ]; then
    printf '%s\n' "$script" > "$SCRATCH/$name.script"
    options+=(--script "$SCRATCH/$name.script")
  fi
  "$PACK" create -o "$SCRATCH/$name" "${options[@]}" -C "$SCRATCH/payload" -- a.txt b.txt c.txt docs logs >/dev/null \
    || fail "$name: ostrel-pack create"
}

# installed DIR: a fresh folder DIR with an older install in it.
installed() {
  rm -rf "$1"
  mkdir -p "$1/docs"
  for name in a.txt b.txt c.txt docs/d.txt; do echo "old $name" > "$1/$name"; done
}

# run INSTALLER DIR INPUT [SWITCHES...]: runs INSTALLER -s SWITCHES in DIR
# with INPUT as standard input and no terminal; CODE and ERR as the run
# left them. Without SWITCHES --overwrite=ask, so that the questions of a
# silent run are asked.
run() {
  local setup=$1 dir=$2 input=$3
  shift 3
  local switches=(--overwrite=ask)
  [ $# -eq 0 ] || switches=("$@")
  ERR="$dir.err" CODE=0
  (cd "$dir" && printf '%b' "$input" | timeout 60 setsid -w "$setup" -s "${switches[@]}" >/dev/null 2>"$ERR") \
    || CODE=$?
}

# expect DIR WHAT LETTERS: for a.txt, b.txt, c.txt and docs/d.txt in turn,
# n means the new bytes and o the old ones.
expect() {
  local dir=$1 what=$2 letters=$3 i=0 name want
  [ "$CODE" -eq 0 ] || fail "$what: exit code $CODE ($(cat "$dir.err"))"
  for name in a.txt b.txt c.txt docs/d.txt; do
    want="old $name"
    [ "${letters:$i:1}" = n ] && want="new $name"
    [ "$(cat "$dir/$name")" = "$want" ] || fail "$what: $name holds \"$(cat "$dir/$name")\", expected \"$want\""
    i=$((i + 1))
  done
}
questions() { grep -c "already exists" "$ERR" || true; }

installer setup
dir="$SCRATCH/dest"

installed "$dir"; run "$SCRATCH/setup" "$dir" 'y\nn\nyes\nY\n'
expect "$dir" "yes and no" nonn
[ "$(questions)" = 4 ] || fail "yes and no: $(questions) questions"
grep -qF "The following file already exists: a.txt" "$ERR" || fail "question: no name"
grep -qE "existing: [0-9]+ bytes, modified on [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}" "$ERR" \
  || fail "question: no size and date of the existing file"

installed "$dir"; run "$SCRATCH/setup" "$dir" 'n\nall\n'
expect "$dir" "no, then all" onnn
[ "$(questions)" = 2 ] || fail "all: $(questions) questions"

installed "$dir"; run "$SCRATCH/setup" "$dir" 'none\n'
expect "$dir" none oooo
[ "$(questions)" = 1 ] || fail "none: $(questions) questions"

installed "$dir"; run "$SCRATCH/setup" "$dir" 'maybe\nrename\nrenamed.txt\nnone\n'
expect "$dir" "rename to a bare name" oooo
[ "$(cat "$dir/renamed.txt")" = "new a.txt" ] || fail "rename: renamed.txt"
[ "$(grep -c "already exists" "$ERR")" -ge 2 ] || fail "an unknown answer was not asked again"

installed "$dir"; run "$SCRATCH/setup" "$dir" 'n\nn\nn\nr\nelsewhere/d2.txt\n'
expect "$dir" "rename to a path" oooo
[ "$(cat "$dir/elsewhere/d2.txt")" = "new docs/d.txt" ] || fail "rename to a path: elsewhere/d2.txt"

installed "$dir"; run "$SCRATCH/setup" "$dir" 'r\n\nn\nn\nn\nn\n'
expect "$dir" "rename given up" oooo
[ "$(questions)" = 5 ] || fail "rename given up: $(questions) questions, expected the first again"

for input in 'n\ncancel\n' 'n\n'; do
  installed "$dir"; run "$SCRATCH/setup" "$dir" "$input"
  [ "$CODE" -eq 255 ] || fail "cancel ($input): exit code $CODE"
  CODE=0; expect "$dir" "cancel ($input)" oooo
done

installed "$dir"; chmod 444 "$dir/a.txt"; run "$SCRATCH/setup" "$dir" 'y\nn\nn\nn\n'
expect "$dir" "read-only" nooo

installed "$dir"; echo "a file" > "$dir/logs"; run "$SCRATCH/setup" "$dir" 'n\nn\nn\nn\ny\n'
expect "$dir" "folder blocked by a file" oooo
[ -d "$dir/logs" ] || fail "folder blocked by a file: no folder"

installer replace-all "Overwrite=1"
installed "$dir"; chmod 444 "$dir/b.txt"; run "$SCRATCH/replace-all" "$dir" '' --
expect "$dir" "Overwrite=1" nnnn
[ "$(questions)" = 0 ] || fail "Overwrite=1 asked"
installer keep-all "Overwrite=2"
installed "$dir"; run "$SCRATCH/keep-all" "$dir" '' --
expect "$dir" "Overwrite=2" oooo
[ "$(questions)" = 0 ] || fail "Overwrite=2 asked"

# Silent runs: the rule, logged, with its exit code; nothing is asked even
# with answers waiting on standard input.
installed "$dir"; run "$SCRATCH/setup" "$dir" 'y
y
y
y
' --log "$SCRATCH/keep.log"
[ "$CODE" -eq 1 ] || fail "silent keep: exit code $CODE"
CODE=0; expect "$dir" "silent keep" oooo
[ "$(questions)" = 0 ] || fail "silent keep asked"
[ "$(grep -c "Kept the existing" "$ERR")" = 4 ] || fail "silent keep: $(cat "$ERR")"
grep -q "Replace docs/d.txt: no (silent run)$" "$SCRATCH/keep.log" || fail "silent keep: answer not logged"
grep -q "Exit code 1$" "$SCRATCH/keep.log" || fail "silent keep: exit code not logged"
for case in "setup --overwrite=all nnnn" "setup --overwrite=none oooo" "keep-all --overwrite=all nnnn" \
            "replace-all --overwrite=none oooo"; do
  set -- $case
  installed "$dir"; run "$SCRATCH/$1" "$dir" '' "$2"
  expect "$dir" "$1 $2" "$3"
  [ ! -s "$ERR" ] || fail "$1 $2: $(cat "$ERR")"
done
echo "ok"
