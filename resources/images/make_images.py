#!/usr/bin/env python3
"""Draws the viewer's small images (our own art) as RGBA PNG files.

  make_images.py OUTPUT_DIR

Writes app_icon_101.png (the program's small icon, on its windows' title bars), close_787.png (the banner's close glyph) and os_windows_788.png, os_mac_789.png,
os_linux_790.png (the host system icons of the auto-login banner), view_only_1017.png (the pointer of
view-only mode), and the toolbar's button
images toolbar_<id>.png: one glyph per button, in its normal, hot and pushed shades, on a clear
background (the bar paints each button's colour under it), and caption_<id>.png, the Android caption
bar's strip (140) and its buttons in their normal, pressed and hover looks. The two waiting animations are GIF files:
connecting_8818.gif (the connecting overlay) and loader_8851.gif (the USB dialog's loader). The USB
Redirection dialog's images: share_arrow_783.png and unshare_arrow_784.png, usb_device_786.png (a
device's row), usb_device_auto_793.png (the row of a device redirected automatically), the lists'
header icons usb_local_781.png and usb_remote_782.png, and auto_on_791.png, auto_off_792.png (its automatic-redirection toggle).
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


def app_icon(x, y):
    # The program's small icon: a white screen on a blue rounded square.
    corner = max(abs(x - 8) - 5, 0), max(abs(y - 8) - 5, 0)
    tile = cover(math.hypot(*corner) - 2)
    screen = 3.5 <= x <= 12.5 and 4 <= y <= 10
    stand = (7 <= x <= 9 and 10 <= y <= 12) or (5 <= x <= 11 and 12 <= y <= 13)
    if screen or stand:
        return (255, 255, 255, 255)
    return (0, 120, 215, int(tile * 255 + 0.5))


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


# ---- toolbar buttons ----
# Glyphs are drawn in a unit box (u, v in 0..1) and kept to its middle, so a button's corners always
# show the button's own colour.


def seg(u, v, a, b):
    """Distance from (u, v) to the segment a-b."""
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(u - ax - t * dx, v - ay - t * dy)


def strokes(lines, width=0.07):
    def glyph(u, v):
        return min(seg(u, v, a, b) for a, b in lines) - width / 2
    return glyph


def box_outline(x0, y0, x1, y1):
    return [((x0, y0), (x1, y0)), ((x1, y0), (x1, y1)), ((x1, y1), (x0, y1)), ((x0, y1), (x0, y0))]


GLYPHS = {
    "close": strokes([((0.36, 0.28), (0.64, 0.72)), ((0.64, 0.28), (0.36, 0.72))]),
    # An eye: two arcs and the pupil.
    "view": lambda u, v: min(abs(math.hypot((u - 0.5) / 0.2, (v - 0.5) / 0.16) - 1) * 0.16 - 0.03,
                             math.hypot((u - 0.5) * 1.6, v - 0.5) - 0.07),
    # Three slider lines with knobs.
    "utilities": lambda u, v: min(
        strokes([((0.35, y), (0.65, y)) for y in (0.32, 0.5, 0.68)], 0.05)(u, v),
        min(math.hypot((u - x) * 1.8, v - y) - 0.06 for x, y in ((0.42, 0.32), (0.58, 0.5), (0.46, 0.68)))),
    # A play triangle.
    "actions": strokes([((0.42, 0.28), (0.62, 0.5)), ((0.62, 0.5), (0.42, 0.72)), ((0.42, 0.72), (0.42, 0.28))]),
    # Two arrows, up and down.
    "files": strokes([((0.42, 0.72), (0.42, 0.28)), ((0.37, 0.38), (0.42, 0.28)), ((0.47, 0.38), (0.42, 0.28)),
                      ((0.58, 0.28), (0.58, 0.72)), ((0.53, 0.62), (0.58, 0.72)), ((0.63, 0.62), (0.58, 0.72))]),
    # A key cap with a line on it.
    "keys": strokes(box_outline(0.36, 0.3, 0.64, 0.7) + [((0.42, 0.58), (0.58, 0.58))]),
    # A monitor on its stand.
    "monitor": strokes(box_outline(0.35, 0.28, 0.65, 0.6) + [((0.5, 0.6), (0.5, 0.7)), ((0.42, 0.72), (0.58, 0.72))]),
    # A speaker, crossed out (sound off) or with waves (sound on).
    "sound_off": strokes([((0.36, 0.42), (0.36, 0.58)), ((0.36, 0.42), (0.46, 0.3)), ((0.46, 0.3), (0.46, 0.7)),
                          ((0.46, 0.7), (0.36, 0.58)), ((0.52, 0.4), (0.62, 0.6)), ((0.62, 0.4), (0.52, 0.6))]),
    "sound_on": lambda u, v: min(
        strokes([((0.36, 0.42), (0.36, 0.58)), ((0.36, 0.42), (0.46, 0.3)), ((0.46, 0.3), (0.46, 0.7)),
                 ((0.46, 0.7), (0.36, 0.58))])(u, v),
        (abs(math.hypot((u - 0.46) * 1.6, v - 0.5) - 0.13) - 0.035) if u > 0.5 else 1.0),
    # Corners pointing out (full screen) or in (back to a window).
    "expand": strokes([((0.36, 0.28), (0.44, 0.28)), ((0.36, 0.28), (0.36, 0.4)), ((0.64, 0.28), (0.56, 0.28)),
                       ((0.64, 0.28), (0.64, 0.4)), ((0.36, 0.72), (0.44, 0.72)), ((0.36, 0.72), (0.36, 0.6)),
                       ((0.64, 0.72), (0.56, 0.72)), ((0.64, 0.72), (0.64, 0.6))]),
    "shrink": strokes([((0.36, 0.4), (0.44, 0.4)), ((0.44, 0.28), (0.44, 0.4)), ((0.64, 0.4), (0.56, 0.4)),
                       ((0.56, 0.28), (0.56, 0.4)), ((0.36, 0.6), (0.44, 0.6)), ((0.44, 0.72), (0.44, 0.6)),
                       ((0.64, 0.6), (0.56, 0.6)), ((0.56, 0.72), (0.56, 0.6))]),
    "up": strokes([((0.38, 0.62), (0.5, 0.38)), ((0.5, 0.38), (0.62, 0.62))], 0.1),
    "down": strokes([((0.38, 0.38), (0.5, 0.62)), ((0.5, 0.62), (0.62, 0.38))], 0.1),
    "grip": lambda u, v: min(math.hypot((u - x) * 1.3, v - y) - 0.06 for x in (0.35, 0.5, 0.65) for y in (0.3, 0.5, 0.7)),
    "minimize": strokes([((0.35, 0.66), (0.65, 0.66))], 0.12),
}

WHITE_SHADES = ((236, 242, 250), (255, 255, 255), (205, 215, 228))  # normal, hot, pushed, on colour
BLUE_SHADES = ((16, 64, 122), (86, 148, 199), (10, 40, 76))          # on white

# (id, glyph, shades, state index, size)
# Drawn at the buttons' own pixel sizes in the bars' dialog units (7 x 14 for "MS Shell Dlg" 8 here): a
# picture stretched by a fraction of a pixel blurs one-pixel strokes into the button's colour.
MAIN = (61, 31)
SMALL = (28, 21)
TOOLBAR = []
for ids, glyph in (((502, 504, 503), "close"), ((8843, 8845, 505), "view"), ((533, 532, 531), "utilities"),
                   ((513, 512, 511), "actions"), ((515, 514, 516), "files"), ((508, 509, 510), "keys"),
                   ((549, 550, 551), "monitor"), ((552, 554, 553), "sound_off"), ((530, 529, 528), "sound_on"),
                   ((518, 517, 519), "expand"), ((526, 525, 524), "shrink")):
    for state, i in enumerate(ids):
        TOOLBAR.append((i, glyph, WHITE_SHADES, state, MAIN))
for ids, glyph in (((520, 521, 522), "up"), ((555, 556, 557), "down")):
    for state, i in enumerate(ids):
        TOOLBAR.append((i, glyph, BLUE_SHADES, state, (35, 31)))
TOOLBAR.append((751, "grip", BLUE_SHADES, 0, SMALL))
TOOLBAR.append((752, "minimize", BLUE_SHADES, 0, SMALL))


def toolbar_image(glyph, colour, size):
    w, h = size
    scale = min(w, h)

    def pixel(x, y):
        # Square units centred on the image, so glyphs keep their shape on wide buttons.
        u = 0.5 + (x - w / 2) / scale
        v = 0.5 + (y - h / 2) / scale
        a = cover(GLYPHS[glyph](u, v) * scale)
        return (colour[0], colour[1], colour[2], int(a * 255 + 0.5))
    return pixel


# ---- the Android caption bar ----
# Square buttons drawn at 64 pixels (the bar stretches them to its height) on the bar's dark strip:
# a light glyph on a rounded plate that lightens under the pointer and darkens when pressed. Hosts of
# older protocol versions get one greyed picture for the navigation buttons.
CAPTION_BAR = (32, 36, 42)
CAPTION_PLATES = ((52, 58, 68), (24, 27, 32), (78, 88, 104))  # normal, pressed, hover
CAPTION_GREY_PLATE = (40, 44, 50)
CAPTION_GLYPHS = {
    "close": GLYPHS["close"],
    "info": lambda u, v: min(strokes([((0.5, 0.46), (0.5, 0.7))], 0.08)(u, v), math.hypot(u - 0.5, v - 0.33) - 0.05),
    "view": GLYPHS["view"],
    "utilities": GLYPHS["utilities"],
    "back": strokes([((0.62, 0.3), (0.36, 0.5)), ((0.36, 0.5), (0.62, 0.7)), ((0.62, 0.7), (0.62, 0.3))], 0.06),
    "home": lambda u, v: abs(math.hypot(u - 0.5, v - 0.5) - 0.17) - 0.035,
    "recents": strokes(box_outline(0.34, 0.34, 0.66, 0.66), 0.07),
}
# (glyph, (normal, pressed, hover) at 32, the same at 64, older 32, older 64)
CAPTION_BUTTONS = (
    ("close", (8763, 8768, 8773), (8778, 8788, 8783), None, None),
    ("info", (8765, 8770, 8775), (8780, 8790, 8785), None, None),
    ("view", (8843, 8847, 8845), (8842,), 8847, 8846),
    ("utilities", (8836, 8840, 8838), (8837,), 8840, 8841),
    ("back", (8764, 8769, 8774), (8779, 8789, 8784), 8791, 8792),
    ("home", (8761, 8766, 8771), (8776, 8786, 8781), 8793, 8794),
    ("recents", (8762, 8767, 8772), (8777, 8787, 8782), 8795, 8796),
)


def caption_button(glyph, plate, ink):
    size = 64

    def pixel(x, y):
        u, v = x / size, y / size
        # A plate with rounded corners, two pixels in from the square's edge.
        dx, dy = max(abs(x - 32) - 22, 0), max(abs(y - 32) - 22, 0)
        on_plate = cover(math.hypot(dx, dy) - 8)
        g = cover(CAPTION_GLYPHS[glyph](u, v) * size)
        base = [CAPTION_BAR[i] + (plate[i] - CAPTION_BAR[i]) * on_plate for i in range(3)]
        return tuple(int(base[i] + (ink[i] - base[i]) * g + 0.5) for i in range(3)) + (255,)
    return pixel


def caption_pictures():
    """(id, pixel function) for every picture of the bar; 140 is the strip itself."""
    out = {140: lambda x, y: CAPTION_BAR + (255,)}
    white, grey = (240, 244, 250), (120, 126, 134)
    for glyph, small, large, old_small, old_large in CAPTION_BUTTONS:
        for ids in (small, large):
            for look, i in enumerate(ids):
                out.setdefault(i, caption_button(glyph, CAPTION_PLATES[look], white))
        for i in (old_small, old_large):
            # The View and Utilities pictures of older hosts are those of a pressed button.
            if i is not None and i not in out:
                out[i] = caption_button(glyph, CAPTION_GREY_PLATE, grey) if glyph in ("back", "home", "recents") \
                    else caption_button(glyph, CAPTION_PLATES[1], white)
    return out


def view_only_pointer(x, y):
    # A white arrow outlined in black with a small eye at its lower right: the pointer of view-only mode.
    def in_arrow(px, py):
        return 0 <= py <= 16 and 0 <= px <= py * 0.6 and not (py > 12 and px > 16 - py)
    eye = math.hypot((x - 22) / 8, (y - 22) / 5)
    if eye <= 1:
        pupil = math.hypot(x - 22, y - 22) <= 2.2
        return (0, 0, 0, 255) if pupil or eye > 0.8 else (255, 255, 255, 255)
    if in_arrow(x - 1, y - 1):
        edge = not (in_arrow(x - 2, y - 1) and in_arrow(x, y - 1) and in_arrow(x - 1, y - 2) and in_arrow(x - 1, y))
        return (0, 0, 0, 255) if edge else (255, 255, 255, 255)
    return (0, 0, 0, 0)


def gif(path, width, height, frames, delay_cs, colour):
    """An animated GIF drawn in shades between white and `colour`: each frame is a function
    (x, y) -> strength 0..1. The LZW stream restarts its table often enough that codes stay 9 bits wide."""
    palette = b"".join(bytes(int(255 - (255 - c) * i / 255 + 0.5) for c in colour) for i in range(256))

    def lzw(pixels):
        clear, end, bits, acc, out = 256, 257, 0, 0, bytearray()

        def put(code):
            nonlocal bits, acc
            acc |= code << bits
            bits += 9
            while bits >= 8:
                out.append(acc & 0xFF)
                acc >>= 8
                bits -= 8
        for i, p in enumerate(pixels):
            if i % 200 == 0:
                put(clear)
            put(p)
        put(end)
        if bits:
            out.append(acc & 0xFF)
        blocks = bytearray([8])
        for i in range(0, len(out), 255):
            part = out[i:i + 255]
            blocks += bytes([len(part)]) + part
        return bytes(blocks + b"\x00")

    data = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        pixels = [min(255, int(frame(x + 0.5, y + 0.5) * 255 + 0.5)) for y in range(height) for x in range(width)]
        data += b"\x21\xf9\x04\x04" + struct.pack("<H", delay_cs) + b"\x00\x00"
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + lzw(pixels)
    with open(path, "wb") as f:
        f.write(data + b"\x3b")


def spinner(size, step, count=12):
    """A ring of dots; the dot at `step` is the strongest and the ones behind it fade."""
    centre, radius, dot = size / 2, size * 0.34, size * 0.075

    def strength(x, y):
        a = math.atan2(y - centre, x - centre)
        k = int(round((a + math.pi / 2) / (2 * math.pi) * count)) % count
        dx = x - centre - radius * math.sin(k * 2 * math.pi / count)
        dy = y - centre + radius * math.cos(k * 2 * math.pi / count)
        return cover(math.hypot(dx, dy) - dot) * (1.0 - ((step - k) % count) / count * 0.85)
    return strength


def arrow(pointing_right):
    """A blue arrow across a 53 x 40 image: a shaft and a head."""
    def pixel(x, y):
        u = x if pointing_right else 53 - x
        shaft = 8 <= u <= 32 and abs(y - 20) <= 5
        head = 32 <= u <= 46 and abs(y - 20) <= (46 - u) * 12 / 14
        return (0, 120, 215, 255 if shaft or head else 0)
    return pixel


def usb_device(x, y):
    # A grey plug: a body with two contacts on its top.
    body = 9 <= x <= 21 and 11 <= y <= 27
    tip = 11 <= x <= 19 and 3 <= y <= 11 and not (12.5 <= x <= 14.5 and 5 <= y <= 7) and not (
        15.5 <= x <= 17.5 and 5 <= y <= 7)
    return (96, 104, 112, 255 if body or tip else 0)


def usb_blue_device(x, y):
    # The device of a row that is redirected automatically: the plug in blue.
    r, g, b, a = usb_device(x, y)
    return (0, 120, 215, a)


def list_header(remote):
    """48 x 48, opaque: a blue disc holding a white screen, with a plug beside it for the remote list."""
    def pixel(x, y):
        disc = cover(math.hypot(x - 23.5, y - 23.5) - 22)
        screen = 12 <= x <= 35 and 14 <= y <= 29
        inner = 14 <= x <= 33 and 16 <= y <= 27
        stand = 21 <= x <= 26 and 30 <= y <= 34
        base = 16 <= x <= 31 and 34 <= y <= 35
        plug = remote and 28 <= x <= 33 and 20 <= y <= 25
        white = (screen and not inner) or stand or base or plug
        blue = (0, 120, 215) if not remote else (16, 64, 122)
        if disc <= 0:
            return (255, 255, 255, 255)
        c = (255, 255, 255) if white else blue
        mix = tuple(int(255 + (v - 255) * disc + 0.5) for v in c)
        return mix + (255,)
    return pixel


def toggle(on):
    # A rounded switch standing 18 x 22: its knob up and blue when on, down and grey when off.
    def pixel(x, y):
        track = cover(max(abs(x - 9) - 6, 0) + max(abs(y - 11) - 6, 0) - 2.5)
        knob = cover(math.hypot(x - 9, y - (7 if on else 15)) - 4)
        colour = (0, 120, 215) if on else (150, 150, 150)
        if knob > 0:
            return (255, 255, 255, int(knob * 255 + 0.5)) if track > 0 else (0, 0, 0, 0)
        return colour + (int(track * 255 + 0.5),)
    return pixel


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "close_787.png"), 16, 16, close_glyph)
    png(os.path.join(out, "app_icon_101.png"), 16, 16, app_icon)
    png(os.path.join(out, "os_windows_788.png"), 25, 25, windows_icon)
    png(os.path.join(out, "os_mac_789.png"), 25, 25, mac_icon)
    png(os.path.join(out, "os_linux_790.png"), 25, 25, linux_icon)
    png(os.path.join(out, "view_only_1017.png"), 32, 32, view_only_pointer)
    for i, pixel in caption_pictures().items():
        png(os.path.join(out, "caption_%d.png" % i), 64 if i != 140 else 8, 64 if i != 140 else 8, pixel)
    for i, glyph, shades, state, size in TOOLBAR:
        png(os.path.join(out, "toolbar_%d.png" % i), size[0], size[1], toolbar_image(glyph, shades[state], size))
    png(os.path.join(out, "share_arrow_783.png"), 53, 40, arrow(True))
    png(os.path.join(out, "unshare_arrow_784.png"), 53, 40, arrow(False))
    png(os.path.join(out, "usb_device_786.png"), 30, 30, usb_device)
    png(os.path.join(out, "usb_device_auto_793.png"), 30, 30, usb_blue_device)
    png(os.path.join(out, "usb_local_781.png"), 48, 48, list_header(False))
    png(os.path.join(out, "usb_remote_782.png"), 48, 48, list_header(True))
    png(os.path.join(out, "auto_on_791.png"), 18, 22, toggle(True))
    png(os.path.join(out, "auto_off_792.png"), 18, 22, toggle(False))
    gif(os.path.join(out, "connecting_8818.gif"), 120, 120, [spinner(120, i) for i in range(12)], 8,
        (16, 64, 122))
    gif(os.path.join(out, "loader_8851.gif"), 64, 64, [spinner(64, i, 8) for i in range(8)], 10, (0, 120, 215))


if __name__ == "__main__":
    main()
