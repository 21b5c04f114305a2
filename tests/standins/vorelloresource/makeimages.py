"""Writes the small images of the resource module's stand-in: an icon, a
cursor, a bitmap and a PNG, each a few pixels of known colours."""
import struct
import sys
import zlib

out = sys.argv[1]


def dib(width, height, pixel, mask=True):
    """A 32-bit bottom-up DIB (header + pixels [+ AND mask]); the header's
    height is doubled for icons and cursors."""
    rows = b"".join(bytes(pixel(x, y)) for y in reversed(range(height)) for x in range(width))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * (2 if mask else 1), 1, 32, 0, len(rows), 0, 0, 0, 0)
    and_mask = b"\x00" * (((width + 31) // 32) * 4 * height) if mask else b""
    return header + rows + and_mask


def icon_file(kind, width, height, pixel, hotspot=(0, 0)):
    image = dib(width, height, pixel)
    planes, bits = (1, 32) if kind == 1 else hotspot
    entry = struct.pack("<BBBBHHII", width, height, 0, 0, planes, bits, len(image), 6 + 16)
    return struct.pack("<HHH", 0, kind, 1) + entry + image


def bgra(x, y):
    return (0x33, 0x22, 0x11, 0xFF) if (x + y) % 2 == 0 else (0xFF, 0xFF, 0xFF, 0xFF)


with open(out + "/icon.ico", "wb") as f:
    f.write(icon_file(1, 32, 32, bgra))
with open(out + "/cursor.cur", "wb") as f:
    f.write(icon_file(2, 32, 32, bgra, hotspot=(3, 4)))

# 8 x 6 bitmap, 24 bits, every pixel red 0x11 green 0x22 blue 0x33.
w, h = 8, 6
row = (b"\x33\x22\x11" * w).ljust(((w * 3 + 3) // 4) * 4, b"\x00")
pixels = row * h
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
with open(out + "/image.bmp", "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


# 4 x 3 PNG, RGBA, every pixel 0x44 0x55 0x66 opaque.
w, h = 4, 3
raw = b"".join(b"\x00" + b"\x44\x55\x66\xFF" * w for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) + \
    chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
with open(out + "/image.png", "wb") as f:
    f.write(png)
