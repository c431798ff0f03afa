#!/usr/bin/env bash
# ostrel-pack's command line as a user meets it: every bad command line,
# input and archive gets its exit code and a message that says what is
# wrong, and nothing is left at the output's name.
source "$(dirname "$0")/lib.sh"

mkdir -p "$SCRATCH/tree/sub"
printf 'alpha\n' > "$SCRATCH/tree/a.txt"
printf 'beta\n' > "$SCRATCH/tree/sub/b.txt"
cd "$SCRATCH"

# check CODE TEXT ARGS...: ostrel-pack ARGS exits with CODE and says TEXT
# (on either stream; an empty TEXT checks only the code).
check() {
  local want=$1 text=$2; shift 2
  local got=0
  "$PACK" "$@" >"$SCRATCH/said" 2>&1 || got=$?
  [ "$got" -eq "$want" ] || fail "exit code $got, expected $want: ostrel-pack $* said: $(cat "$SCRATCH/said")"
  [ -z "$text" ] || grep -qF -- "$text" "$SCRATCH/said" || fail "ostrel-pack $* did not say \"$text\": $(cat "$SCRATCH/said")"
}

# The command line itself.
check 7 'unknown option --frobnicate' create -o out.kiv --frobnicate tree
check 7 'Usage: ostrel-pack create -o OUT [options] PATH...' create -o out.kiv --frobnicate tree
check 7 'Usage: ostrel-pack test' test --frobnicate out.kiv
check 7 '-o needs OUT' create -o
check 7 'create needs -o OUT' create tree
check 7 'create needs at least one PATH' create -o out.kiv
check 7 '--solid takes no value' create -o out.kiv --solid=yes tree
check 7 '--crypt-version needs 29 or 36' create -o out.kiv --crypt-version 40 tree
check 7 'unknown command frobnicate' frobnicate
check 7 'test needs exactly one ARCHIVE' test
check 0 'ostrel-pack 1.' --version
check 0 '--method METHOD' create --help
check 0 '--password-file FILE' test --help
[ ! -e out.kiv ] || fail "a refused command line left an output"

# The script check: findings are named by file and line; the archive is
# still made, unless --strict refuses it.
printf 'Title=Setup\nTitel=Setup\nSilnet=1\nOverwrite=yes\n' > script.txt
check 0 'warning: script.txt:2: unknown command "Titel" (did you mean Title?)' create -o out.kiv --script script.txt tree
check 0 'script.txt:3: unknown command "Silnet" (did you mean Silent?)' create -o out.kiv --script script.txt tree
check 0 'script.txt:4: Overwrite=yes is out of range' create -o out.kiv --script script.txt tree
[ -s out.kiv ] || fail "the script's findings kept the archive from being made"
rm out.kiv
check 2 'error: script.txt:2: unknown command "Titel"' create -o out.kiv --strict --script script.txt tree
check 2 'nothing written: --strict refuses' create -o out.kiv --strict --script script.txt tree
[ ! -e out.kiv ] || fail "--strict left an archive"
printf '\xEF\xBB\xBFTitle=Setup\r\nSilent=1\r\n' > clean.txt
check 0 '' create -o out.kiv --strict --script clean.txt tree
[ ! -s said ] || fail "a clean script with a byte order mark gave findings: $(cat said)"
echo "ok"
