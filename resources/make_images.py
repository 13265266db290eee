#!/usr/bin/env python3
"""Draws the program's own pictures and writes them as 24-bit PNG files.

    python3 resources/make_images.py [output folder]

programicon.png     16 x 16   window icon: an invoice sheet on a teal tile
programiconbmp.png  32 x 32   the same at About box size
tarnlogo.png        60 x 62   the maker's logo: two peaks over a mountain lake
aboutback.png       33 x 211  About box background, stretched over the whole box

Only the standard library is used. Shapes are sampled 4 x 4 per pixel, so edges are
smooth without any image library. The output is deterministic; re-run the script
after changing a drawing and commit the PNG files with it.
"""

import math
import os
import struct
import sys
import zlib

SAMPLES = 4


def png_bytes(width, height, pixels):
    """pixels: rows of (r, g, b) tuples; returns a colour-type-2 (RGB) PNG."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for r, g, b in row:
            raw += bytes((r, g, b))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


class Canvas:
    """A picture in unit coordinates: x and y run from 0 to 1 over the whole image."""

    def __init__(self, width, height, background):
        self.width = width
        self.height = height
        self.pixels = [[tuple(background(x, y, width, height)) for x in range(width)]
                       for y in range(height)]

    def fill(self, inside, colour):
        """Paints colour where inside(u, v) holds, weighted by the covered share of each pixel."""
        for py in range(self.height):
            for px in range(self.width):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        u = (px + (sx + 0.5) / SAMPLES) / self.width
                        v = (py + (sy + 0.5) / SAMPLES) / self.height
                        if inside(u, v):
                            hits += 1
                if hits:
                    share = hits / (SAMPLES * SAMPLES)
                    c = colour(px / self.width, py / self.height) if callable(colour) else colour
                    old = self.pixels[py][px]
                    self.pixels[py][px] = tuple(round(o + (n - o) * share) for o, n in zip(old, c))

    def save(self, path):
        with open(path, "wb") as f:
            f.write(png_bytes(self.width, self.height, self.pixels))


def rect(x0, y0, x1, y1):
    return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1


def rounded_rect(x0, y0, x1, y1, radius_u, radius_v):
    def inside(u, v):
        if not (x0 <= u <= x1 and y0 <= v <= y1):
            return False
        cx = min(max(u, x0 + radius_u), x1 - radius_u)
        cy = min(max(v, y0 + radius_v), y1 - radius_v)
        return ((u - cx) / radius_u) ** 2 + ((v - cy) / radius_v) ** 2 <= 1.0
    return inside


def polygon(points):
    def inside(u, v):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            (xi, yi), (xj, yj) = points[i], points[j]
            if (yi > v) != (yj > v) and u < (xj - xi) * (v - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def ellipse(cx, cy, rx, ry):
    return lambda u, v: ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1.0


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


TEAL = (22, 112, 120)
TEAL_DARK = (12, 70, 78)
PAPER = (250, 250, 244)
FOLD = (196, 214, 212)
INK = (90, 110, 118)
AMBER = (240, 168, 40)


def program_icon(size):
    # A teal tile, lighter at the top, carrying a sheet with a folded corner, a few
    # lines of text and an amber total mark.
    c = Canvas(size, size, lambda x, y, w, h: mix(TEAL, TEAL_DARK, y / h))
    sheet = [(0.22, 0.10), (0.64, 0.10), (0.80, 0.26), (0.80, 0.90), (0.22, 0.90)]
    c.fill(polygon(sheet), PAPER)
    c.fill(polygon([(0.64, 0.10), (0.64, 0.26), (0.80, 0.26)]), FOLD)
    if size >= 24:
        for top in (0.34, 0.46, 0.58):
            c.fill(rect(0.31, top, 0.70, top + 0.045), INK)
    else:
        for top in (0.36, 0.56):
            c.fill(rect(0.32, top, 0.70, top + 0.07), INK)
    c.fill(rect(0.46, 0.72, 0.71, 0.80), AMBER)
    return c


def maker_logo():
    # Night sky over two peaks with snow caps, mirrored in a lake with ripple lines.
    sky_top, sky_low = (16, 30, 64), (44, 86, 140)
    c = Canvas(60, 62, lambda x, y, w, h: mix(sky_top, sky_low, y / (0.62 * h)))
    rock, rock_far, snow = (70, 84, 104), (98, 112, 134), (236, 242, 250)
    c.fill(polygon([(0.30, 0.62), (0.66, 0.20), (1.02, 0.62)]), rock_far)
    c.fill(polygon([(0.56, 0.29), (0.66, 0.20), (0.76, 0.29), (0.70, 0.27), (0.66, 0.31), (0.61, 0.27)]), snow)
    c.fill(polygon([(-0.04, 0.62), (0.34, 0.12), (0.72, 0.62)]), rock)
    c.fill(polygon([(0.23, 0.26), (0.34, 0.12), (0.45, 0.26), (0.39, 0.24), (0.34, 0.29), (0.29, 0.24)]), snow)
    c.fill(ellipse(0.84, 0.14, 0.06, 0.058), (250, 228, 150))
    water_top, water_low = (30, 96, 150), (10, 38, 74)
    c.fill(rect(0.0, 0.62, 1.0, 1.0), lambda x, y: mix(water_top, water_low, (y - 0.62) / 0.38))
    for top, x0, x1 in ((0.70, 0.12, 0.56), (0.79, 0.40, 0.86), (0.88, 0.20, 0.62)):
        c.fill(rect(x0, top, x1, top + 0.02), (120, 176, 214))
    return c


def about_background():
    # Deep blue fading to near black, with a lighter band down the left edge; the box
    # stretches the picture, so it is kept smooth.
    top, bottom, band = (18, 36, 78), (4, 10, 26), (36, 70, 120)

    def background(x, y, w, h):
        base = mix(top, bottom, y / (h - 1))
        glow = math.exp(-((x / (w - 1)) / 0.18) ** 2)
        return mix(base, band, 0.6 * glow)
    return Canvas(33, 211, background)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    pictures = {
        "programicon.png": program_icon(16),
        "programiconbmp.png": program_icon(32),
        "tarnlogo.png": maker_logo(),
        "aboutback.png": about_background(),
    }
    for name, canvas in pictures.items():
        canvas.save(os.path.join(out, name))
        print(f"{name}: {canvas.width} x {canvas.height}")


if __name__ == "__main__":
    main()
