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
# (on either stream).
check() {
  local want=$1 text=$2; shift 2
  local got=0
  "$PACK" "$@" >"$SCRATCH/said" 2>&1 || got=$?
  [ "$got" -eq "$want" ] || fail "exit code $got, expected $want: ostrel-pack $* said: $(cat "$SCRATCH/said")"
  grep -qF -- "$text" "$SCRATCH/said" || fail "ostrel-pack $* did not say \"$text\": $(cat "$SCRATCH/said")"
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
echo "ok"
