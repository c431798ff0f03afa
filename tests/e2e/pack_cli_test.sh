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
check 7 '--solid-block goes with --solid' create -o out.kiv --solid-block 1m tree
check 7 '--solid-block needs a size' create -o out.kiv --solid --solid-block 0 tree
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

# Inputs that cannot be read are named, and nothing is left behind.
rm -f out.kiv
check 6 'Cannot open nothere: No such file or directory' create -o out.kiv tree nothere
printf 'secret\n' > tree/secret.txt
chmod 000 tree/secret.txt
if [ "$(id -u)" -eq 0 ]; then
  # root reads anything: the case runs as nobody, in a folder nobody may write.
  chmod 777 "$SCRATCH"
  got=0
  setpriv --reuid=65534 --regid=65534 --clear-groups "$PACK" create -o out.kiv tree >said 2>&1 || got=$?
  [ "$got" -eq 6 ] && grep -qF 'Cannot open tree/secret.txt: Permission denied' said \
    || fail "an unreadable file: exit $got: $(cat said)"
  chmod 700 "$SCRATCH"
else
  check 6 'Cannot open tree/secret.txt: Permission denied' create -o out.kiv tree
fi
rm -f tree/secret.txt
[ ! -e out.kiv ] && [ ! -e out.kiv.ostrel-part ] || fail "a failed create left an output"

# test, list and extract of what is no archive, or is encrypted without a
# password.
printf 'just some text\n' > notes.txt
check 2 'notes.txt is not an archive' test notes.txt
check 2 'notes.txt is not an archive' extract notes.txt -C nowhere
check 6 'Cannot open missing.kiv' test missing.kiv
[ ! -e nowhere ] || fail "extract of no archive made its folder"
printf 'secret words\n' > password
"$PACK" create -o enc.kiv --password-file password tree >/dev/null || fail "create enc.kiv"
"$PACK" create -o hdr.kiv --password-file password --encrypt-headers tree >/dev/null || fail "create hdr.kiv"
for archive in enc.kiv hdr.kiv; do
  check 255 "is encrypted: a password is needed; give it with --password-file FILE" test "$archive"
  if grep -q 'Wrong password' said; then fail "a missing password was reported as a wrong one"; fi
  check 255 "is encrypted: a password is needed" extract -C nowhere "$archive"
  check 0 'entries tested, all OK' test --password-file password "$archive"
done
[ ! -e nowhere ] || fail "extract without a password wrote something"

# list names the methods as --method does.
for method in store fast normal best ppmd; do
  python3 -c "print('text of the method %d ' * 400 % tuple(range(400)))" > tree/words.txt
  "$PACK" create -o "m-$method.kiv" --method "$method" tree/words.txt >/dev/null || fail "create $method"
  "$PACK" list "m-$method.kiv" | grep -qE " $method +tree/words.txt\$" || fail "list of $method: $("$PACK" list "m-$method.kiv")"
done
# max writes best's method code (the two differ only in their choices).
"$PACK" create -o m-max.kiv --method max tree/words.txt >/dev/null || fail "create max"
"$PACK" list m-max.kiv | grep -qE " best +tree/words.txt\$" || fail "list of max: $("$PACK" list m-max.kiv)"
check 0 'entries tested, all OK' test m-max.kiv
"$PACK" create -o solid.kiv --method fast --solid tree >/dev/null || fail "create solid"
"$PACK" list solid.kiv | grep -qE " fast\+ +tree/words.txt\$" || fail "a solid entry is not marked: $("$PACK" list solid.kiv)"

# extract -C: the tree with its times, into a folder made for it; names
# with "/"; an existing file stops the run unless --overwrite says.
check 0 'entries extracted into out/deep' extract solid.kiv -C out/deep
check 0 'tree/sub/b.txt' extract solid.kiv -C out/deep --overwrite all
cmp tree/sub/b.txt out/deep/tree/sub/b.txt && cmp tree/words.txt out/deep/tree/words.txt || fail "extracted bytes differ"
[ "$(stat -c %Y tree/a.txt)" = "$(stat -c %Y out/deep/tree/a.txt)" ] || fail "extracted time differs"
echo changed > out/deep/tree/a.txt
check 0 '' extract solid.kiv -C out/deep --overwrite=none
[ "$(cat out/deep/tree/a.txt)" = changed ] || fail "--overwrite none replaced a file"
check 255 'tree/a.txt' extract solid.kiv -C out/deep
check 255 'files exist already: --overwrite all replaces them' extract solid.kiv -C out/deep
[ "$(cat out/deep/tree/a.txt)" = changed ] || fail "extract replaced a file nobody was asked about"
check 7 '--overwrite needs all or none' extract solid.kiv --overwrite=ask
check 0 'Testing tree/sub/b.txt' test solid.kiv
if grep -qF -e 'tree\' -e 'Extracting' said; then fail "test shows names with \\ or says Extracting: $(cat said)"; fi

# Installers of either platform are listed, tested and extracted like
# archives.
modules=(linux)
if have_win32; then modules+=("$SFX_WIN32"); fi
for module in "${modules[@]}"; do
  "$PACK" create -o setup.bin --sfx="$module" tree >/dev/null || fail "create an installer with $module"
  check 0 'Module: ' list setup.bin
  check 0 'tree/sub/b.txt' list setup.bin
  check 0 'entries tested, all OK' test setup.bin
  rm -rf out/setup
  check 0 'entries extracted into out/setup' extract setup.bin -C out/setup
  cmp tree/sub/b.txt out/setup/tree/sub/b.txt || fail "extract of an installer with $module"
done
[ "${#modules[@]}" -eq 2 ] || [ "${OSTREL_REQUIRE_WIN32:-0}" != 1 ] || fail "the Windows module was not built"

# The progress line: drawn on a terminal (a pseudo-terminal of script(1)),
# cleared at the end; never with --quiet, never into a pipe. --verbose: a
# line per entry with its method and share.
script -qec "'$PACK' create -o progress.kiv tree" /dev/null > terminal.out
grep -qF ' files' terminal.out || fail "no progress line on a terminal: $(od -c terminal.out | head)"
[ "$(tail -c 4 terminal.out | od -An -c | tr -d ' ')" = '\r033[K' ] || fail "the progress line was not cleared"
script -qec "'$PACK' create -o progress.kiv --quiet tree" /dev/null > terminal.out
[ ! -s terminal.out ] || fail "--quiet drew a progress line: $(od -c terminal.out | head)"
"$PACK" create -o progress.kiv tree 2>&1 | cat > piped.out
[ ! -s piped.out ] || fail "a progress line went into a pipe: $(cat piped.out)"
"$PACK" create -o progress.kiv --verbose tree > verbose.out
grep -qE '^normal +[0-9]+\.[0-9]%  tree/words.txt$' verbose.out || fail "--verbose: $(cat verbose.out)"
grep -qE '^store +100\.0%  tree/a.txt$' verbose.out || fail "--verbose of a stored file: $(cat verbose.out)"
grep -qE '^folder +tree/sub/$' verbose.out || fail "--verbose of a folder: $(cat verbose.out)"

# Ctrl-C while packing leaves neither the archive nor its working file.
truncate -s 4G zeros.bin
"$PACK" create -o big.kiv zeros.bin & pid=$!
for _ in $(seq 200); do [ -e big.kiv.ostrel-part ] && break; sleep 0.05; done
[ -e big.kiv.ostrel-part ] || fail "no working file appeared"
kill -INT "$pid"
got=0
wait "$pid" || got=$?
[ "$got" -eq 130 ] || fail "an interrupted create ended with $got"
[ ! -e big.kiv ] && [ ! -e big.kiv.ostrel-part ] || fail "Ctrl-C left a partial archive"
# The same with volumes: every volume begun goes.
"$PACK" create -o big.kiv --method store --volume-size 1m zeros.bin & pid=$!
for _ in $(seq 200); do [ -e big.part3.kiv.ostrel-part ] && break; sleep 0.05; done
[ -e big.part3.kiv.ostrel-part ] || fail "no third volume appeared"
kill -INT "$pid"
wait "$pid" || true
left=$(ls | grep '^big\.' || true)
[ -z "$left" ] || fail "Ctrl-C left volumes: $(echo "$left" | head -3)"
rm zeros.bin

# Ctrl-C while extracting deletes the file it was writing. The run is held
# (SIGSTOP) as soon as its output appears, so that the interrupt arrives
# while that file is still being written.
head -c 100000000 /dev/zero > zeros.bin
"$PACK" create -o zeros.kiv --method store zeros.bin >/dev/null || fail "create zeros.kiv"
rm zeros.bin
python3 - "$PACK" <<'PYTHON' || fail "an interrupted extract"
import os, signal, subprocess, sys, time
for attempt in range(10):
    run = subprocess.Popen([sys.argv[1], "extract", "zeros.kiv", "-C", "cut"], stdout=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not os.path.exists("cut/zeros.bin") and run.poll() is None and time.monotonic() < deadline:
        pass
    if run.poll() is not None:
        sys.exit("the extract ended before its output appeared")
    run.send_signal(signal.SIGSTOP)
    if os.path.getsize("cut/zeros.bin") == 100000000:
        run.send_signal(signal.SIGCONT)
        run.wait()
        subprocess.run(["rm", "-rf", "cut"])
        continue  # done before it was held: once more
    run.send_signal(signal.SIGINT)
    run.send_signal(signal.SIGCONT)
    code = run.wait(timeout=60)
    if code == 255 and os.path.exists("cut/zeros.bin") and os.path.getsize("cut/zeros.bin") == 100000000:
        # The interrupt is seen between files: the last write was already
        # on its way, and a whole file is no partial one.
        subprocess.run(["rm", "-rf", "cut"])
        continue
    if code != 255 or os.path.exists("cut/zeros.bin"):
        sys.exit("exit %d, left %s" % (code, os.listdir("cut")))
    sys.exit(0)
sys.exit("the extract was never caught while it wrote")
PYTHON
rm -rf zeros.kiv cut

# A link where the working file goes is replaced, not written through.
printf 'keep me\n' > victim
ln -s victim linked.kiv.ostrel-part
"$PACK" create -o linked.kiv tree >/dev/null || fail "create beside a planted link"
[ "$(cat victim)" = "keep me" ] || fail "the working file was written through a link"
"$PACK" test linked.kiv >/dev/null || fail "the archive made beside a planted link"
head -c 300000 /dev/urandom > noise.bin
ln -s victim linked.part2.kiv.ostrel-part
"$PACK" create -o linked.kiv --method store --volume-size 64k noise.bin >/dev/null || fail "volumes beside a planted link"
[ "$(cat victim)" = "keep me" ] || fail "a later volume was written through a link"
"$PACK" test linked.part1.kiv >/dev/null || fail "the volumes made beside a planted link"
echo "ok"
