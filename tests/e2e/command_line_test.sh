#!/usr/bin/env bash
# The installer's own switches on both modules (the Windows one under Wine,
# with nobody to answer a window): an unattended install of an encrypted
# installer with -d, --log and --password-file; the same without a password
# (255 at once, nothing made); second silent runs with and without
# --overwrite=all; --list, --test, --extract and --help; --test of a
# damaged installer (3, nothing written); bad command lines (7, nothing
# extracted); a setup program that cannot start, named in the log; and
# names from a Unix host that are UTF-8 without the Unicode flag.
source "$(dirname "$0")/lib.sh"

PASSWORD='pass word 7'
printf '%s\n' "$PASSWORD" > "$SCRATCH/password"
mkdir -p "$SCRATCH/payload/docs"
echo "new a" > "$SCRATCH/payload/a.txt"
echo "new d" > "$SCRATCH/payload/docs/d.txt"
# Delete runs before the files are written, Setup after; --extract does
# neither. The program does not exist: the run names it and goes on.
printf 'Path=ignored-by-d\nDelete=stale.txt\nSetup=no-such-program\n' > "$SCRATCH/script"

# installer OUT MODULE OPTIONS...
installer() {
  local out=$1 module=$2; shift 2
  "$PACK" create -o "$out" --sfx="$module" --method normal --script "$SCRATCH/script" "$@" \
    -C "$SCRATCH/payload" -- a.txt docs >/dev/null 2>&1 || fail "ostrel-pack create $out"
}

# run SETUP DIR ARGS...: runs SETUP with ARGS in DIR (made first), without a
# terminal and with nothing on standard input; CODE, and DIR.out and
# DIR.err as the run left them (Windows line ends taken off).
run() {
  local setup=$1 dir=$2; shift 2
  mkdir -p "$dir"
  CODE=0
  if [ "${setup%.exe}" != "$setup" ]; then
    (cd "$dir" && WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
       timeout --kill-after=10 120 wine "$setup" "$@" </dev/null >"$dir.out" 2>"$dir.err") || CODE=$?
    sed -i 's/\r$//' "$dir.out" "$dir.err"
  else
    (cd "$dir" && timeout 60 setsid -w "$setup" "$@" </dev/null >"$dir.out" 2>"$dir.err") || CODE=$?
  fi
}
expect_code() { [ "$CODE" -eq "$1" ] || fail "$2: exit code $CODE, expected $1 ($(cat "$3.err"))"; }
no_password_in() {
  local file
  for file in "$@"; do ! grep -qF -- "$PASSWORD" "$file" || fail "the password appears in $file"; done
}

# utf8_names IN OUT: IN with the names "cafXX.txt" and "XXXX" (a folder)
# made "café.txt" and "€X" in UTF-8, header checks mended, as an archive
# made on Linux by a tool that sets no Unicode flag stores them.
utf8_names() {
  python3 - "$1" "$2" <<'EOF'
import struct, sys, zlib
data = bytearray(open(sys.argv[1], "rb").read())
PLACES = ((b"cafXX.txt", "café.txt".encode()), (b"XXXX", "€X".encode()))
done = 0
archive = data.find(b"Kiv!\x1a\x07\x00")  # the module before it may hold the same bytes
for old, _ in PLACES:
    at = data.find(old, archive)
    while at >= 0:
        start = at - 32  # where a file header starts if its name starts here
        if data[start + 2] == 0x74:
            assert data[start + 15] == 3, "a header from a Unix host"
            assert not struct.unpack_from("<H", data, start + 3)[0] & 0x200, "no Unicode flag"
            name_end = at + struct.unpack_from("<H", data, start + 26)[0]
            for before, after in PLACES:
                data[at:name_end] = bytes(data[at:name_end]).replace(before, after)
            size = struct.unpack_from("<H", data, start + 5)[0]
            struct.pack_into("<H", data, start, zlib.crc32(bytes(data[start + 2:start + size])) & 0xFFFF)
            done += 1
        at = data.find(old, at + 1)
assert done == 3, done
open(sys.argv[2], "wb").write(data)
EOF
  chmod +x "$2"
}

mkdir -p "$SCRATCH/names/XXXX"
echo "é" > "$SCRATCH/names/cafXX.txt"
echo "€" > "$SCRATCH/names/XXXX/cafXX.txt"

modules=("linux:$SFX")
if have_win32; then modules+=("win32:$SFX_WIN32"); else echo "no Windows module: Linux only"; fi
for entry in "${modules[@]}"; do
  system=${entry%%:*} module=${entry#*:}
  ext=""
  [ "$system" = win32 ] && ext=.exe
  base="$SCRATCH/$system"
  setup="$base/setup$ext"
  mkdir -p "$base"
  installer "$setup" "$module" --password-file "$SCRATCH/password"

  # Unattended install: every name and the exit code in the log, no password anywhere.
  run "$setup" "$base/one" -s -d inst --log run.log --password-file "$SCRATCH/password"
  expect_code 0 "$system: unattended install" "$base/one"
  python3 "$TREE_TOOL" compare "$SCRATCH/payload" "$base/one/inst" --no-modes --no-times \
    || fail "$system: installed tree differs"
  [ ! -e "$base/one/ignored-by-d" ] || fail "$system: -d did not win over Path"
  log="$base/one/run.log"
  for pattern in "Extracting a.txt" "Extracting docs.d.txt" "Cannot start no-such-program" "Exit code 0"; do
    grep -qE "^[0-9-]{10} [0-9:]{8} (! )?$pattern" "$log" || fail "$system: \"$pattern\" not in the log: $(cat "$log")"
  done
  grep -q "Cannot start no-such-program" "$base/one.err" || fail "$system: the missing program is not named"
  no_password_in "$log" "$base/one.out" "$base/one.err"

  # Without the password file: 255 at once, the destination not even made.
  run "$setup" "$base/nopass" -s -d inst --log run.log
  expect_code 255 "$system: no password" "$base/nopass"
  [ ! -e "$base/nopass/inst" ] || fail "$system: no password: the destination was made"
  grep -q "needs a password" "$base/nopass/run.log" || fail "$system: no password: not logged"
  grep -q "Exit code 255$" "$base/nopass/run.log" || fail "$system: no password: exit code not logged"

  # A second silent run keeps what is there (warning, 1); --overwrite=all replaces it.
  echo "changed" > "$base/one/inst/a.txt"
  run "$setup" "$base/one" -s -d inst --log again.log --password-file "$SCRATCH/password"
  expect_code 1 "$system: second run" "$base/one"
  [ "$(cat "$base/one/inst/a.txt")" = changed ] || fail "$system: second run replaced a.txt"
  grep -q "Replace a.txt: no (silent run)" "$base/one/again.log" || fail "$system: the kept file is not logged"
  run "$setup" "$base/one" -s -d inst --overwrite=all --password-file "$SCRATCH/password"
  expect_code 0 "$system: --overwrite=all" "$base/one"
  [ "$(cat "$base/one/inst/a.txt")" = "new a" ] || fail "$system: --overwrite=all kept a.txt"

  # Inspection: nothing written by --list and --test; --extract skips the script.
  run "$setup" "$base/list" --list --password-file "$SCRATCH/password"
  expect_code 0 "$system: --list" "$base/list"
  grep -qE "^ +6  [0-9-]{10} [0-9:]{5}  [a-z]+ +\* a\.txt$" "$base/list.out" || fail "$system: --list: $(cat "$base/list.out")"
  grep -q "docs.d.txt$" "$base/list.out" || fail "$system: --list without docs/d.txt"
  run "$setup" "$base/test" -s --test --password-file "$SCRATCH/password"
  expect_code 0 "$system: --test" "$base/test"
  [ -z "$(find "$base/list" "$base/test" -mindepth 1)" ] || fail "$system: --list or --test wrote files"
  mkdir -p "$base/extract/out" && echo stale > "$base/extract/out/stale.txt"
  run "$setup" "$base/extract" -s --extract out --password-file "$SCRATCH/password"
  expect_code 0 "$system: --extract" "$base/extract"
  [ -e "$base/extract/out/stale.txt" ] || fail "$system: --extract ran Delete"
  grep -q "no-such-program" "$base/extract.err" "$base/extract.out" && fail "$system: --extract ran Setup"
  cmp -s "$SCRATCH/payload/docs/d.txt" "$base/extract/out/docs/d.txt" || fail "$system: --extract: docs/d.txt"

  run "$setup" "$base/help" --help
  expect_code 0 "$system: --help" "$base/help"
  grep -q "password-file FILE" "$base/help.out" && grep -q "7    bad command line" "$base/help.out" \
    || fail "$system: --help: $(cat "$base/help.out")"

  # A damaged installer: 3 from --test, and nothing written by an install.
  cp "$setup" "$base/broken-setup$ext"
  python3 "$TREE_TOOL" flip "$base/broken-setup$ext" -100
  run "$base/broken-setup$ext" "$base/damaged" -s --test --password-file "$SCRATCH/password"
  expect_code 3 "$system: --test of a damaged installer" "$base/damaged"
  run "$base/broken-setup$ext" "$base/damaged" -s -d inst --password-file "$SCRATCH/password"
  expect_code 3 "$system: install of a damaged installer" "$base/damaged"
  [ -z "$(find "$base/damaged" -type f)" ] || fail "$system: a damaged installer wrote files"

  # Bad command lines: 7 and a reason, nothing extracted.
  for bad in "--bogus:Unknown switch --bogus" "-d:The switch -d needs a value" \
             "--password-file missing.txt:Cannot read the password file missing.txt" \
             "--overwrite=maybe:takes all, none or ask" "--log no-such-folder/run.log:Cannot open the log file"; do
    words=${bad%%:*} reason=${bad#*:}
    # shellcheck disable=SC2086  # the switches are words of their own
    run "$setup" "$base/bad" -s $words
    expect_code 7 "$system: $words" "$base/bad"
    grep -qF -- "$reason" "$base/bad.err" || fail "$system: $words: $(cat "$base/bad.err")"
    [ -z "$(ls -A "$base/bad")" ] || fail "$system: $words extracted something"
  done

  # UTF-8 names from a Unix host without the Unicode flag.
  "$PACK" create -o "$base/names.tmp" --sfx="$module" --method store --no-integrity-record \
    -C "$SCRATCH/names" -- cafXX.txt XXXX >/dev/null 2>&1 || fail "ostrel-pack create names"
  utf8_names "$base/names.tmp" "$base/names-setup$ext"
  run "$base/names-setup$ext" "$base/names" -s -d inst
  expect_code 0 "$system: UTF-8 names" "$base/names"
  [ "$(cat "$base/names/inst/café.txt" 2>/dev/null)" = "é" ] && [ "$(cat "$base/names/inst/€X/café.txt" 2>/dev/null)" = "€" ] \
    || fail "$system: UTF-8 names: $(cd "$base/names/inst" && find . | sort | tr '\n' ' ')"
done

# An archive's control characters never reach the terminal; the file keeps its name.
mkdir -p "$SCRATCH/hostile"
echo x > "$SCRATCH/hostile/$(printf 'evil\033[2J.txt')"
printf 'Title=\033]0;owned\007Setup\n' > "$SCRATCH/hostile.script"
"$PACK" create -o "$SCRATCH/hostile-setup" --sfx="$SFX" --script "$SCRATCH/hostile.script" -C "$SCRATCH/hostile" . \
  >/dev/null 2>&1 || fail "ostrel-pack create hostile"
printf '\n\n' > "$SCRATCH/answers"
(mkdir -p "$SCRATCH/hostile-run" && cd "$SCRATCH/hostile-run" &&
   timeout 60 setsid -w "$SCRATCH/hostile-setup" -d inst <"$SCRATCH/answers" >../hostile.out 2>&1) || fail "hostile: exit code"
! grep -q "$(printf '\033')" "$SCRATCH/hostile.out" || fail "an escape character reached the output: $(cat -v "$SCRATCH/hostile.out")"
grep -qF 'Extracting evil?[2J.txt' "$SCRATCH/hostile.out" || fail "hostile: $(cat -v "$SCRATCH/hostile.out")"
[ -e "$SCRATCH/hostile-run/inst/$(printf 'evil\033[2J.txt')" ] || fail "hostile: the file lost its name"
echo "ok"
