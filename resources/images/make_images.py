#!/usr/bin/env python3
"""Draws the viewer's small images (our own art) as RGBA PNG files.

  make_images.py OUTPUT_DIR

Writes close_787.png (the banner's close glyph) and os_windows_788.png, os_mac_789.png,
os_linux_790.png (the host system icons of the auto-login banner).
"""
import math
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x + 0.5, y + 0.5))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def cover(distance):
    """Coverage of a pixel whose centre is `distance` outside an edge (negative: inside)."""
    return max(0.0, min(1.0, 0.5 - distance))


def close_glyph(x, y):
    # Two grey strokes from corner to corner.
    d = min(abs((x - 8) - (y - 8)), abs((x - 8) + (y - 8))) / math.sqrt(2)
    inside = 3 <= x <= 13 and 3 <= y <= 13
    a = cover(d - 1.0) if inside else 0.0
    return (90, 90, 90, int(a * 255 + 0.5))


def windows_icon(x, y):
    # Four blue panes.
    in_pane = 2 <= x <= 23 and 2 <= y <= 23 and abs(x - 12.5) > 0.8 and abs(y - 12.5) > 0.8
    return (0, 120, 215, 255 if in_pane else 0)


def mac_icon(x, y):
    # A dark disc with a small leaf above it.
    body = cover(math.hypot(x - 12.5, y - 15) - 9)
    leaf = cover(math.hypot(x - 15, y - 4.5) - 2.5)
    return (50, 50, 55, int(max(body, leaf) * 255 + 0.5))


def linux_icon(x, y):
    # A black body with a white belly and a yellow foot line.
    body = cover(math.hypot((x - 12.5) / 0.8, y - 13) - 10)
    belly = cover(math.hypot((x - 12.5) / 0.7, y - 15) - 6)
    if 21 <= y <= 24 and 5 <= x <= 20:
        return (240, 180, 20, 255)
    if belly > 0.5:
        return (250, 250, 250, int(body * 255 + 0.5))
    return (20, 20, 20, int(body * 255 + 0.5))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "close_787.png"), 16, 16, close_glyph)
    png(os.path.join(out, "os_windows_788.png"), 25, 25, windows_icon)
    png(os.path.join(out, "os_mac_789.png"), 25, 25, mac_icon)
    png(os.path.join(out, "os_linux_790.png"), 25, 25, linux_icon)


if __name__ == "__main__":
    main()
