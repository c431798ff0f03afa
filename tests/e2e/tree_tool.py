#!/usr/bin/env python3
"""Makes the test tree of the end-to-end runs and compares extracted trees.

make DIR        builds a tree with nested and empty folders, empty files, a
                5 MB file, names with accents, CJK and an emoji, read-only
                files, and modification times with a 100-ns part.
text FILE SEED [--crlf]
                rewrites FILE as text of words (for packed cases, where noise
                only makes the encoder slow), keeping its modification time.
corpus DIR LARGE_MB [EXECUTABLE...]
                builds the mixed corpus of the packed round trips: text,
                source code (this tree's own), the given x86 executables,
                already-compressed data, zeros, random bytes, files of 0 and
                1 byte, and one large file of LARGE_MB megabytes that mixes
                all of these with repeats further back than the 4 MB window.
random FILE SIZE SEED
                writes SIZE pseudo-random bytes, the same for the same SEED.
flip FILE OFFSET
                inverts every bit of the byte at OFFSET (from the end when
                negative): a change whatever the byte was.
compare A B [--no-modes] [--no-times]
                exits 1 unless B holds exactly A's files and folders with the
                same bytes, and (unless switched off) the same permission bits
                and file modification times to the 100 ns.
"""
import os
import random
import stat
import sys
import zlib

NAMES = ["plain.txt", "caf\u00e9 cr\u00e8me.txt", "\u4e2d\u6587\u6587\u4ef6.txt", "emoji \U0001F600.bin",
         "\u0420\u0443\u0441\u0441\u043a\u0438\u0439.txt"]


def make(root):
    rng = random.Random(1234)
    os.makedirs(root, exist_ok=True)
    folders = ["a", "a/b", "a/b/c", "empty", "a/empty inner", "\u00fcber"]
    for folder in folders:
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    files = {}
    for i, name in enumerate(NAMES):
        files[os.path.join(["", "a", "a/b/c", "\u00fcber", "a/b"][i], name)] = (
            ("line %d of %s\n" % (i, name)) * (i * 37 + 1)).encode()
    files["zero.bin"] = b""
    files["a/b/zero2"] = b""
    files["one.bin"] = b"\x00"
    files["big.bin"] = bytes(rng.getrandbits(8) for _ in range(5 * 1024 * 1024))
    files["readonly.txt"] = b"do not touch\n"
    files["a/readonly2.cfg"] = b"key=value\n"
    for index, (rel, data) in enumerate(sorted(files.items())):
        path = os.path.join(root, rel)
        with open(path, "wb") as f:
            f.write(data)
        # 100-ns precision, as the archive keeps it.
        mtime_ns = 1600000000 * 10**9 + index * 987654321 * 100 + 1234567 * 100
        os.utime(path, ns=(mtime_ns, mtime_ns))
    for rel in ("readonly.txt", "a/readonly2.cfg"):
        os.chmod(os.path.join(root, rel), 0o444)
    os.chmod(os.path.join(root, "a/b/c", NAMES[2]), 0o640)


def text(path, seed, crlf):
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "install", "folder", "archive", "data", "\r\n" if crlf else "\n"]
    info = os.stat(path)
    with open(path, "w") as f:
        f.write(" ".join(rng.choice(words) for _ in range(300000)))
    os.utime(path, ns=(info.st_atime_ns, info.st_mtime_ns))


def words(rng, count):
    vocabulary = ["the", "window", "archive", "of", "install", "packed", "folder", "setup", "data", "and",
                  "module", "every", "file", "byte", "extract", "a", "is", "to", "in", "\n"]
    return " ".join(rng.choice(vocabulary) for _ in range(count)).encode()


def corpus(root, large_mb, executables):
    rng = random.Random(77)
    os.makedirs(os.path.join(root, "src"), exist_ok=True)
    source_root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    sources = []
    for folder in ("unpack", "pack", "archive", "extract"):
        for name in sorted(os.listdir(os.path.join(source_root, folder))):
            path = os.path.join(source_root, folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    sources.append(f.read())
                with open(os.path.join(root, "src", folder + "_" + name), "wb") as f:
                    f.write(sources[-1])
    programs = []
    for i, path in enumerate(executables):
        with open(path, "rb") as f:
            programs.append(f.read())
        with open(os.path.join(root, "program%d.bin" % i), "wb") as f:
            f.write(programs[-1])
    files = {
        "text.txt": words(rng, 400000),
        "zeros.bin": bytes(3 * 1024 * 1024),
        "random.bin": rng.randbytes(2 * 1024 * 1024),
        "compressed.gz": zlib.compress(words(rng, 300000), 9),
        "empty.txt": b"",
        "one.bin": b"\x7f",
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    # The large file, one megabyte piece after another; some pieces repeat
    # one from 8 to 40 MB back, out of the window's reach.
    kinds = [files["text.txt"], b"".join(sources), b"".join(programs) or files["random.bin"], files["compressed.gz"]]
    pieces = []
    with open(os.path.join(root, "large.bin"), "wb") as f:
        for index in range(large_mb):
            choice = rng.randrange(8)
            if choice < 4:
                source = kinds[choice]
                start = rng.randrange(max(1, len(source) - (1 << 20)))
                chunk = source[start:start + (1 << 20)]
                piece = (chunk * (1 + (1 << 20) // len(chunk)))[:1 << 20]
            elif choice == 4:
                piece = bytes(1 << 20)
            elif choice == 5:
                piece = rng.randbytes(1 << 20)
            else:
                piece = pieces[max(0, index - rng.randrange(8, 41))] if pieces else bytes(1 << 20)
            pieces.append(piece)
            f.write(piece)


def random_file(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        for start in range(0, size, 1 << 20):
            f.write(rng.randbytes(min(1 << 20, size - start)))


def flip(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset, os.SEEK_END if offset < 0 else os.SEEK_SET)
        where = f.tell()
        byte = f.read(1)
        f.seek(where)
        f.write(bytes([byte[0] ^ 0xFF]))


def walk(root):
    entries = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            entries[os.path.relpath(path, root)] = os.lstat(path)
    return entries


def compare(a, b, modes=True, times=True):
    left, right = walk(a), walk(b)
    problems = []
    for rel in sorted(set(left) | set(right)):
        if rel not in right:
            problems.append("missing: " + rel)
            continue
        if rel not in left:
            problems.append("extra: " + rel)
            continue
        sa, sb = left[rel], right[rel]
        if stat.S_IFMT(sa.st_mode) != stat.S_IFMT(sb.st_mode):
            problems.append("kind differs: " + rel)
            continue
        if modes and stat.S_IMODE(sa.st_mode) != stat.S_IMODE(sb.st_mode):
            problems.append("mode %o != %o: %s" % (stat.S_IMODE(sa.st_mode), stat.S_IMODE(sb.st_mode), rel))
        if stat.S_ISREG(sa.st_mode):
            with open(os.path.join(a, rel), "rb") as fa, open(os.path.join(b, rel), "rb") as fb:
                if fa.read() != fb.read():
                    problems.append("bytes differ: " + rel)
            if times and sa.st_mtime_ns // 100 != sb.st_mtime_ns // 100:
                problems.append("mtime %d != %d: %s" % (sa.st_mtime_ns, sb.st_mtime_ns, rel))
    for p in problems:
        print(p)
    return 1 if problems else 0


def main():
    if sys.argv[1] == "make":
        make(sys.argv[2])
        return 0
    if sys.argv[1] == "text":
        text(sys.argv[2], int(sys.argv[3]), "--crlf" in sys.argv[4:])
        return 0
    if sys.argv[1] == "corpus":
        corpus(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
        return 0
    if sys.argv[1] == "random":
        random_file(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        return 0
    if sys.argv[1] == "flip":
        flip(sys.argv[2], int(sys.argv[3]))
        return 0
    if sys.argv[1] == "compare":
        flags = sys.argv[4:]
        return compare(sys.argv[2], sys.argv[3], "--no-modes" not in flags, "--no-times" not in flags)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
