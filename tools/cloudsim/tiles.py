"""Map tiles drawn on request, so the viewer's map works with no internet.

Web-Mercator "slippy map" tiles, 256x256 RGB PNG: a background, a grid and, in a small bitmap
font, the tile's z/x/y and the latitude/longitude of its north-west corner. Rows are built as
bytes and copied, not drawn pixel by pixel, so a tile takes a few milliseconds in CPython.
"""

import collections
import math
import re
import struct
import threading
import zlib

SIZE = 256
MAX_ZOOM = 19
CACHE_TILES = 512
MAX_AGE = 86400  # tiles never change while the simulator runs

# name -> (background, grid, text, label panel)
STYLES = {
    "day": ((238, 234, 214), (176, 190, 160), (40, 48, 40), (252, 250, 240)),
    "night": ((24, 30, 48), (66, 84, 128), (226, 232, 244), (40, 50, 78)),
}

_PATH = re.compile(r"^/tiles/([a-z]+)/(\d{1,2})/(\d{1,7})/(\d{1,7})\.png$")

# 5x7 glyphs: what the tiles print (digits, signs and the letters of the labels).
_GLYPHS = {
    '0': ('.###.', '#...#', '#..##', '#.#.#', '##..#', '#...#', '.###.'),
    '1': ('..#..', '.##..', '..#..', '..#..', '..#..', '..#..', '.###.'),
    '2': ('.###.', '#...#', '....#', '...#.', '..#..', '.#...', '#####'),
    '3': ('#####', '...#.', '..#..', '...#.', '....#', '#...#', '.###.'),
    '4': ('...#.', '..##.', '.#.#.', '#..#.', '#####', '...#.', '...#.'),
    '5': ('#####', '#....', '####.', '....#', '....#', '#...#', '.###.'),
    '6': ('..##.', '.#...', '#....', '####.', '#...#', '#...#', '.###.'),
    '7': ('#####', '....#', '...#.', '..#..', '.#...', '.#...', '.#...'),
    '8': ('.###.', '#...#', '#...#', '.###.', '#...#', '#...#', '.###.'),
    '9': ('.###.', '#...#', '#...#', '.####', '....#', '...#.', '.##..'),
    '.': ('.....', '.....', '.....', '.....', '.....', '.##..', '.##..'),
    '-': ('.....', '.....', '.....', '#####', '.....', '.....', '.....'),
    '/': ('.....', '....#', '...#.', '..#..', '.#...', '#....', '.....'),
    ' ': ('.....', '.....', '.....', '.....', '.....', '.....', '.....'),
    'A': ('.###.', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'),
    'D': ('####.', '#...#', '#...#', '#...#', '#...#', '#...#', '####.'),
    'E': ('#####', '#....', '#....', '####.', '#....', '#....', '#####'),
    'G': ('.###.', '#...#', '#....', '#.###', '#...#', '#...#', '.####'),
    'H': ('#...#', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'),
    'I': ('.###.', '..#..', '..#..', '..#..', '..#..', '..#..', '.###.'),
    'N': ('#...#', '##..#', '#.#.#', '#..##', '#...#', '#...#', '#...#'),
    'S': ('.####', '#....', '#....', '.###.', '....#', '....#', '####.'),
    'T': ('#####', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..'),
    'W': ('#...#', '#...#', '#...#', '#.#.#', '#.#.#', '##.##', '#...#'),
    'X': ('#...#', '#...#', '.#.#.', '..#..', '.#.#.', '#...#', '#...#'),
    'Y': ('#...#', '#...#', '.#.#.', '..#..', '..#..', '..#..', '..#..'),
    'Z': ('#####', '....#', '...#.', '..#..', '.#...', '#....', '#####'),
}
GLYPH_W, GLYPH_H = 5, 7


def _glyph_rows(ch):
    return _GLYPHS.get(ch, _GLYPHS[" "])


def tile_corner(z, x, y):
    """Latitude and longitude (degrees) of the north-west corner of tile z/x/y."""
    n = 2.0 ** z
    lon = x / n * 360.0 - 180.0
    lat = math.degrees(math.atan(math.sinh(math.pi * (1.0 - 2.0 * y / n))))
    return lat, lon


def valid_tile(z, x, y):
    return 0 <= z <= MAX_ZOOM and 0 <= x < (1 << z) and 0 <= y < (1 << z)


def corner_text(z, x, y):
    """The two coordinate lines printed on a tile, hemisphere letters instead of signs."""
    lat, lon = tile_corner(z, x, y)
    return ("%s %.4f" % ("N" if lat >= 0 else "S", abs(lat)),
            "%s %.4f" % ("E" if lon >= 0 else "W", abs(lon)))


class _Canvas:
    def __init__(self, colour):
        row = bytes(colour) * SIZE
        self.rows = [bytearray(row) for _ in range(SIZE)]

    def fill(self, x0, y0, x1, y1, colour):
        x0, x1 = max(0, x0), min(SIZE, x1)
        if x1 <= x0:
            return
        run = bytes(colour) * (x1 - x0)
        for yy in range(max(0, y0), min(SIZE, y1)):
            self.rows[yy][x0 * 3:x1 * 3] = run

    def text(self, x, y, text, scale, colour, background):
        """Prints text with its top-left at (x, y); one row of the line is built per glyph
        row and copied into `scale` canvas rows."""
        width = len(text) * (GLYPH_W + 1) * scale
        on, off = bytes(colour) * scale, bytes(background) * scale
        glyphs = [_glyph_rows(ch) for ch in text]
        for r in range(GLYPH_H):
            line = b"".join(b"".join(on if c == "#" else off for c in g[r]) + off
                            for g in glyphs)
            end = min(SIZE, x + width)
            if end <= x:
                return
            line = line[:(end - x) * 3]
            for k in range(scale):
                yy = y + r * scale + k
                if 0 <= yy < SIZE:
                    self.rows[yy][x * 3:end * 3] = line

    def png(self):
        raw = b"".join(b"\x00" + bytes(r) for r in self.rows)
        return encode_png(SIZE, SIZE, raw)


def _chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def encode_png(width, height, filtered_rows):
    """An 8-bit RGB PNG from rows that already carry their filter byte."""
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
            _chunk(b"IDAT", zlib.compress(filtered_rows, 6)) + _chunk(b"IEND", b""))


def render(style, z, x, y):
    """The PNG bytes of one tile. Raises KeyError for an unknown style and ValueError for a
    tile outside the tiling."""
    bg, grid, ink, panel = STYLES[style]
    if not valid_tile(z, x, y):
        raise ValueError("no tile %d/%d/%d" % (z, x, y))
    c = _Canvas(bg)
    # A finer grid inside the border, so the tile edges and its quarters show while panning.
    for pos in (64, 128, 192):
        c.fill(0, pos, SIZE, pos + 1, grid)
        c.fill(pos, 0, pos + 1, SIZE, grid)
    c.fill(0, 0, SIZE, 2, ink)
    c.fill(0, 0, 2, SIZE, ink)
    c.fill(0, SIZE - 1, SIZE, SIZE, grid)
    c.fill(SIZE - 1, 0, SIZE, SIZE, grid)
    lines = [(style.upper(), 2), ("Z %d" % z, 3), ("X %d" % x, 2), ("Y %d" % y, 2)]
    lines += [(t, 2) for t in corner_text(z, x, y)]
    top = 10
    height = sum(GLYPH_H * s + 6 for _, s in lines) + 4
    c.fill(8, top - 4, 8 + 8 + max(len(t) * (GLYPH_W + 1) * s for t, s in lines),
           top - 4 + height, panel)
    for text, scale in lines:
        c.text(12, top, text, scale, ink, panel)
        top += GLYPH_H * scale + 6
    return c.png()


class TileCache:
    """The newest tiles drawn, at most `limit` of them."""

    def __init__(self, limit=CACHE_TILES):
        self.limit = limit
        self.lock = threading.Lock()
        self.tiles = collections.OrderedDict()
        self.drawn = 0

    def get(self, style, z, x, y):
        key = (style, z, x, y)
        with self.lock:
            png = self.tiles.get(key)
            if png is not None:
                self.tiles.move_to_end(key)
                return png
        png = render(style, z, x, y)  # outside the lock: other tiles are drawn meanwhile
        with self.lock:
            self.drawn += 1
            self.tiles[key] = png
            self.tiles.move_to_end(key)
            while len(self.tiles) > self.limit:
                self.tiles.popitem(last=False)
        return png


def parse_path(path):
    """(style, z, x, y) of a tile address, or None when it is not one of ours."""
    m = _PATH.match(path)
    if not m or m.group(1) not in STYLES:
        return None
    z, x, y = (int(g) for g in m.groups()[1:])
    return (m.group(1), z, x, y) if valid_tile(z, x, y) else None


def template(base_url, style):
    """The Leaflet address template of a style on the map role at base_url."""
    return "%s/tiles/%s/{z}/{x}/{y}.png" % (base_url.rstrip("/"), style)
