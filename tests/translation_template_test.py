#!/usr/bin/env python3
"""Fails when "ostrel-pack translation-template" misses a text of the modules.

Every message of report/messages.def must be in the template with msgctxt
"s"; every caption and control text of every dialog template in resources/
with the template's name as msgctxt; each template's scale entry (its name
as msgctxt, an empty msgid) and the direction entry ("LTR", "LTR") must be
there, each with a comment for the translator. The resource scripts are read
here on their own terms (every quoted text of a dialog but its font and the
window classes of its controls), not as the tool's build reads them, so a
control written in a form the build does not know fails this test.

It also makes sure it would notice: on a copy of the sources with one more
message and one more control, the same check must find both missing.

    translation_template_test.py OSTREL-PACK SOURCE-ROOT
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

QUOTED = re.compile(r'"((?:""|[^"])*)"')


def resource_texts(root):
    """(template, text) of every dialog of the resource scripts."""
    texts, dialogs = set(), set()
    for script in glob.glob(os.path.join(root, "resources", "*.rc")):
        dialog = None
        for line in open(script, encoding="utf-8"):
            start = re.match(r"^(\w+)\s+DIALOG(EX)?\s", line)
            if start:
                dialog = start.group(1)
                dialogs.add(dialog)
                continue
            if dialog is None or re.match(r"^\s*(FONT|//)", line):
                continue
            if re.match(r"^END\b", line):
                dialog = None
                continue
            strings = [s.replace('""', '"') for s in QUOTED.findall(line)]
            if re.match(r"^\s*CONTROL\b", line) and len(strings) > 1:
                strings = strings[:1]  # the others name the control's window class
            texts.update((dialog, s) for s in strings if s)
    return texts, dialogs


def message_texts(root):
    texts = set()
    for line in open(os.path.join(root, "report", "messages.def"), encoding="utf-8"):
        found = re.match(r'^MESSAGE\(\s*\d+\s*,\s*\w+\s*,\s*"((?:\\.|[^"\\])*)"\s*\)', line)
        if found:
            text = found.group(1).encode().decode("unicode_escape")
            if text:
                texts.add(("s", text))
    return texts


def template_entries(pot):
    """(msgctxt, msgid) -> whether a translator comment stands before it."""
    entries = {}
    for block in pot.split("\n\n"):
        lines = block.strip("\n").split("\n")
        fields, current = {}, None
        for line in lines:
            keyword = re.match(r"^(msgctxt|msgid|msgstr)\s+(.*)$", line)
            if keyword:
                current = keyword.group(1)
                fields[current] = ""
                line = keyword.group(2)
            if current and line.startswith('"'):
                fields[current] += line[1:-1].encode().decode("unicode_escape")
        if "msgctxt" in fields:
            commented = any(line.startswith("#.") for line in lines)
            entries[(fields["msgctxt"], fields["msgid"])] = commented
    return entries


def missing_entries(entries, root):
    texts, dialogs = resource_texts(root)
    wanted = texts | message_texts(root) | {(d, "") for d in dialogs} | {("LTR", "LTR")}
    return sorted(wanted - set(entries)), texts, dialogs


def notices_new_texts(entries, root):
    """True when a copy of the sources with a new message and a new control
    text is found to be missing exactly those two."""
    with tempfile.TemporaryDirectory() as copy:
        shutil.copytree(os.path.join(root, "resources"), os.path.join(copy, "resources"))
        os.makedirs(os.path.join(copy, "report"))
        with open(os.path.join(root, "report", "messages.def"), encoding="utf-8") as source:
            definitions = source.read()
        with open(os.path.join(copy, "report", "messages.def"), "w", encoding="utf-8") as target:
            target.write(definitions + 'MESSAGE(999, MSG_NEW_ONE, "A message added later")\n')
        script = sorted(glob.glob(os.path.join(copy, "resources", "*.rc")))[0]
        with open(script, encoding="utf-8") as source:
            lines = source.read().split("\n")
        end = next(i for i, line in enumerate(lines) if re.match(r"^END\b", line))
        lines.insert(end, '  AUTOCHECKBOX "A control added later", 300, 6, 6, 60, 10')
        with open(script, "w", encoding="utf-8") as target:
            target.write("\n".join(lines))
        missing, _, _ = missing_entries(entries, copy)
        return sorted(key[1] for key in missing) == ["A control added later", "A message added later"]


def main():
    tool, root = sys.argv[1], sys.argv[2]
    pot = subprocess.run([tool, "translation-template"], check=True, capture_output=True).stdout.decode("utf-8")
    entries = template_entries(pot)
    missing, texts, dialogs = missing_entries(entries, root)
    uncommented = sorted(key for key, commented in entries.items() if not commented)
    problems = ["missing: msgctxt %r msgid %r" % key for key in missing]
    problems += ["no translator comment: msgctxt %r msgid %r" % key for key in uncommented]
    if len(dialogs) < 5 or len(texts) < 20:
        problems.append("the resource scripts were not read: %d dialogs, %d texts" % (len(dialogs), len(texts)))
    if not notices_new_texts(entries, root):
        problems.append("a message and a control added to a copy of the sources were not found missing")
    msgfmt = shutil.which("msgfmt")
    if msgfmt:
        with tempfile.NamedTemporaryFile("w", suffix=".pot", encoding="utf-8") as file:
            file.write(pot)
            file.flush()
            checked = subprocess.run([msgfmt, "--check-format", "--check-domain", "-o", os.devnull, file.name],
                                     capture_output=True, text=True)
            if checked.returncode != 0:
                problems.append("msgfmt: " + checked.stderr)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print("translation template: %d entries, every text of %d dialogs and the messages" % (len(entries), len(dialogs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
