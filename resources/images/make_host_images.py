#!/usr/bin/env python3
"""Draws the host program's small icons (our own art) as RGBA PNG files.

  make_host_images.py OUTPUT_DIR

Writes host_icon_102.png (the program's icon: a white screen on a green rounded square, on the chat
window and the standard edition's file-transfer event log) and host_icon_35696.png (a white arrow
into a tray on an orange rounded square, the Rodiru edition's file-transfer event log).
"""
import math
import os
import sys

from make_images import cover, png


def tile_alpha(x, y):
    corner = max(abs(x - 8) - 5, 0), max(abs(y - 8) - 5, 0)
    return int(cover(math.hypot(*corner) - 2) * 255 + 0.5)


def program_icon(x, y):
    screen = 3.5 <= x <= 12.5 and 4 <= y <= 10
    stand = (7 <= x <= 9 and 10 <= y <= 12) or (5 <= x <= 11 and 12 <= y <= 13)
    if screen or stand:
        return (255, 255, 255, 255)
    return (16, 124, 16, tile_alpha(x, y))


def transfer_icon(x, y):
    shaft = 7 <= x <= 9 and 3 <= y <= 8
    head = y >= 8 and y <= 11 and abs(x - 8) <= 11 - y
    tray = 3 <= y - 9 <= 4 and 3 <= x <= 13
    if shaft or head or tray:
        return (255, 255, 255, 255)
    return (232, 120, 0, tile_alpha(x, y))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "host_icon_102.png"), 16, 16, program_icon)
    png(os.path.join(out, "host_icon_35696.png"), 16, 16, transfer_icon)


if __name__ == "__main__":
    main()
