#!/usr/bin/env python3
"""Draws Lumo's icon and writes it as a Windows icon file with several sizes.

    packaging/icon.py OUT.ico [--png DIR]

The drawing is a keyboard key seen from the front, its top face lit by a small round
lamp with four short rays: key bindings, kept in the light. It is made of a few shapes
in a square of side 1 (below), each pixel the average of several samples inside it, so
every size is drawn from the shapes themselves rather than scaled from another size.
The sizes are 16, 24, 32 and 48 pixels (32-bit bitmaps with alpha, as every Windows
reads them) and 256 pixels (PNG, as Windows Vista and later read large icons). The
same script always writes the same bytes. --png also writes each size as a PNG file
into DIR, to look at.
"""

import math
import os
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 256]

# Colours, as (red, green, blue) from 0 to 1.
SIDE = (0.07, 0.09, 0.20)  # the key's lower edge, in shadow
FACE_TOP = (0.20, 0.25, 0.52)  # the key's top face, lighter at the top
FACE_BOTTOM = (0.12, 0.15, 0.36)
RIM = (0.36, 0.42, 0.74)  # the thin light line around the top face
LAMP = (1.00, 0.80, 0.22)  # the lamp and its rays
LAMP_CORE = (1.00, 0.96, 0.78)


def rounded_box(x, y, left, top, right, bottom, radius):
    """The signed distance from (x, y) to the box with rounded corners: below 0 inside."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    return outside + min(max(dx, dy), 0.0) - radius


def segment(x, y, x1, y1, x2, y2, width):
    """The signed distance from (x, y) to a line from (x1, y1) to (x2, y2) with round
    ends, `width` wide."""
    vx, vy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((x - x1) * vx + (y - y1) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - x1 - t * vx, y - y1 - t * vy) - width / 2


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def sample(x, y, pixel):
    """The colour and cover (0 to 1) of the point (x, y); `pixel` is the side of a pixel,
    which thin lines are never made narrower than."""
    colour, cover = (0.0, 0.0, 0.0), 0.0

    def paint(inside, paint_colour):
        nonlocal colour, cover
        if inside:
            colour = paint_colour
            cover = 1.0

    # The key: its shadowed lower edge, then its top face with a thin rim.
    paint(rounded_box(x, y, 0.06, 0.08, 0.94, 0.96, 0.16) < 0, SIDE)
    face = rounded_box(x, y, 0.10, 0.10, 0.90, 0.82, 0.13)
    rim = max(0.022, pixel * 0.9)
    paint(face < 0, RIM)
    paint(face < -rim, mix(FACE_TOP, FACE_BOTTOM, (y - 0.10) / 0.72))
    # The lamp: a glow around it, four rays, the lamp, its bright core.
    lamp_x, lamp_y = 0.50, 0.46
    distance = math.hypot(x - lamp_x, y - lamp_y)
    if face < -rim and distance < 0.36:
        glow = (1 - distance / 0.36) ** 2 * 0.55
        colour = mix(colour, LAMP, glow)
    ray = max(0.055, pixel * 1.2)
    for dx, dy in ((0, -1), (0, 1), (-1, 0), (1, 0)):
        paint(segment(x, y, lamp_x + dx * 0.23, lamp_y + dy * 0.23, lamp_x + dx * 0.30,
                      lamp_y + dy * 0.30, ray) < 0, LAMP)
    paint(distance < 0.15, LAMP)
    paint(math.hypot(x - lamp_x + 0.04, y - lamp_y + 0.04) < 0.06, LAMP_CORE)
    return colour, cover


def draw(size):
    """The icon at `size` pixels: rows of (red, green, blue, alpha) bytes, top row first."""
    grid = 4 if size <= 48 else 2  # samples per pixel side
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            red = green = blue = alpha = 0.0
            for i in range(grid):
                for j in range(grid):
                    x = (column + (j + 0.5) / grid) / size
                    y = (row + (i + 0.5) / grid) / size
                    (r, g, b), a = sample(x, y, 1 / size)
                    red += r * a
                    green += g * a
                    blue += b * a
                    alpha += a
            n = grid * grid
            if alpha == 0:
                pixels.append((0, 0, 0, 0))
                continue
            pixels.append(tuple(round(v / alpha * 255) for v in (red, green, blue))
                          + (round(alpha / n * 255),))
        rows.append(pixels)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap(rows):
    """A 32-bit icon bitmap: the header, the pixels bottom row first (blue, green, red,
    alpha), then the transparency mask (1 bit a pixel, rows of whole 32-bit words)."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for column, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    return header + colours + bytes(mask)


def icon_file(images):
    """The .ico file of `images`: (size, bytes) pairs."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = len(head) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image),
                               offset + len(data))
        data += image
    return head + entries + data


def main(argv):
    if len(argv) not in (1, 3) or (len(argv) == 3 and argv[1] != "--png"):
        sys.exit("usage: packaging/icon.py OUT.ico [--png DIR]")
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append((size, png(rows) if size >= 256 else bitmap(rows)))
        if len(argv) == 3:
            os.makedirs(argv[2], exist_ok=True)
            with open(os.path.join(argv[2], "lumo-%d.png" % size), "wb") as f:
                f.write(png(rows))
    temporary = argv[0] + ".tmp"
    with open(temporary, "wb") as f:
        f.write(icon_file(images))
    os.replace(temporary, argv[0])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
