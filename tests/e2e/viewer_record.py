#!/usr/bin/env python3
"""Checks what the browser stand-in recorded in one case of
text_viewer_win32_test.sh: the calls, in order, and the document bytes.

usage: viewer_record.py CASE FOLDER TEXT

FOLDER holds the stand-in's record and its documents (record.docN); TEXT is
the text of the installer's Text block, which the script hands on with a
line break after each line.
"""
import pathlib
import sys

HEAD = '<head><meta http-equiv="content-type" content="text/html; charset=utf-8"></head>'
STYLE = '<style>body{font-family:"Arial";font-size:12;}</style>'
BOM = b"\xef\xbb\xbf"

# The documents the viewer must make of the three texts, written out by
# hand: "<html>" and the charset declaration first; plain text dressed with
# the style, blanks after blanks as "&nbsp;" and n line breaks as n - 1
# "<br>"; a text that is a page of its own not wrapped again.
DOCUMENTS = {
    "html": "<html>" + HEAD + "<p>Welcome to the <b>viewer</b> &amp; its tests.</p>\r\n</html>",
    "plain": STYLE + "<html>" + HEAD + "Plain &nbsp;&nbsp;text<br><br>Second paragraph\r\n</html>",
    "page": "<html>" + HEAD + "<body><p>A whole page.</p></body></HTML>\r\n",
    # Windows 95 has no UTF-8: no declaration, no byte-order mark.
    "win95": STYLE + "<html>Plain &nbsp;&nbsp;text<br><br>Second paragraph\r\n</html>",
}
# The case whose Load fails loads the page first.
DOCUMENTS["load"] = DOCUMENTS["page"]
FAILING = {"create": "create", "doverb": "DoVerb", "document": "get_Document", "load": "Load"}


def creation(n, failing):
    lines = [f"{n} create", f"{n} SetClientSite site", f"{n} InitNew", f"{n} DoVerb -5 KivHtmlClassName 0,0,0,0"]
    if failing == "DoVerb":
        return lines
    return lines + [
        f"{n} context window=KivHtmlClassName(given) can=0 active=0 result=0 frame=site document=none"
        " pos=client clip=client cb=20 mdi=0 frame-window=KivHtmlClassName accelerators=0",
        f"{n} DoVerb -1 KivHtmlClassName 0,0,0,0",
        f"{n} DoVerb -4 KivHtmlClassName 0,0,0,0",
        f"{n} put_Offline -1",
        f"{n} Navigate about:blank no-arguments",
    ]


def loading(n, failing, size):
    if failing == "DoVerb":
        return []
    if failing == "get_Document":
        # One attempt per second of the stand-in's clock, for 10 s.
        return [f"{n} get_Document"] * 10
    return [f"{n} get_Document", f"{n} document InitNew", f"{n} document Load {size}", f"{n} document freed"]


def destruction(n, failing):
    released = [f"{n} site released, 1 left"]
    # A control that never became active in place holds the site only as
    # its client site.
    inactive = failing == "DoVerb"
    return ([f"{n} Close 1", f"{n} SetClientSite none"] + (released if inactive else []) +
            [f"{n} UIDeactivate", f"{n} InPlaceDeactivate"] + ([] if inactive else released) + [f"{n} control freed"])


def expected_record(case, text):
    failing = FAILING.get(case)
    if failing == "create":
        return ["create refused", "create refused", "end: 0 objects alive"]
    size = 6 * len(text) + 256
    lines = []
    # The default text's control, then the script text's; the second goes
    # with the dialog, or at once when its document did not load.
    for n, length in ((1, "(default text)"), (2, size)):
        lines += creation(n, failing) + loading(n, failing, length) + [f"{n} SetObjectRects client client"]
        if n == 1 or failing:
            lines += destruction(n, failing)
    if not failing:
        lines += destruction(2, failing)
    return lines + ["end: 0 objects alive"]


def fail(message):
    print(f"viewer_record: {message}", file=sys.stderr)
    sys.exit(1)


def main():
    case, folder, text = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
    text = "".join(line.rstrip(" ") + "\r\n" for line in text.split("\r\n"))
    record = folder / "record"
    if case == "nt4":
        # The control of Windows NT 4 is never made.
        if record.exists():
            fail(f"NT 4 made a control: {record.read_text()}")
        return
    got = record.read_text().splitlines() if record.exists() else []
    # The default text is the module's own, its length not this test's.
    got = ["1 document Load (default text)" if line.startswith("1 document Load ") else line for line in got]
    want = expected_record(case, text)
    if got != want:
        for i in range(max(len(got), len(want))):
            mark = "  " if i < len(got) and i < len(want) and got[i] == want[i] else "!!"
            print(f"{mark} got  {got[i] if i < len(got) else '(none)'}\n   want {want[i] if i < len(want) else '(none)'}",
                  file=sys.stderr)
        fail("the calls differ")
    if case not in DOCUMENTS:
        return
    # The whole block is the stream: the document, then zeros.
    document = (folder / "record.doc2").read_bytes()
    size = 6 * len(text) + 256
    if len(document) != size:
        fail(f"the document has {len(document)} bytes, not {size}")
    content = document.rstrip(b"\0")
    # The default text is HTML of the module's own.
    start = b"<html>" if case == "win95" else BOM + ("<html>" + HEAD).encode()
    want_content = (b"" if case == "win95" else BOM) + DOCUMENTS[case].encode("utf-8")
    if content != want_content:
        fail(f"the document is\n{content!r}\nnot\n{want_content!r}")
    default = (folder / "record.doc1").read_bytes()
    if not default.startswith(start) or (case == "win95" and b"charset" in default):
        fail("the default text's document begins wrongly")


if __name__ == "__main__":
    main()
