#!/usr/bin/env bash
# What the integrity check before the run costs the user: the silent install
# of the same payload from an installer with the integrity record and from
# one without it, each into a fresh folder, runs alternated and pinned to
# one core. Two payloads: stored random bytes and text packed with normal.
# Prints a Markdown table; the goal is at most 5 % more time with the record.
#   bash bench/integrity_overhead.sh [STORED_MB] [NORMAL_MB] [RUNS]   (default 1024 200 5)
# Needs a native build (build/native). OSTREL_BENCH_COLD=1 (as root) empties
# the page cache before every install, as for an installer read from disk
# rather than one just downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
stored_mb=${1:-1024}
normal_mb=${2:-200}
runs=${3:-5}
pack="$PWD/build/native/tools/ostrel-pack"
tree_tool="$PWD/tests/e2e/tree_tool.py"
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
core=${OSTREL_BENCH_CORE:-2}
cold=${OSTREL_BENCH_COLD:-}

mkdir -p "$work/stored" "$work/normal"
python3 "$tree_tool" random "$work/stored/payload.bin" $((stored_mb * 1024 * 1024)) 1
# Text of words, as the packed benches use: the first megabyte repeated
# with variations would pack too well, so it is made whole.
python3 - "$work/normal/payload.txt" "$normal_mb" <<'EOF'
import random, sys
rng = random.Random(2)
words = ["install", "folder", "archive", "module", "packed", "every", "byte", "setup", "the", "of", "\n"]
with open(sys.argv[1], "w") as f:
    for _ in range(int(sys.argv[2])):
        f.write(" ".join(rng.choice(words) for _ in range(190000))[: 1 << 20])
EOF

for kind in stored normal; do
  method=store
  [ "$kind" = normal ] && method=normal
  "$pack" create -o "$work/$kind-with" --sfx --method "$method" -C "$work/$kind" -- . >/dev/null
  "$pack" create -o "$work/$kind-without" --sfx --method "$method" --no-integrity-record -C "$work/$kind" -- . >/dev/null
done

# Nanoseconds of one silent install into a fresh folder.
install_ns() {
  local setup=$1 out="$work/out"
  rm -rf "$out" && mkdir "$out"
  sync
  [ -n "$cold" ] && echo 3 > /proc/sys/vm/drop_caches
  local start end
  start=$(date +%s%N)
  (cd "$out" && taskset -c "$core" "$setup" -s >/dev/null)
  end=$(date +%s%N)
  echo $((end - start))
}

seconds() { printf '%d.%03d' $(($1 / 1000000000)) $((($1 / 1000000) % 1000)); }
printf '| installer | MB | best of %d without the record (s) | best of %d with it (s) | with / without |\n' "$runs" "$runs"
printf '|---|---|---|---|---|\n'
for kind in stored normal; do
  best_with=0 best_without=0
  for _ in $(seq "$runs"); do
    t=$(install_ns "$work/$kind-without")
    { [ "$best_without" -eq 0 ] || [ "$t" -lt "$best_without" ]; } && best_without=$t
    t=$(install_ns "$work/$kind-with")
    { [ "$best_with" -eq 0 ] || [ "$t" -lt "$best_with" ]; } && best_with=$t
  done
  mb=$stored_mb
  [ "$kind" = normal ] && mb=$normal_mb
  ratio=$((best_with * 1000 / best_without))
  printf '| %s | %d | %s | %s | %d.%03d |\n' "$kind" "$mb" "$(seconds "$best_without")" "$(seconds "$best_with")" \
    $((ratio / 1000)) $((ratio % 1000))
done
