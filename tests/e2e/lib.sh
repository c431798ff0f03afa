# Shared helpers of the end-to-end tests: where the binaries are, a scratch
# folder removed at exit, and running the Windows module under Wine.
set -euo pipefail
: "${OSTREL_BUILD:?the build tree}" "${OSTREL_SOURCE:?the source tree}"
PACK="$OSTREL_BUILD/tools/ostrel-pack"
SFX="$OSTREL_BUILD/app/ostrel-sfx"
TREE_TOOL="$OSTREL_SOURCE/tests/e2e/tree_tool.py"
# The Windows module, when the test run built it (tools/test.sh says where).
SFX_WIN32="${OSTREL_WIN32_BUILD:+$OSTREL_WIN32_BUILD/app/ostrel-sfx.exe}"

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-e2e.XXXXXX")
cleanup() { chmod -R u+rwx "$SCRATCH" 2>/dev/null || true; rm -rf "$SCRATCH"; }
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# expect_exit CODE command...: runs the command and checks its exit code.
expect_exit() {
  local want=$1; shift
  local got=0
  "$@" || got=$?
  [ "$got" -eq "$want" ] || fail "exit code $got, expected $want: $*"
}

have_win32() { [ -n "$SFX_WIN32" ] && [ -f "$SFX_WIN32" ]; }
# need_wine [TEST-PROGRAM...]: a test of the Windows module needs it, the
# Wine prefix of the test run and the named programs of the Windows build's
# tests/. Without them the test is skipped, or fails when the run asks for
# the Windows module (OSTREL_REQUIRE_WIN32=1, as tools/test.sh does).
need_wine() {
  local missing=() program
  have_win32 || missing+=("the Windows module")
  [ -n "${OSTREL_WINEPREFIX:-}" ] || missing+=("the Wine prefix")
  for program in "$@"; do
    [ -f "${OSTREL_WIN32_BUILD:-}/tests/$program" ] || missing+=("tests/$program")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "${OSTREL_REQUIRE_WIN32:-0}" = 1 ] && fail "missing: ${missing[*]}"
  echo "skipped: missing ${missing[*]}"
  exit 0
}
# shots_folder NAME: SHOTS, an empty folder of the build tree for the
# screenshots a test keeps.
shots_folder() {
  SHOTS="$OSTREL_BUILD/tests/$1"
  rm -rf "$SHOTS" && mkdir -p "$SHOTS"
}
# winpath PATH: the Windows name of a Unix path (Wine's Z: drive is /).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# run_wine DIR PROGRAM ARGS...: runs a Windows program in DIR with the test
# run's prefix, bounded in time; prints its exit code.
run_wine() {
  local dir=$1; shift
  local code=0
  (cd "$dir" && WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
     timeout --kill-after=10 300 wine "$@") >/dev/null 2>&1 || code=$?
  echo "$code"
}

# with_display SCRIPT ARGS...: runs the test script again under an X server
# of its own when there is no display (a test run by hand), and waits until
# a Wine server that runs without a display has ended: one that a run
# without a display started lingers for a few seconds, and a test that needs
# its display would otherwise get it. Under tools/test.sh the whole run has
# one display and nothing waits.
with_display() {
  if [ -z "${DISPLAY:-}" ]; then
    cleanup
    exec env OSTREL_OWN_DISPLAY=1 timeout --kill-after=10 600 xvfb-run -a -s "-screen 0 1024x768x24" bash "$@"
  fi
  if [ -n "${OSTREL_OWN_DISPLAY:-}" ]; then
    WINEPREFIX="$OSTREL_WINEPREFIX" timeout 60 wineserver -w 2>/dev/null || true
  fi
}

# wine_answer DIR SETUP DRIVER-STEPS...: runs SETUP -s --overwrite=ask (or with the
# switches of WINE_ANSWER_SWITCHES, maybe none) in DIR/dest under
# Wine while the UI driver (tests/win32/ui_driver.cpp) plays DRIVER-STEPS on
# its dialogs; sets DRIVER_CODE and CODE (the installer's exit code). The
# installer runs in the background with a bounded time; unanswered, it
# would wait for ever, so it is ended by its process id.
wine_answer() {
  local dir=$1 setup=$2; shift 2
  local driver="$OSTREL_WIN32_BUILD/tests/ui_driver.exe"
  mkdir -p "$dir/dest"
  (cd "$dir/dest" && exec env WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
     timeout --kill-after=10 180 wine "$setup" ${WINE_ANSWER_SWITCHES--s --overwrite=ask}) >"$dir/wine.log" 2>&1 &
  local installer=$!
  DRIVER_CODE=0
  (cd "$dir" && WINEPREFIX="$OSTREL_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
     timeout --kill-after=10 150 wine "$driver" --image "$(basename "$setup")" --timeout 60 "$@") \
    >"$dir/driver.log" 2>&1 || DRIVER_CODE=$?
  [ "$DRIVER_CODE" -eq 0 ] || kill -TERM "$installer" 2>/dev/null || true
  CODE=0
  wait "$installer" || CODE=$?
}
