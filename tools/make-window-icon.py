#!/usr/bin/env python3
"""Writes the window's icon gui/tv-icon-multiple.ico: a white cross on a blue rounded square,
at 16, 32 and 48 pixels, each as a 32-bit BMP image with its AND mask (the classic ICO form
that every reader understands). Run from the repository root; the output is committed.
"""
import struct
import sys

BLUE = (0x1F, 0x5F, 0xA8)
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(x, y, size):
    """RGBA of one pixel; y counts from the top."""
    px, py = x + 0.5, y + 0.5
    radius = size / 5
    # The nearest point of the square shrunk by `radius`: farther than `radius` is a corner.
    nx = min(max(px, radius), size - radius)
    ny = min(max(py, radius), size - radius)
    if (px - nx) ** 2 + (py - ny) ** 2 > radius ** 2:
        return (0, 0, 0, 0)
    arm, centre, margin = size / 6, size / 2, size / 5
    in_vertical = abs(px - centre) <= arm and margin <= py <= size - margin
    in_horizontal = abs(py - centre) <= arm and margin <= px <= size - margin
    return (*(WHITE if in_vertical or in_horizontal else BLUE), 0xFF)


def bmp_image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    for y in reversed(range(size)):  # BMP rows go bottom-up
        row = bytearray()
        bits = 0
        mask = bytearray()
        for x in range(size):
            r, g, b, a = pixel(x, y, size)
            row += bytes((b, g, r, a))
            bits = (bits << 1) | (1 if a == 0 else 0)
            if x % 8 == 7:
                mask.append(bits)
                bits = 0
        while len(mask) % 4:
            mask.append(0)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    return header + b"".join(rows) + b"".join(mask_rows)


def ico(sizes):
    images = [bmp_image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "gui/tv-icon-multiple.ico"
    with open(target, "wb") as f:
        f.write(ico([16, 32, 48]))
