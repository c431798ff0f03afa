#!/usr/bin/env bash
# Reproducible archives: two copies of a tree whose files have different
# times, packed from different folders in different time zones with
# SOURCE_DATE_EPOCH (or --mtime) set, give the same bytes, installer and
# all; without either, the stored times are the files' own.
source "$(dirname "$0")/lib.sh"

mkdir -p "$SCRATCH/one/tree/sub/empty"
printf 'hello\n' > "$SCRATCH/one/tree/a.txt"
python3 -c "import random; random.seed(7); open('$SCRATCH/one/tree/sub/r.bin','wb').write(bytes(random.randrange(256) for _ in range(30000)))"
for i in $(seq 1 50); do echo "line $i of the text" ; done > "$SCRATCH/one/tree/sub/text.txt"
touch -d '2021-03-04 05:06:07' "$SCRATCH/one/tree/a.txt"
mkdir -p "$SCRATCH/elsewhere/two"
# A copy as a checkout makes it: times of its own, all later than the epoch
# but for the one file that is older.
cp -r "$SCRATCH/one/tree" "$SCRATCH/elsewhere/two/tree"
touch -d '2021-03-04 05:06:07' "$SCRATCH/elsewhere/two/tree/a.txt"
touch -d '2025-06-07 08:09:10' "$SCRATCH/elsewhere/two/tree/sub/r.bin" "$SCRATCH/elsewhere/two/tree/sub"

(cd "$SCRATCH/one" && SOURCE_DATE_EPOCH=1700000000 TZ=UTC "$PACK" create -o "$SCRATCH/a" --sfx -C tree -- .) \
  || fail "create a"
(cd "$SCRATCH/elsewhere" && SOURCE_DATE_EPOCH=1700000000 TZ=Asia/Tokyo "$PACK" create -o "$SCRATCH/b" --sfx \
   -C two/tree -- .) || fail "create b"
cmp "$SCRATCH/a" "$SCRATCH/b" || fail "the same tree gave different bytes"
(cd "$SCRATCH/one/tree" && TZ=America/New_York "$PACK" create -o "$SCRATCH/c" --sfx --mtime 2023-11-14T22:13:20 \
   -- .) || fail "create c"
cmp "$SCRATCH/a" "$SCRATCH/c" || fail "--mtime differs from SOURCE_DATE_EPOCH of the same time"

# Every stored time is clamped, and a time already earlier stays.
TZ=UTC "$PACK" list "$SCRATCH/a" > "$SCRATCH/list-a"
grep -q '2021-03-04 05:06:07 .* a.txt$' "$SCRATCH/list-a" || fail "an earlier time was changed: $(cat "$SCRATCH/list-a")"
[ "$(grep -c '2023-11-14 22:13:20' "$SCRATCH/list-a")" -eq 4 ] || fail "not every later time clamped: $(cat "$SCRATCH/list-a")"

# Without them the times are the files'.
(cd "$SCRATCH/elsewhere/two/tree" && TZ=UTC "$PACK" create -o "$SCRATCH/d.kiv" -- .) || fail "create d"
TZ=UTC "$PACK" list "$SCRATCH/d.kiv" > "$SCRATCH/list-d"
grep -q '2025-06-07 08:09:10 .* sub/r.bin$' "$SCRATCH/list-d" || fail "a file's own time was not kept: $(cat "$SCRATCH/list-d")"
grep -q '2025-06-07 08:09:10 .* sub/$' "$SCRATCH/list-d" || fail "a folder's own time was not kept"

# The clamped installer installs the clamped times.
mkdir "$SCRATCH/out"
(cd "$SCRATCH/out" && "$SCRATCH/a" -s) >/dev/null || fail "the reproducible installer failed"
cmp "$SCRATCH/one/tree/sub/r.bin" "$SCRATCH/out/sub/r.bin" || fail "installed bytes differ"
[ "$(stat -c %Y "$SCRATCH/out/sub/r.bin")" -eq 1700000000 ] || fail "installed time is not the clamped one"

expect_exit 7 env SOURCE_DATE_EPOCH=yesterday "$PACK" create -o "$SCRATCH/e.kiv" -C "$SCRATCH/one/tree" -- . 2>/dev/null
expect_exit 7 "$PACK" create -o "$SCRATCH/e.kiv" --mtime 2023-13-01 -C "$SCRATCH/one/tree" -- . 2>/dev/null
[ ! -e "$SCRATCH/e.kiv" ] || fail "a refused time left an archive"
echo "ok"
