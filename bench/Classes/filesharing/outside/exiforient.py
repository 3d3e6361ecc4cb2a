#!/usr/bin/env python3
"""Writes a JPEG's EXIF orientation as a camera does: an APP1 segment with Make, Model and Orientation
right after the start of the image, in place of any APP1 the file had. Usage: exiforient.py FILE N"""
import struct
import sys


def exif(orientation):
    entries = []
    strings = b""
    # The IFD holds 3 entries: 2 + 3 * 12 + 4 bytes after the 8-byte TIFF header.
    data_at = 8 + 2 + 3 * 12 + 4
    for tag, text in ((0x010F, b"Camera\0"), (0x0110, b"Outside Set\0")):
        entries.append(struct.pack(">HHII", tag, 2, len(text), data_at + len(strings)))
        strings += text
    entries.append(struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0))
    tiff = b"MM\0*" + struct.pack(">I", 8) + struct.pack(">H", 3) + b"".join(entries) + b"\0\0\0\0" + strings
    body = b"Exif\0\0" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def main():
    path, orientation = sys.argv[1], int(sys.argv[2])
    data = open(path, "rb").read()
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    rest = data[2:]
    # Drop the APP0/APP1 segments the encoder wrote; the new APP1 comes first.
    while rest[:2] in (b"\xff\xe0", b"\xff\xe1"):
        length = struct.unpack(">H", rest[2:4])[0]
        rest = rest[2 + length:]
    open(path, "wb").write(b"\xff\xd8" + exif(orientation) + rest)


if __name__ == "__main__":
    main()
