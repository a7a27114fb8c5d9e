#!/usr/bin/env python3
"""Draws the plug-ins' small metadata icons and prints them as "base64:" PNG strings.

The icons are our own pixel art, kept here as text so that they can be changed and
redrawn; the output goes into each plug-in's JSON metadata file.
Usage: scripts/make-plugin-icons.py  (prints one line per plug-in)
"""
import base64
import struct
import zlib

PALETTE = {
    '.': (0, 0, 0, 0),
    'k': (40, 44, 52, 255),
    'g': (46, 160, 67, 255),
    'b': (33, 110, 200, 255),
    'y': (230, 180, 30, 255),
    'r': (200, 50, 50, 255),
    'w': (245, 245, 245, 255),
    's': (150, 160, 175, 255),
}

ICONS = {
    # a padlock on a green tile
    'tessel': [
        "....gggggggg....",
        "...gg.wwww.gg...",
        "...g.w....w.g...",
        "..gggggggggggg..",
        "..gwwwwwwwwwwg..",
        "..gwwwwkkwwwwg..",
        "..gwwwwkkwwwwg..",
        "..gwwwwwkwwwwg..",
        "..gggggggggggg..",
        "................",
    ],
    # a key
    'sigilbox': [
        "................",
        "..yyyy..........",
        ".yy..yy.........",
        ".y....y.........",
        ".y....yyyyyyyyy.",
        ".y....yyyyyyyyy.",
        ".yy..yy....y.y..",
        "..yyyy.....y.y..",
        "................",
        "....bbbbbbbbb...",
        "...b.........b..",
        "...b..kkkkk..b..",
        "...b.........b..",
        "....bbbbbbbbb...",
        "................",
        "................",
    ],
    # a ship on a grid
    'gridfleet': [
        "bbbbbbbbbbbbbbbbb",
        "b...b...b...b...b",
        "b...b...b...b...b",
        "bbbbbbbbbbbbbbbbb",
        "b...b...b...b...b",
        "b.sssssssssss...b",
        "bbsssssssssssbbbb",
        "b...sssssssss...b",
        "b...b...b...b...b",
        "bbbbbbbbbbbbbbbbb",
        "b...b.r.b...b...b",
        "b...b.rrb...b...b",
        "bbbbbbbbbbbbbbbbb",
        "b...b...b...b...b",
        "b...b...b...b...b",
        "bbbbbbbbbbbbbbbbb",
    ],
    # noughts and crosses
    'trigrid': [
        "................",
        ".....k....k.....",
        ".r.r.k.bb.k.....",
        "..r..k.bb.k.....",
        ".r.r.k....k.....",
        "kkkkkkkkkkkkkkkk",
        ".....k....k.....",
        ".....k.r.rk.bb..",
        ".....k..r.k.bb..",
        ".....k.r.rk.....",
        "kkkkkkkkkkkkkkkk",
        ".....k....k.....",
        ".bb..k....k.r.r.",
        ".bb..k....k..r..",
        ".....k....k.r.r.",
        "................",
    ],
}


def png(rows):
    height = len(rows)
    width = len(rows[0])
    raw = b''
    for row in rows:
        assert len(row) == width
        raw += b'\x00' + b''.join(bytes(PALETTE[c]) for c in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header)
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


if __name__ == '__main__':
    for name, rows in ICONS.items():
        print(name, 'base64:' + base64.b64encode(png(rows)).decode('ascii'))
