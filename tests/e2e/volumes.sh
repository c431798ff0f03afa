#!/usr/bin/env bash
# Split installers: ostrel-pack --volume-size makes them, both modules
# install them.
#
# Round trips (table below): a tree with a file larger than three volumes,
# a file that ends exactly where its volume ends, and many small files,
# at store, normal and best, solid and not, encrypted with and without
# headers, at 64 KB and 1 MB, in both numberings. The Linux module runs
# every row and shows one "Extracting from" line per volume after the
# first; the Windows module (under Wine) a covering subset, silent, with
# the password from a file and the volume lines in its log. `ostrel-pack
# list` and `test` follow the volumes.
#
# Failures on the console: a volume moved elsewhere is asked for and the
# path answered goes on; the end of input is Cancel ("The required volume
# is absent", exit code 3 for the file that lost its part, which is not
# left behind); silent mode asks nothing; a volume replaced by a
# non-archive ends with exit code 2 and no partial file; a damaged middle
# volume fails its integrity check (exit code 3, the summary): before
# anything is written when it lies beside the first, when it is opened when
# it was asked for; without the
# integrity record the damage shows as "Packed data CRC failed in" and the
# file's CRC failure.
#
# Four ctest tests share the script, since each part takes a while (the
# Linux rows in two halves):
#   volumes.sh linux-1 | linux-2 | failures | win32
source "$(dirname "$0")/lib.sh"
part=${1:?the part: linux-1, linux-2, failures or win32}

PASSWORD='volume password'
printf '%s\n' "$PASSWORD" > "$SCRATCH/password"

# make_tree ROOT BIG SMALL: big.bin is noise of BIG bytes, more than four
# volumes whatever the method; edge.bin is sized below so that its stored
# data ends exactly at its volume's end; small/ holds SMALL small text files
# and a larger one. The encrypted rows take fewer small files: every
# encrypted header costs a key set-up at each reading.
make_tree() {
  local root=$1 big=$2 small=$3
  mkdir -p "$root/small"
  python3 "$TREE_TOOL" random "$root/big.bin" "$big" 11
  for i in $(seq 1 "$small"); do printf 'small file %d\n' "$i" > "$root/small/s$i.txt"; done
  seq 1 20000 > "$root/small/numbers.txt"
}
make_tree "$SCRATCH/tree" 300000 60
make_tree "$SCRATCH/tree-1m" 3300000 60
make_tree "$SCRATCH/tree-crypt" 300000 4
make_tree "$SCRATCH/tree-crypt-1m" 3300000 4

# The stored size that ends edge.bin exactly at the end of the first
# volume: its part in the first volume when it is too large to fit.
python3 "$TREE_TOOL" random "$SCRATCH/probe.bin" 100000 3
mkdir -p "$SCRATCH/probe"
mv "$SCRATCH/probe.bin" "$SCRATCH/probe/edge.bin"
"$PACK" create -o "$SCRATCH/probe/p.kiv" --method store --volume-size 64k -C "$SCRATCH/probe" -- edge.bin >/dev/null \
  || fail "probe: ostrel-pack create"
EDGE=$("$PACK" list "$SCRATCH/probe/p.part1.kiv" | awk '$NF == "edge.bin" { print $3 }')
[ -n "$EDGE" ] || fail "probe: no part size of edge.bin"
python3 "$TREE_TOOL" random "$SCRATCH/edge.bin" "$EDGE" 3
# edge.bin comes first: in a stored, unencrypted archive it fills the first
# volume to its last byte, and the next volume begins with the next entry.
ENTRIES=(edge.bin big.bin small)
for tree in tree tree-1m tree-crypt tree-crypt-1m; do cp "$SCRATCH/edge.bin" "$SCRATCH/$tree/edge.bin"; done

printf 'Silent=2\n' > "$SCRATCH/script"

# pack NAME MODULE TREE OPTIONS...: the installer $SCRATCH/NAME/setup(.exe)
# and its volumes; VOLUMES lists them, the installer first.
pack() {
  local name=$1 module=$2 tree=$3; shift 3
  local dir="$SCRATCH/$name" out
  mkdir -p "$dir"
  out="$dir/setup"
  [ "$module" = win32 ] && out="$dir/setup.exe"
  "$PACK" create -o "$out" --sfx="$module" --script "$SCRATCH/script" "$@" -C "$tree" -- "${ENTRIES[@]}" \
    >"$dir/pack.out" 2>&1 || fail "$name: ostrel-pack create ($(cat "$dir/pack.out"))"
  mapfile -t VOLUMES < <(sed -n 's/^  //p' "$dir/pack.out")
  [ "${#VOLUMES[@]}" -ge 4 ] || fail "$name: ${#VOLUMES[@]} volumes"
  for volume in "${VOLUMES[@]}"; do
    [ "$(dirname "$volume")" = "$dir" ] || fail "$name: volume $volume not beside the installer"
  done
}

# run_linux NAME INPUT [ARGS...]: the Linux installer of NAME in a fresh
# NAME/dest, outside any terminal, INPUT on standard input; CODE, OUT, ERR.
run_linux() {
  local name=$1 input=$2; shift 2
  local dir="$SCRATCH/$name"
  rm -rf "$dir/dest" && mkdir -p "$dir/dest"
  OUT="$dir/out" ERR="$dir/err" CODE=0
  (cd "$dir/dest" && printf '%b' "$input" | timeout 120 setsid -w "${VOLUMES[0]}" "$@" >"$OUT" 2>"$ERR") || CODE=$?
}

same_tree() { python3 "$TREE_TOOL" compare "$1" "$2" --no-modes || fail "$3: the tree differs"; }
# only_whole_files TREE DEST CASE: what DEST holds is exact, and something
# is missing: the file that lost its part was not left behind.
only_whole_files() {
  local file missing=0
  while IFS= read -r file; do
    if [ -e "$2/$file" ]; then cmp -s "$1/$file" "$2/$file" || fail "$3: $file differs"; else missing=1; fi
  done < <(cd "$1" && find . -type f)
  [ "$missing" -eq 1 ] || fail "$3: every file is there"
}

# Columns: name, volume size, numbering (new|old), options.
ROWS=(
  "store 64k new --method store"
  "store-old 64k old --method store"
  "normal 64k new --method normal"
  "normal-solid-old 64k old --method normal --solid"
  "best 64k old --method best"
  "best-solid 64k new --method best --solid"
  "store-crypt 64k new --method store --password-file $SCRATCH/password"
  "normal-headers-old 64k old --method normal --password-file $SCRATCH/password --encrypt-headers"
  "solid-headers 64k new --method normal --solid --password-file $SCRATCH/password --encrypt-headers"
  "best-crypt-old 64k old --method best --password-file $SCRATCH/password"
  "store-1m 1m new --method store"
  "store-headers-1m 1m old --method store --password-file $SCRATCH/password --encrypt-headers"
)
# The Windows module takes these rows, the encrypted ones with the password
# from a file, and its log shows the volume lines.
WIN32_ROWS=" store normal-solid-old best-solid store-1m store-crypt solid-headers "

pack_row() {
  local module=$1 name=$2 size=$3 numbering=$4; shift 4
  local tree="$SCRATCH/tree" options=(--volume-size "$size" "$@")
  case " $* " in *" --password-file "*) tree="$SCRATCH/tree-crypt" ;; esac
  [ "$size" = 1m ] && tree="$tree-1m"
  [ "$numbering" = old ] && options+=(--old-numbering)
  pack "$name" "$module" "$tree" "${options[@]}"
  TREE=$tree
}

# linux-1 takes the rows of even place, linux-2 those of odd place: the
# encrypted rows, the slowest, are spread over both.
linux_rows=()
case $part in
  linux-1) for ((i = 0; i < ${#ROWS[@]}; i += 2)); do linux_rows+=("${ROWS[$i]}"); done ;;
  linux-2) for ((i = 1; i < ${#ROWS[@]}; i += 2)); do linux_rows+=("${ROWS[$i]}"); done ;;
esac
if [ ${#linux_rows[@]} -gt 0 ]; then
  for row in "${linux_rows[@]}"; do
    read -r name size numbering options <<<"$row"
    # shellcheck disable=SC2086
    pack_row "$SFX" "$name" "$size" "$numbering" $options
    crypt_input=""
    case "$options" in *password-file*) crypt_input="$PASSWORD\n" ;; esac
    run_linux "$name" "$crypt_input"
    [ "$CODE" -eq 0 ] || fail "$name: exit code $CODE ($(cat "$ERR"))"
    same_tree "$TREE" "$SCRATCH/$name/dest" "$name"
    lines=$(grep -c '^Extracting from ' "$OUT" || true)
    [ "$lines" -eq $((${#VOLUMES[@]} - 1)) ] || fail "$name: $lines volume lines for ${#VOLUMES[@]} volumes"
    for ((i = 1; i < ${#VOLUMES[@]}; i++)); do
      grep -qx "Extracting from $(basename "${VOLUMES[$i]}")" "$OUT" || fail "$name: no line for ${VOLUMES[$i]}"
    done
    if [ "$numbering" = old ]; then
      [ "$(basename "${VOLUMES[1]}")" = setup.k00 ] || fail "$name: second volume ${VOLUMES[1]}"
    else
      [ "$(basename "${VOLUMES[0]}")" = setup.part1 ] || fail "$name: first volume ${VOLUMES[0]}"
    fi
    # The stored unencrypted rows: edge.bin filled the first volume exactly.
    if [ "$name" = store ]; then
      "$PACK" list "${VOLUMES[0]}" >"$SCRATCH/$name/list.out" || fail "store: ostrel-pack list"
      grep -A2 ' edge.bin$' "$SCRATCH/$name/list.out" | tail -2 | sed 's/ .*//' | tr '\n' ' ' \
        | grep -qx "Integrity Extracting " || fail "store: edge.bin not alone in the first volume"
      grep -A1 "^Extracting from $(basename "${VOLUMES[1]}")$" "$SCRATCH/$name/list.out" | grep -q ' big.bin$' \
        || fail "store: the second volume does not start with big.bin"
      grep -q "^63 files, 1 folders, " "$SCRATCH/$name/list.out" || fail "store: list does not follow the volumes"
    fi
    # Encrypted headers cost a key set-up per header at every reading: the
    # tool's walk is tested on the other rows.
    case "$options" in *encrypt-headers*) continue ;; esac
    pass_options=()
    case "$options" in *password-file*) pass_options=(--password-file "$SCRATCH/password") ;; esac
    "$PACK" test "${pass_options[@]}" "${VOLUMES[0]}" >"$SCRATCH/$name/test.out" 2>&1 \
      || fail "$name: ostrel-pack test ($(cat "$SCRATCH/$name/test.out"))"
    grep -q "entries tested, all OK" "$SCRATCH/$name/test.out" || fail "$name: test output"
  done
fi

# ---------------------------------------------------------------------------
if [ "$part" = failures ]; then
  # Failures, on the 64 KB stored installer, which asks its questions (the
  # destination, Install, and here the next volume).
  : > "$SCRATCH/script"
  pack_row "$SFX" fail 64k new --method store
  last=$((${#VOLUMES[@]} - 1))

  # A volume moved elsewhere: asked for by name, and the path answered goes
  # on. Its followers are looked for beside the one answered, so the last
  # volume is the one moved.
  mkdir -p "$SCRATCH/elsewhere"
  mv "${VOLUMES[$last]}" "$SCRATCH/elsewhere/"
  run_linux fail "\n\n$SCRATCH/elsewhere/$(basename "${VOLUMES[$last]}")\n"
  [ "$CODE" -eq 0 ] || fail "moved volume: exit code $CODE ($(cat "$ERR"))"
  grep -qF "You need to have the following volume to continue extraction:" "$ERR" || fail "moved volume: no question"
  grep -qF "${VOLUMES[$last]}" "$ERR" || fail "moved volume: the question names no volume"
  same_tree "$SCRATCH/tree" "$SCRATCH/fail/dest" "moved volume"

  # The end of input is Cancel: the split file goes, the run ends with the
  # CRC failure of the file that lost its part.
  run_linux fail "\n\n"
  [ "$CODE" -eq 3 ] || fail "cancelled volume: exit code $CODE ($(cat "$ERR"))"
  grep -q "The required volume is absent$" "$ERR" || fail "cancelled volume: no absent line ($(cat "$ERR"))"
  only_whole_files "$SCRATCH/tree" "$SCRATCH/fail/dest" "cancelled volume"

  # Silent mode asks nothing: a missing volume is Cancel at once.
  run_linux fail "" -s
  [ "$CODE" -eq 3 ] || fail "silent, missing volume: exit code $CODE ($(cat "$ERR"))"
  ! grep -q "You need to have" "$ERR" || fail "silent, missing volume: asked"
  only_whole_files "$SCRATCH/tree" "$SCRATCH/fail/dest" "silent, missing volume"
  mv "$SCRATCH/elsewhere/$(basename "${VOLUMES[$last]}")" "${VOLUMES[$last]}"

  # A volume that is no archive ends the process: exit code 2, no partial file.
  cp "${VOLUMES[2]}" "$SCRATCH/saved.volume"
  head -c 70000 /dev/zero > "${VOLUMES[2]}"
  run_linux fail "" -s
  [ "$CODE" -eq 2 ] || fail "non-archive volume: exit code $CODE ($(cat "$ERR"))"
  grep -q "The archive is either in unknown format or damaged" "$ERR" || fail "non-archive volume: message"
  only_whole_files "$SCRATCH/tree" "$SCRATCH/fail/dest" "non-archive volume"
  cp "$SCRATCH/saved.volume" "${VOLUMES[2]}"

  # A damaged middle volume that lies beside the first fails its integrity
  # check before anything is written: the volume is named, the summary says
  # why.
  python3 "$TREE_TOOL" flip "${VOLUMES[2]}" 30000
  run_linux fail "" -s
  [ "$CODE" -eq 3 ] || fail "damaged volume: exit code $CODE ($(cat "$ERR"))"
  grep -qF "The volume ${VOLUMES[2]} is damaged: its integrity check failed" "$ERR" || fail "damaged volume: line"
  grep -q "Some installation files are corrupt" "$ERR" || fail "damaged volume: summary"
  [ -z "$(ls -A "$SCRATCH/fail/dest")" ] || fail "damaged volume: files were written"
  # Asked for later, the same volume is checked when it is opened: nothing
  # of it is used.
  mkdir -p "$SCRATCH/elsewhere"
  mv "${VOLUMES[2]}" "$SCRATCH/elsewhere/damaged.kiv"
  run_linux fail "\n\n$SCRATCH/elsewhere/damaged.kiv\n"
  [ "$CODE" -eq 3 ] || fail "damaged volume asked for: exit code $CODE ($(cat "$ERR"))"
  grep -qF "The volume $SCRATCH/elsewhere/damaged.kiv is damaged: its integrity check failed" "$ERR" \
    || fail "damaged volume asked for: line ($(cat "$ERR"))"
  only_whole_files "$SCRATCH/tree" "$SCRATCH/fail/dest" "damaged volume asked for"
  expect_exit 3 "$PACK" test "${VOLUMES[0]}" >/dev/null 2>&1

  # Without the record the same damage is found by the part's packed CRC and
  # the file's CRC.
  pack_row "$SFX" norecord 64k new --method store --no-integrity-record
  python3 "$TREE_TOOL" flip "${VOLUMES[2]}" 30000
  run_linux norecord "" -s
  [ "$CODE" -eq 3 ] || fail "no record, damaged volume: exit code $CODE ($(cat "$ERR"))"
  grep -qx "Packed data CRC failed in big.bin" "$ERR" || fail "no record: no packed CRC line ($(cat "$ERR"))"
  grep -qx "CRC failed in big.bin" "$ERR" || fail "no record: no CRC line"
  only_whole_files "$SCRATCH/tree" "$SCRATCH/norecord/dest" "no record"
fi

# ---------------------------------------------------------------------------
# The Windows module.
if [ "$part" = win32 ] && have_win32 && [ -n "${OSTREL_WINEPREFIX:-}" ]; then
  for row in "${ROWS[@]}"; do
    read -r name size numbering options <<<"$row"
    case "$WIN32_ROWS" in *" $name "*) ;; *) continue ;; esac
    # shellcheck disable=SC2086
    pack_row win32 "win-$name" "$size" "$numbering" $options
    mkdir -p "$SCRATCH/win-$name/dest"
    log="$SCRATCH/win-$name/run.log"
    wine_options=(-s --log "$(winpath "$log")")
    case "$options" in *password-file*) wine_options+=(--password-file "$(winpath "$SCRATCH/password")") ;; esac
    code=$(run_wine "$SCRATCH/win-$name/dest" "${VOLUMES[0]}" "${wine_options[@]}")
    [ "$code" -eq 0 ] || fail "win-$name: exit code $code ($(cat "$log" 2>/dev/null))"
    same_tree "$TREE" "$SCRATCH/win-$name/dest" "win-$name"
    lines=$(grep -c ' Extracting from ' "$log" || true)
    [ "$lines" -eq $((${#VOLUMES[@]} - 1)) ] || fail "win-$name: $lines volume lines for ${#VOLUMES[@]} volumes"
  done
fi
echo "volumes, $part: all cases passed"
