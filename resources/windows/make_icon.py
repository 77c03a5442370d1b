#!/usr/bin/python3
"""Draws the client's icon, corvanth.ico: a night-blue rounded tile with a
silver crescent ring and a gold spark, at 16, 24, 32 and 48 pixels.

Pure Python (no imaging library): every pixel is the average of 4 x 4
samples of the shapes below, stored as 32-bit BGRA bitmaps in the .ico.
Usage: make_icon.py OUTPUT.ico
"""

import math
import struct
import sys

SIZES = (16, 24, 32, 48)
SAMPLES = 4


def inside_rounded_square(x, y, radius):
    # x, y in 0..1; corners rounded by radius.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def shade(x, y):
    """Colour (r, g, b, a) of the point x, y in the unit square."""
    if not inside_rounded_square(x, y, 0.18):
        return (0, 0, 0, 0)
    # Ring: a circle band, open towards the right like a crescent "C".
    dx, dy = x - 0.47, y - 0.5
    distance = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(-dy, dx))
    if 0.22 <= distance <= 0.34 and not (-38 <= angle <= 38):
        light = 0.78 + 0.22 * (0.5 - y)
        return (int(214 * light), int(222 * light), int(236 * light), 255)
    # Spark: a four-pointed star in the ring's opening.
    sx, sy = abs(x - 0.74), abs(y - 0.5)
    if sx + sy <= 0.11 and (sx * sy) <= 0.0016:
        return (247, 196, 68, 255)
    # Tile: night blue, lighter at the top.
    t = y
    return (int(32 + 30 * (1 - t)), int(44 + 40 * (1 - t)), int(92 + 70 * (1 - t)), 255)


def render(size):
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                            round(acc[2] / acc[3]), round(alpha)))
        rows.append(row)
    return rows


def bitmap(size, rows):
    """A BITMAPINFOHEADER image: BGRA rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for px, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[px // 8] |= 0x80 >> (px % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def main():
    images = [bitmap(size, render(size)) for size in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
