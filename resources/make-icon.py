#!/usr/bin/env python3
"""Draws the application icon (256 x 256 RGBA) and writes it as a PNG.

Usage: resources/make-icon.py [OUTPUT]   (default: resources/quorvane-icon.png)

The icon is drawn from signed distance fields, so every edge is
anti-aliased without supersampling. Only the standard library is used.
The PNG in the repository is the output of this script; run it again after
changing the drawing.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 256

BLUE = (0x1B, 0x6E, 0xC2)
GREEN = (0x1A, 0x8F, 0x53)
ORANGE = (0xD9, 0x72, 0x06)
TOP = (0x3A, 0x8D, 0xDE)
BOTTOM = (0x16, 0x5A, 0xA3)
WHITE = (0xFF, 0xFF, 0xFF)
AMBER = (0xFF, 0xB8, 0x4D)


def rounded_box(px, py, cx, cy, hw, hh, r):
    qx = abs(px - cx) - (hw - r)
    qy = abs(py - cy) - (hh - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - r


def capsule(px, py, ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) - r


def coverage(d):
    return min(max(0.5 - d, 0.0), 1.0)


def over(dst, colour, alpha):
    """Straight-alpha source over straight-alpha destination."""
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1.0 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def lerp(c0, c1, t):
    return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(3))


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    out = (0.0, 0.0, 0.0, 0.0)

    # Soft shadow below the tile.
    d_shadow = rounded_box(px, py, 128, 134, 110, 110, 44)
    shadow = max(0.0, 1.0 - max(d_shadow, 0.0) / 10.0) * 0.28
    out = over(out, (0, 0, 0), shadow)

    # The tile: a vertical gradient in the product's blue.
    d_tile = rounded_box(px, py, 128, 126, 110, 110, 44)
    tile = coverage(d_tile)
    if tile > 0.0:
        colour = lerp(TOP, BOTTOM, min(max((py - 16) / 220.0, 0.0), 1.0))
        # The accent band along the bottom edge, in three colours.
        if py > 200:
            third = (px - 18) / (220.0 / 3.0)
            colour = (BLUE, GREEN, ORANGE)[min(max(int(third), 0), 2)]
            colour = lerp(colour, (0, 0, 0), 0.08) if colour == BLUE else colour
        out = over(out, colour, tile)

        # A faint highlight on the upper half.
        d_glow = rounded_box(px, py, 128, 70, 96, 50, 40)
        out = over(out, WHITE, min(max(-d_glow / 24.0, 0.0), 1.0) * 0.10 * tile)

        # The prompt: a chevron and a cursor bar.
        d_chevron = min(capsule(px, py, 64, 72, 114, 114, 12),
                        capsule(px, py, 114, 114, 64, 156, 12))
        out = over(out, WHITE, coverage(d_chevron) * tile)
        d_cursor = capsule(px, py, 134, 158, 190, 158, 12)
        out = over(out, AMBER, coverage(d_cursor) * tile)

    return tuple(int(round(max(0.0, min(1.0, c / 255.0 if i < 3 else c)) * 255)) for i, c in enumerate(out))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "quorvane-icon.png")
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            row.extend(pixel(x, y))
        rows.append(row)
    with open(target, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
