#!/usr/bin/env python3
"""Draws the Windows module's icon (app.ico, resource 100) and the start
dialog's side bitmap (side.bmp, resource 101).

Both show the same mark: a downward arrow into an open tray, white on a deep
teal gradient. The shapes are edge distances sampled 4 x 4 per pixel, so
their edges are smooth without any image library. The files are committed;
run this again only to change the artwork:

    python3 resources/make_images.py resources
"""
import struct
import sys
from pathlib import Path

SAMPLES = 4  # per pixel and axis

TOP = (0x1F, 0x7A, 0x8C)
BOTTOM = (0x0E, 0x3A, 0x52)
WHITE = (0xFF, 0xFF, 0xFF)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def inside_round_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_mark(x, y):
    """The mark in a unit square (0..1 on both axes, y downwards)."""
    # Arrow shaft and head.
    if 0.43 <= x <= 0.57 and 0.08 <= y <= 0.42:
        return True
    if 0.40 <= y <= 0.62 and abs(x - 0.5) <= (0.62 - y) * 1.05:
        return True
    # The tray: a base and two short walls with rounded ends.
    if inside_round_rect(x, y, 0.12, 0.80, 0.88, 0.92, 0.05):
        return True
    if inside_round_rect(x, y, 0.12, 0.62, 0.24, 0.92, 0.05):
        return True
    if inside_round_rect(x, y, 0.76, 0.62, 0.88, 0.92, 0.05):
        return True
    return False


def coverage(test, px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if test(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def draw_icon(size):
    """BGRA rows, top row first."""
    margin = size / 32
    radius = size * 6 / 32
    mark_left, mark_top, mark_size = size * 0.2, size * 0.18, size * 0.6
    rows = []
    for py in range(size):
        row = []
        background = mix(TOP, BOTTOM, py / (size - 1))
        for px in range(size):
            tile = coverage(lambda x, y: inside_round_rect(x, y, margin, margin, size - margin, size - margin, radius),
                            px, py)
            mark = coverage(lambda x, y: inside_mark((x - mark_left) / mark_size, (y - mark_top) / mark_size), px, py)
            color = mix(background, WHITE, mark)
            alpha = round(255 * tile)
            row.append((color[2], color[1], color[0], alpha))
        rows.append(row)
    return rows


def icon_image(size):
    rows = draw_icon(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes(c for pixel in row for c in pixel) for row in reversed(rows))
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:  # transparent where the tile is not
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def write_icon(path):
    sizes = (32, 16)
    images = [icon_image(size) for size in sizes]
    data = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    path.write_bytes(data + b"".join(images))


def draw_side(width, height):
    """RGB rows of the side bitmap, top row first."""
    mark_size = width * 0.62
    mark_left = (width - mark_size) / 2
    mark_top = height * 0.09
    line_y = height * 0.86
    rows = []
    for py in range(height):
        background = mix(TOP, BOTTOM, py / (height - 1))
        row = []
        for px in range(width):
            mark = coverage(lambda x, y: inside_mark((x - mark_left) / mark_size, (y - mark_top) / mark_size), px, py)
            color = mix(background, WHITE, mark)
            # A faint rule near the foot, to give the panel an end.
            if abs(py + 0.5 - line_y) < 0.75 and width * 0.15 <= px < width * 0.85:
                color = mix(color, WHITE, 0.35)
            row.append(color)
        rows.append(row)
    return rows


def quantized(rows):
    """A palette of at most 256 colours and the rows as indices; gradient
    steps are merged (by dropping low bits) until the colours fit."""
    for shift in range(0, 4):
        def key(c):
            return tuple((v >> shift) << shift for v in c)
        palette = sorted({key(c) for row in rows for c in row})
        if len(palette) <= 256:
            index = {c: i for i, c in enumerate(palette)}
            return palette, [[index[key(c)] for c in row] for row in rows]
    raise SystemExit("too many colours")


BI_RLE8 = 1


def rle8_row(row):
    """One row in run-length form: runs of one index as (count, index);
    stretches of at least three differing pixels in absolute mode (0, count,
    indices, padded to a 16-bit boundary); then the end-of-line mark."""
    out = bytearray()
    literal = []

    def flush_literal():
        while literal:
            part, literal[:] = literal[:255], literal[255:]
            if len(part) < 3:
                for index in part:
                    out.extend((1, index))
            else:
                out.extend((0, len(part)))
                out.extend(part)
                if len(part) % 2:
                    out.append(0)

    x = 0
    while x < len(row):
        run = 1
        while x + run < len(row) and row[x + run] == row[x] and run < 255:
            run += 1
        if run >= 2:
            flush_literal()
            out.extend((run, row[x]))
        else:
            literal.append(row[x])
        x += run
    flush_literal()
    out.extend((0, 0))
    return out


def write_bitmap(path, width, height):
    """An 8-bit bitmap, run-length coded: the panel's rows are mostly one
    gradient colour, so it takes a tenth of the plain form in the module."""
    palette, rows = quantized(draw_side(width, height))
    pixels = b"".join(rle8_row(row) for row in reversed(rows))[:-2] + bytes((0, 1))
    colors = b"".join(struct.pack("BBBB", c[2], c[1], c[0], 0) for c in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, BI_RLE8, len(pixels), 2835, 2835, len(palette),
                       0)
    offset = 14 + len(info) + len(colors)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    path.write_bytes(header + info + colors + pixels)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    write_icon(folder / "app.ico")
    # 61 x 186 dialog units of "MS Sans Serif" 8 at 96 dots per inch.
    write_bitmap(folder / "side.bmp", 92, 302)


if __name__ == "__main__":
    main()
