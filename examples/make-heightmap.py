#!/usr/bin/env python3
"""Writes examples/heightmap.png: a 100 x 80 8-bit grey height map of a few smooth
hills, a ridge and a valley. Deterministic; needs only the Python standard library.

    python3 examples/make-heightmap.py [OUTPUT.png]
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 100, 80

# (centre x, centre y, radius, height) in picture coordinates, y downwards.
HILLS = [
    (32.0, 30.0, 11.0, 1.00),
    (66.0, 24.0, 9.0, 0.62),
    (72.0, 56.0, 12.0, 0.48),
    (24.0, 60.0, 8.0, 0.30),
    (50.0, 42.0, 10.0, 0.22),
    (88.0, 40.0, 6.0, 0.18),
]


def height(x, y):
    h = 0.0
    for cx, cy, r, a in HILLS:
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        h += a * math.exp(-d2 / (2.0 * r * r))
    # A ridge running from the big hill towards the bottom right.
    t = max(0.0, min(1.0, ((x - 30.0) * 0.7 + (y - 28.0) * 0.7) / 50.0))
    px, py = 30.0 + t * 35.0, 28.0 + t * 35.0
    h += 0.30 * (1.0 - t) * math.exp(-((x - px) ** 2 + (y - py) ** 2) / 40.0)
    # Gentle ripples so that the slopes are not too smooth.
    h += 0.02 * math.sin(x * 0.55) * math.cos(y * 0.47)
    return h


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "heightmap.png")
    values = [[height(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    lo = min(min(row) for row in values)
    hi = max(max(row) for row in values)
    raw = bytearray()
    for row in values:
        raw.append(0)  # filter type: none
        raw.extend(int(round(8 + (v - lo) / (hi - lo) * 240)) for v in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 0, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
           + chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
