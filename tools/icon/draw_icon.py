#!/usr/bin/python3
"""Draws the program's icon for the desktop's icon theme: data/icons/kelvor.svg
and data/icons/<size>/kelvor.png, from the same shapes as the window's own
icon (src/shell/AppIcon.cpp): a blue camera body with its lens and a red
recording light, on a 16-unit grid. Run it again after changing the shapes;
its output is kept in the repository.

    /usr/bin/python3 tools/icon/draw_icon.py
"""

import os

from PIL import Image, ImageDraw

BLUE = (0x2A, 0x5D, 0x9F)
RED = (0xE0, 0x20, 0x20)
BODY = (1, 4, 11, 12)  # left, top, right, bottom
BODY_RADIUS = 1.5
LENS = [(11, 7), (15, 4.5), (15, 11.5), (11, 9)]
LIGHT = (3.5, 6.5, 1.1)  # centre x, centre y, radius
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def hexcolour(c):
    return "#%02x%02x%02x" % c


def svg():
    l, t, r, b = BODY
    cx, cy, rad = LIGHT
    lens = " ".join(f"{x:g},{y:g}" for x, y in LENS)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 16 16">
  <rect x="{l}" y="{t}" width="{r - l}" height="{b - t}" rx="{BODY_RADIUS}" fill="{hexcolour(BLUE)}"/>
  <polygon points="{lens}" fill="{hexcolour(BLUE)}"/>
  <circle cx="{cx}" cy="{cy}" r="{rad}" fill="{hexcolour(RED)}"/>
</svg>
"""


def png(size):
    # Drawn eight times as large and scaled down: smooth edges.
    big = size * 8
    s = big / 16
    im = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    l, t, r, b = BODY
    d.rounded_rectangle([l * s, t * s, r * s, b * s], radius=BODY_RADIUS * s, fill=BLUE)
    d.polygon([(x * s, y * s) for x, y in LENS], fill=BLUE)
    cx, cy, rad = LIGHT
    d.ellipse([(cx - rad) * s, (cy - rad) * s, (cx + rad) * s, (cy + rad) * s], fill=RED)
    return im.resize((size, size), Image.LANCZOS)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "icons")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "kelvor.svg"), "w", encoding="utf-8") as f:
        f.write(svg())
    for size in SIZES:
        folder = os.path.join(root, str(size))
        os.makedirs(folder, exist_ok=True)
        png(size).save(os.path.join(folder, "kelvor.png"), optimize=True)


if __name__ == "__main__":
    main()
