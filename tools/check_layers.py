#!/usr/bin/env python3
"""Fails when an #include points against the layers of the tree.

The module's layers, bottom first (README, "Layout and layering"):

    report  <-  platform  <-  archive, crypt, unpack  <-  extract  <-  sfx  <-  app

A file may include headers of its own layer and of the layers below it;
archive/, crypt/ and unpack/ are one layer. resources/ holds the Windows
module's dialogs and belongs to app/. The writing side (pack/) stands
beside the module on everything up to extract/, tools/ on pack/ and the
core up to sfx/ (the script check reads scripts with the module's own
syntax); nothing of the module includes either. tests/, fuzz/ and bench/ may
include anything.

The one exception: the reporter's termination path closes every open file,
so report/error_reporter.cpp includes the file object and, on the way, the
platform's formatter and the system's last error. Headers of report/
include nothing above report/.

    check_layers.py [ROOT]    checks the tree at ROOT (default: this tree)
"""
import os
import re
import sys

RANK = {"report": 0, "platform": 1, "archive": 2, "crypt": 2, "unpack": 2, "extract": 3, "sfx": 4, "app": 5,
        "resources": 5}
# The writing side: what each may include besides its own folder.
WRITING_SIDE = {"pack": {"report", "platform", "archive", "crypt", "unpack", "extract"},
                "tools": {"report", "platform", "archive", "crypt", "unpack", "extract", "sfx", "pack"}}
EXCEPTIONS = {("report/error_reporter.cpp", "platform/file_object.h"),
              ("report/error_reporter.cpp", "platform/format_text.h"),
              ("report/error_reporter.cpp", "platform/sys_calls.h")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = (".h", ".cpp", ".def")


def allowed(source, target):
    """True when the file source (relative path) may include target."""
    if (source, target) in EXCEPTIONS:
        return True
    src, dst = source.split("/")[0], target.split("/")[0]
    if src == dst:
        return True
    if src in WRITING_SIDE:
        return dst in WRITING_SIDE[src]
    if src in RANK:
        return dst in RANK and RANK[dst] <= RANK[src]
    return True  # tests, fuzz, bench


def violations(root):
    found = []
    for folder in sorted(set(RANK) | set(WRITING_SIDE)):
        top = os.path.join(root, folder)
        for dirpath, _, filenames in os.walk(top):
            for name in sorted(filenames):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                source = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        # Includes without a folder are the back end's own
                        # headers (os_types.h) or a neighbour in the folder.
                        if match and "/" in match.group(1) and not allowed(source, match.group(1)):
                            found.append("%s:%d: includes %s" % (source, number, match.group(1)))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = violations(root)
    for line in found:
        print(line)
    if found:
        print("%d include(s) point against the layers (see tools/check_layers.py)" % len(found))
        return 1
    print("layers: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
