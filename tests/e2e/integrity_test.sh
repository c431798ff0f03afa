#!/usr/bin/env bash
# A damaged installer never half-installs: with one byte of its last file
# changed, or cut short in it, the Linux module and the Windows module (under Wine) end with
# exit code 3 and the corrupt-files summary, before the script's Delete
# has run and before any file is written; the same installer undamaged
# installs; one made without the integrity record still extracts up to the
# damage. On a file system too small for it (a 1 MB tmpfs, as root) the
# installer says what it needs and what is free and stops with exit code 5
# before writing; --no-space-check goes ahead. A split installer whose
# volumes lie beside it is judged whole: a damage in its last volume stops
# it before anything is written (both modules), and the files of every
# volume count for the free space.
source "$(dirname "$0")/lib.sh"
# The Windows case's summary box needs a display.
if have_win32 && [ -n "${OSTREL_WINEPREFIX:-}" ]; then with_display "$0" "$@"; fi

mkdir -p "$SCRATCH/payload"
echo "first file" > "$SCRATCH/payload/a.txt"
python3 "$TREE_TOOL" random "$SCRATCH/payload/z.bin" 3000000 9
python3 "$TREE_TOOL" random "$SCRATCH/payload/y.bin" 500000 10
printf 'Delete=*.log\n' > "$SCRATCH/script"

# installer OUT MODULE [OPTIONS...]: the payload with the script.
installer() {
  local out=$1 module=$2; shift 2
  "$PACK" create -o "$out" --sfx="$module" --method store --script "$SCRATCH/script" "$@" \
    -C "$SCRATCH/payload" -- a.txt z.bin >/dev/null || fail "ostrel-pack create $out"
}

# run_linux SETUP DIR [ARGS...]: runs SETUP -s in DIR, which holds an old
# log file for the script to delete; CODE and ERR as it left them.
run_linux() {
  local setup=$1 dir=$2; shift 2
  mkdir -p "$dir"
  echo old > "$dir/stale.log"
  ERR="$dir.err" CODE=0
  (cd "$dir" && timeout 60 setsid -w "$setup" -s "$@" </dev/null >/dev/null 2>"$ERR") || CODE=$?
}
untouched() { [ "$(ls -A "$1")" = stale.log ] || fail "$2: the destination holds $(ls -A "$1" | tr '\n' ' ')"; }

installer "$SCRATCH/setup" "$SFX"
cp "$SCRATCH/setup" "$SCRATCH/damaged"
python3 "$TREE_TOOL" flip "$SCRATCH/damaged" -1000

run_linux "$SCRATCH/damaged" "$SCRATCH/damaged-dest"
[ "$CODE" -eq 3 ] || fail "damaged: exit code $CODE ($(cat "$ERR"))"
untouched "$SCRATCH/damaged-dest" damaged
grep -q "is damaged: its integrity check failed" "$ERR" || fail "damaged: no integrity line"
grep -q "Some installation files are corrupt" "$ERR" || fail "damaged: no summary"
expect_exit 3 "$PACK" test "$SCRATCH/damaged" >/dev/null 2>&1

# A download that broke off in the last file's data lost the record too.
head -c -1500000 "$SCRATCH/setup" > "$SCRATCH/cut"
chmod +x "$SCRATCH/cut"
run_linux "$SCRATCH/cut" "$SCRATCH/cut-dest"
[ "$CODE" -eq 3 ] || fail "cut short: exit code $CODE ($(cat "$ERR"))"
untouched "$SCRATCH/cut-dest" "cut short"

run_linux "$SCRATCH/setup" "$SCRATCH/good-dest"
[ "$CODE" -eq 0 ] || fail "undamaged: exit code $CODE ($(cat "$ERR"))"
cmp -s "$SCRATCH/payload/z.bin" "$SCRATCH/good-dest/z.bin" || fail "undamaged: z.bin"
[ ! -e "$SCRATCH/good-dest/stale.log" ] || fail "undamaged: Delete did not run"
"$PACK" list "$SCRATCH/setup" | grep -q "^Integrity record: CRC32 [0-9A-F]\{8\} of [0-9]* archive bytes$" \
  || fail "list shows no integrity record"

# Without the record the installer works as before: up to the damage.
installer "$SCRATCH/plain" "$SFX" --no-integrity-record
python3 "$TREE_TOOL" flip "$SCRATCH/plain" -1000
run_linux "$SCRATCH/plain" "$SCRATCH/plain-dest"
[ "$CODE" -eq 3 ] || fail "no record: exit code $CODE"
[ -e "$SCRATCH/plain-dest/a.txt" ] && [ ! -e "$SCRATCH/plain-dest/z.bin" ] || fail "no record: not extracted up to the damage"

# Split into volumes of 1 MB (y.bin lies wholly in the last one), the last
# volume damaged.
mkdir -p "$SCRATCH/split"
"$PACK" create -q -o "$SCRATCH/split/setup" --sfx="$SFX" --method store --script "$SCRATCH/script" \
  --volume-size 1m -C "$SCRATCH/payload" -- a.txt z.bin y.bin >/dev/null || fail "ostrel-pack create split"
last_volume=$(find "$SCRATCH/split" -name 'setup.part*' | sort -V | tail -1)
[ "$last_volume" = "$SCRATCH/split/setup.part4" ] || fail "split: the last volume is $last_volume"
cp "$last_volume" "$SCRATCH/last.volume"
python3 "$TREE_TOOL" flip "$last_volume" -1000
run_linux "$SCRATCH/split/setup.part1" "$SCRATCH/split-damaged"
[ "$CODE" -eq 3 ] || fail "split, damaged: exit code $CODE ($(cat "$ERR"))"
untouched "$SCRATCH/split-damaged" "split, damaged"
grep -qxF "The volume $last_volume is damaged: its integrity check failed" "$ERR" || fail "split, damaged: line ($(cat "$ERR"))"
cp "$SCRATCH/last.volume" "$last_volume"

if have_win32 && [ -n "${OSTREL_WINEPREFIX:-}" ]; then
  # The run with error lines ends with the summary box and the start
  # dialog's "Close", which the driver presses.
  installer "$SCRATCH/damaged-integrity.exe" "$SFX_WIN32"
  python3 "$TREE_TOOL" flip "$SCRATCH/damaged-integrity.exe" -1000
  mkdir -p "$SCRATCH/win/dest"
  echo old > "$SCRATCH/win/dest/stale.log"
  wine_answer "$SCRATCH/win" "$SCRATCH/damaged-integrity.exe" --title "Error" --press 1 \
    --title "Ostrel self-extracting archive" --press 1
  [ "$DRIVER_CODE" -eq 0 ] || fail "Windows, damaged: $(cat "$SCRATCH/win/driver.log")"
  [ "$CODE" -eq 3 ] || fail "Windows, damaged: exit code $CODE"
  untouched "$SCRATCH/win/dest" "Windows, damaged"

  # Split, the last volume damaged, silent: the log names the volume.
  mkdir -p "$SCRATCH/win-split/dest"
  "$PACK" create -q -o "$SCRATCH/win-split/setup.exe" --sfx="$SFX_WIN32" --method store --script "$SCRATCH/script" \
    --volume-size 1m -C "$SCRATCH/payload" -- a.txt z.bin y.bin >/dev/null || fail "ostrel-pack create Windows split"
  python3 "$TREE_TOOL" flip "$SCRATCH/win-split/setup.part4.kiv" -1000
  echo old > "$SCRATCH/win-split/dest/stale.log"
  log="$SCRATCH/win-split/run.log"
  code=$(run_wine "$SCRATCH/win-split/dest" "$SCRATCH/win-split/setup.part1.exe" -s --log "$(winpath "$log")")
  [ "$code" -eq 3 ] || fail "Windows, split, damaged: exit code $code ($(cat "$log" 2>/dev/null))"
  untouched "$SCRATCH/win-split/dest" "Windows, split, damaged"
  grep -qF "setup.part4.kiv is damaged: its integrity check failed" "$log" || fail "Windows, split: log ($(cat "$log"))"
elif [ "${OSTREL_REQUIRE_WIN32:-0}" = 1 ]; then
  fail "the Windows module or the Wine prefix is missing"
fi

# Free space: only root can mount the small file system, and only where
# the machine lets it.
mkdir -p "$SCRATCH/small"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=1m tmpfs "$SCRATCH/small" 2>/dev/null; then
  trap 'umount "$SCRATCH/small" 2>/dev/null || true; cleanup' EXIT
  run_linux "$SCRATCH/setup" "$SCRATCH/small/dest"
  [ "$CODE" -eq 5 ] || fail "no room: exit code $CODE ($(cat "$ERR"))"
  untouched "$SCRATCH/small/dest" "no room"
  grep -Eq "Not enough free space in .*: 3000011 bytes are needed, [0-9]+ bytes are free" "$ERR" \
    || fail "no room: message ($(cat "$ERR"))"
  run_linux "$SCRATCH/split/setup.part1" "$SCRATCH/small/split"
  [ "$CODE" -eq 5 ] || fail "no room, split: exit code $CODE ($(cat "$ERR"))"
  grep -q ": 3500011 bytes are needed" "$ERR" || fail "no room, split: not every volume counted ($(cat "$ERR"))"
  run_linux "$SCRATCH/setup" "$SCRATCH/small/forced" --no-space-check
  ! grep -q "Not enough free space" "$ERR" || fail "--no-space-check still checked"
  umount "$SCRATCH/small"
else
  echo "free-space case skipped: no tmpfs can be mounted here"
fi
echo "ok"
