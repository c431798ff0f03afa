#!/usr/bin/env bash
# The Windows module's text viewer under Wine. Wine has no browser engine
# here, so a stand-in control of our own (tests/win32/browser_recorder.cpp)
# is registered under the browser's class in a copy of the test prefix; it
# records the hosting calls the viewer makes and the document bytes it
# loads, and fails at the step a case names. Each case is one run of an
# installer whose script's Text is an HTML text, a plain text or a text
# that starts with blanks and "<HTML>": the record must be the exact call
# sequence (two controls: the default text, then the script's), the
# document the exact bytes, and every object freed at the end. Where the
# control fails (creation, in-place activation, no document in 10 s on the
# stand-in's fast clock, Load) or is not used (Windows NT 4), the
# placeholder shows the plain text. A screenshot of each case is kept under
# the build tree.
source "$(dirname "$0")/lib.sh"

need_wine start_dialog_driver.exe browser_recorder.dll
DRIVER="$OSTREL_WIN32_BUILD/tests/start_dialog_driver.exe"
RECORDER="$OSTREL_WIN32_BUILD/tests/browser_recorder.dll"
with_display "$0" "$@"
shots_folder text_viewer_shots

# The prefix of this test: the stand-in replaces the browser's server, and
# the NT 4 and Windows 95 cases get those versions; other tests sharing the
# test run's prefix meanwhile keep theirs.
PREFIX="$SCRATCH/prefix"
cp -a "$OSTREL_WINEPREFIX" "$PREFIX"
rm -f "$PREFIX/wineserver"
export WINEPREFIX="$PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'timeout 30 wineserver -k 2>/dev/null || true; cleanup' EXIT
python3 - "$PREFIX" "$(winpath "$RECORDER")" <<'EOF' || fail "cannot register the browser stand-in"
import re, sys
prefix, server = sys.argv[1], sys.argv[2]
key = r"[Software\\Classes\\CLSID\\{8856F961-340A-11D0-A96B-00C04FD705A2}\\InprocServer32]"
system = open(prefix + "/system.reg", encoding="utf-8").read()
start = system.index(key)
end = system.index("\n\n", start)
entry = system[start:end].split("\n")[0] + '\n@="' + server.replace("\\", "\\\\") + '"\n"ThreadingModel"="Apartment"'
open(prefix + "/system.reg", "w", encoding="utf-8").write(system[:start] + entry + system[end:])
with open(prefix + "/user.reg", "a", encoding="utf-8") as user:
    for image, version in (("viewer-nt4.exe", "nt40"), ("viewer-win95.exe", "win95")):
        user.write('\n[Software\\\\Wine\\\\AppDefaults\\\\%s]\n"Version"="%s"\n' % (image, version))
EOF

mkdir -p "$SCRATCH/payload"
echo "payload" > "$SCRATCH/payload/a.txt"
# The three texts, each ending in the line break the script's block gives it.
HTML_TEXT='<p>Welcome to the <b>viewer</b> &amp; its tests.</p>'
PLAIN_TEXT=$'Plain   text\r\n\r\n\r\nSecond paragraph'
PAGE_TEXT='   <HTML><body><p>A whole page.</p></body></HTML>'

# run_case NAME FAIL TEXT STEPS: packs an installer whose Text is TEXT, runs
# it with the stand-in failing at FAIL ("-" for nowhere) under the driver's
# STEPS (after the start dialog came), then cancels it.
run_case() {
  local name=$1 failing=$2 text=$3 steps=$4
  local dir="$SCRATCH/$name"
  mkdir -p "$dir" "$SHOTS/$name"
  printf 'Title=Viewer %s\r\nText\r\n{\r\n%s\r\n}\r\n' "$name" "$text" > "$dir/script"
  "$PACK" create -o "$dir/viewer-$name.exe" --sfx="$SFX_WIN32" --method store --script "$dir/script" \
    -C "$SCRATCH/payload" a.txt >/dev/null || fail "$name: ostrel-pack create"
  printf '%s\n' "start $(winpath "$dir/viewer-$name.exe")" "dialog Viewer $name" "$steps" "shot viewer" "press 2" \
    "exit 255" > "$dir/steps"
  local code=0
  (cd "$dir" && OSTREL_UI_TIMEOUT=60 OSTREL_UI_SHOTS=$(winpath "$SHOTS/$name") \
     OSTREL_RECORDER_LOG=$(winpath "$dir/record") OSTREL_RECORDER_FAIL=$failing \
     timeout --kill-after=10 120 wine "$DRIVER" "$(winpath "$dir/steps")") >"$dir/driver.log" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "$name: $(grep start_dialog_driver "$dir/driver.log" || cat "$dir/driver.log")"
  # The stand-in writes its last line as the process goes (where it was
  # loaded at all).
  for _ in $(seq 100); do [ ! -e "$dir/record" ] || grep -q '^end:' "$dir/record" && break; sleep 0.1; done
  python3 "$OSTREL_SOURCE/tests/e2e/viewer_record.py" "$name" "$dir" "$text" || fail "$name: the record differs"
}

SHOWN="visible 103 0
any-text Recording browser stand-in: document loaded"
run_case html - "$HTML_TEXT" "$SHOWN"
run_case plain - "$PLAIN_TEXT" "$SHOWN"
run_case page - "$PAGE_TEXT" "$SHOWN"
run_case win95 - "$PLAIN_TEXT" "$SHOWN"
run_case create create "$HTML_TEXT" "visible 103 1
contains 103 Welcome to the viewer its tests."
run_case doverb DoVerb "$PLAIN_TEXT" "visible 103 1
contains 103 Plain text"
run_case document get_Document "$HTML_TEXT" "visible 103 1
contains 103 Welcome to the viewer its tests."
run_case load Load "$PAGE_TEXT" "visible 103 1
contains 103 A whole page."
run_case nt4 - "$HTML_TEXT" "visible 103 1
contains 103 Welcome to the viewer its tests."
echo "ok (screenshots in $SHOTS)"
