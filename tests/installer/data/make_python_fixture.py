#!/usr/bin/env python3
"""Writes python_lzma.vduf: a package made by a second, independent writer (Python's zlib.crc32 and lzma).

The same text is stored once uncompressed and twice as LZMA streams from Python's lzma module (FORMAT_ALONE,
whose 64-bit size field packages do not carry): once with the default properties, once with lc=1, lp=2,
pb=0. The package reader must unpack all three to the same bytes. Run it from this folder to rebuild the file.
"""
import lzma
import struct
import zlib

TEXT = "".join(
    "line %04d: the client keeps package %d in folder dlls\\%s with version 5.%d.%d\r\n"
    % (i, i * 7 % 13, ("plugins", "help", "lang")[i % 3], i % 10, i * 3 % 100)
    for i in range(70)
).encode("cp1252")


def block(payload, compressed):
    chunks = b""
    for at in range(0, len(payload), 4096):
        chunk = payload[at:at + 4096]
        chunks += struct.pack("<I", zlib.crc32(chunk)) + chunk
    header = struct.pack("<IB", len(chunks), 1 if compressed else 0)
    return struct.pack("<I", zlib.crc32(header)) + header + chunks


def lzma_stream(data, **options):
    alone = lzma.compress(data, format=lzma.FORMAT_ALONE,
                          filters=[dict(id=lzma.FILTER_LZMA1, preset=6, **options)])
    return alone[:5] + alone[13:]  # drop the 64-bit size


def entry(name, data, payload, compressed):
    name = name.encode("cp1252")
    return (b"\x00" + struct.pack(">H", len(name)) + name + struct.pack(">H", 0)
            + struct.pack(">II", len(data), 0) + block(payload, compressed))


entries = [
    entry("python\\stored.txt", TEXT, TEXT, False),
    entry("python\\lzma-default.txt", TEXT, lzma_stream(TEXT), True),
    entry("python\\lzma-lc1-lp2-pb0.txt", TEXT, lzma_stream(TEXT, lc=1, lp=2, pb=0), True),
]
with open("python_lzma.vduf", "wb") as out:
    out.write(b"VDUF1" + struct.pack(">H", len(entries)) + b"".join(entries))
