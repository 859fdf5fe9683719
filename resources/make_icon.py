#!/usr/bin/env python3
"""Draws the product logo (a white Bluetooth rune on a blue disc with an
upward arrow) and writes MAINICON.ico: one 32x32 image, 4 bits per pixel,
the standard 16-colour palette, every pixel opaque. Run it again after a
change to the picture; the .ico is checked in."""
import struct
import sys

# The standard 16-colour palette, in its usual order (B, G, R, 0 in the file).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
SILVER, NAVY, BLUE, WHITE, YELLOW = 7, 4, 12, 15, 11
SIZE = 32


def draw():
    px = [[SILVER] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            d = (x - 15.5) ** 2 + (y - 15.5) ** 2
            if d <= 15.5 ** 2:
                px[y][x] = NAVY if d > 13.5 ** 2 else BLUE

    def line(x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            for dx in (0, 1):
                px[y][x + dx] = colour

    # The rune: a stem with two closed arrow heads to the right.
    line(14, 5, 14, 26, WHITE)
    line(14, 5, 20, 10, WHITE)
    line(20, 10, 9, 20, WHITE)
    line(14, 26, 20, 21, WHITE)
    line(20, 21, 9, 11, WHITE)
    # The upgrade arrow at the left.
    line(6, 22, 6, 14, YELLOW)
    line(6, 13, 4, 16, YELLOW)
    line(7, 13, 9, 16, YELLOW)
    return px


def ico(px):
    xor = bytearray()
    for y in range(SIZE - 1, -1, -1):  # bottom-up rows
        row = px[y]
        for x in range(0, SIZE, 2):
            xor.append((row[x] << 4) | row[x + 1])
    and_mask = bytes(SIZE * SIZE // 8)  # all opaque; rows are 4 bytes, no padding needed
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(and_mask),
                         0, 0, 16, 0)
    image = header + palette + bytes(xor) + and_mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + image


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "MAINICON.ico"
    with open(out, "wb") as f:
        f.write(ico(draw()))
