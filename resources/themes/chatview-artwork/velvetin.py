#!/usr/bin/env python3
"""Draws the pictures of the Velvetin Classic chat theme: a tileable velvet background,
the scroll bar's thumb and track and the picture track bar. Plain Python, no imaging
library: run it again after changing a picture and commit what it writes.

    python3 velvetin.py ../chatview/kiv/Velvetin_Classic
"""

import math
import random
import struct
import sys
import zlib
from pathlib import Path


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a), each 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(max(0, min(255, int(round(c)))) for c in pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


class PeriodicNoise:
    """Smooth value noise that repeats every `period` pixels in both directions."""

    def __init__(self, cells, period, seed):
        rng = random.Random(seed)
        self.cells = cells
        self.period = period
        self.grid = [[rng.random() for _ in range(cells)] for _ in range(cells)]

    def __call__(self, x, y):
        fx = x * self.cells / self.period
        fy = y * self.cells / self.period
        x0, y0 = int(math.floor(fx)), int(math.floor(fy))
        tx, ty = fx - x0, fy - y0
        sx = tx * tx * (3 - 2 * tx)
        sy = ty * ty * (3 - 2 * ty)
        c = self.cells
        g = self.grid
        a = g[y0 % c][x0 % c] + (g[y0 % c][(x0 + 1) % c] - g[y0 % c][x0 % c]) * sx
        b = g[(y0 + 1) % c][x0 % c] + (g[(y0 + 1) % c][(x0 + 1) % c] - g[(y0 + 1) % c][x0 % c]) * sx
        return a + (b - a) * sy


def velvet(folder):
    size = 256
    coarse = PeriodicNoise(4, size, 11)
    medium = PeriodicNoise(16, size, 23)
    grain = random.Random(5)
    base = (24, 8, 21)
    light = (66, 22, 55)

    def pixel(x, y):
        # Soft folds across the cloth, broken up by the coarse noise, and a fine pile.
        fold = 0.5 + 0.5 * math.sin(2 * math.pi * (x / size * 3 + coarse(x, y) * 0.9))
        shade = 0.55 * fold + 0.3 * medium(x, y) + 0.15 * grain.random()
        shade = shade ** 1.6
        return tuple(b + (l - b) * shade for b, l in zip(base, light)) + (255,)

    write_png(folder / "velvet.png", size, size, pixel)


def scroll_parts(folder):
    width = 12

    def thumb(x, y):
        # A rounded brass rod seen from the front: bright in the middle, dark at the edges.
        t = (x + 0.5) / width
        glow = math.sin(math.pi * t) ** 0.8
        return (120 + 110 * glow, 78 + 80 * glow, 40 + 40 * glow, 255)

    def track(x, y):
        t = (x + 0.5) / width
        groove = math.sin(math.pi * t)
        return (18 + 14 * groove, 6 + 6 * groove, 16 + 12 * groove, 235)

    write_png(folder / "scroll-thumb.png", width, 4, thumb)
    write_png(folder / "scroll-track.png", width, 4, track)


def track_bar(folder):
    width, height = 600, 12
    mid_x, mid_y = width / 2, height / 2

    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        # A thin golden line that fades out towards both ends...
        along = 1 - abs(px - mid_x) / mid_x
        line = max(0.0, 1 - abs(py - mid_y) / 1.2) * along ** 0.7
        # ...with a diamond in the middle.
        diamond = max(0.0, 1 - (abs(px - mid_x) / 9 + abs(py - mid_y) / 5.5))
        diamond = min(1.0, diamond * 3)
        alpha = max(line, diamond)
        return (222, 176, 92, 255 * alpha)

    write_png(folder / "trackbar.png", width, height, pixel)


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    folder.mkdir(parents=True, exist_ok=True)
    velvet(folder)
    scroll_parts(folder)
    track_bar(folder)


if __name__ == "__main__":
    main()
