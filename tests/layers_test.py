#!/usr/bin/env python3
"""Guards the include check (tools/check_layers.py): it passes on this tree,
and fails on small trees where one include points up a layer, from the
module into the writing side, or from report/ into the platform outside
its one exception; includes down a layer and within one pass."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "tools", "check_layers.py")

# (file, the include it holds, whether the check must pass)
CASES = [
    ("extract/run.cpp", "platform/file_object.h", True),
    ("unpack/stream.cpp", "archive/archive_file.h", True),
    ("report/error_reporter.cpp", "platform/file_object.h", True),
    ("pack/writer.cpp", "extract/name_list.h", True),
    ("unpack/stream.cpp", "extract/volume_switch.h", False),
    ("platform/file.cpp", "app/start_flow.h", False),
    ("report/error_reporter.h", "platform/file_object.h", False),
    ("report/message_text.cpp", "platform/charset.h", False),
    ("sfx/script.cpp", "pack/archive_writer.h", False),
    ("pack/writer.cpp", "sfx/sfx_script.h", False),
]


def check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failures = []
    real = check(os.path.join(HERE, ".."))
    if real.returncode != 0:
        failures.append("this tree: " + real.stdout.strip())
    for source, target, ok in CASES:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, source)
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write('#include <cstdint>\n#include "%s"\n' % target)
            result = check(root)
            if (result.returncode == 0) != ok:
                failures.append("%s including %s: exit code %d" % (source, target, result.returncode))
            elif not ok and source + ":2:" not in result.stdout:
                failures.append("%s including %s: not named: %s" % (source, target, result.stdout.strip()))
    for failure in failures:
        print("FAIL: " + failure)
    print("%d passed, %d failed" % (len(CASES) + 1 - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
