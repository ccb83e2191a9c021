"""The map role's tiles, the [map] keys in setup.ini and the demo's camera positions."""

import json
import math
import os
import struct
import tempfile
import time
import unittest
import urllib.request
import zlib

from cloudsim import setupini, tiles
from simclient import SimTestCase

TOOLS = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
DEMO = os.path.join(TOOLS, "cloudsim", "scenarios", "demo.json")


def read_png(data):
    """Checks a PNG the way a strict reader would and answers (width, height, rows of RGB)."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        raise AssertionError("no PNG signature")
    pos, chunks = 8, []
    while pos < len(data):
        if pos + 12 > len(data):
            raise AssertionError("cut chunk at %d" % pos)
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise AssertionError("bad CRC in %r" % kind)
        chunks.append((kind, body))
        pos += 12 + length
    kinds = [k for k, _ in chunks]
    if kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or b"IDAT" not in kinds:
        raise AssertionError("chunk order %r" % kinds)
    width, height, depth, colour, comp, filt, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, comp, filt, interlace) != (8, 2, 0, 0, 0):
        raise AssertionError("not 8-bit RGB: %r" % ((depth, colour, comp, filt, interlace),))
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
    stride = 1 + width * 3
    if len(raw) != stride * height:
        raise AssertionError("%d bytes of pixels for %dx%d" % (len(raw), width, height))
    rows = []
    for i in range(height):
        row = raw[i * stride:(i + 1) * stride]
        if row[0] != 0:  # the writer uses no filters; a reader of others is not needed here
            raise AssertionError("row %d has filter %d" % (i, row[0]))
        rows.append(row[1:])
    return width, height, rows


def pixel(rows, x, y):
    return tuple(rows[y][x * 3:x * 3 + 3])


class TileServingTest(SimTestCase):
    def tile(self, path, role="map", method="GET"):
        return self.request(role, method, path)

    def test_tiles_are_png_with_cache_headers(self):
        for path in ("/tiles/day/0/0/0.png", "/tiles/night/19/524287/0.png",
                     "/tiles/day/12/3490/1584.png"):
            with self.subTest(path):
                r = self.tile(path)
                self.assertEqual(r.status, 200, r.body)
                self.assertEqual(r.headers["Content-Type"], "image/png")
                self.assertIn("max-age=", r.headers["Cache-Control"])
                self.assertEqual(read_png(r.body)[:2], (256, 256))
        head = self.tile("/tiles/day/0/0/0.png", method="HEAD")
        self.assertEqual((head.status, head.body), (200, b""))
        self.assertEqual(int(head.headers["Content-Length"]),
                         len(self.tile("/tiles/day/0/0/0.png").body))

    def test_styles_differ_in_colour(self):
        _, _, day = read_png(self.tile("/tiles/day/5/27/12.png").body)
        _, _, night = read_png(self.tile("/tiles/night/5/27/12.png").body)
        # Far from the label and the grid lines: the background of each style.
        self.assertEqual(pixel(day, 230, 230), tiles.STYLES["day"][0])
        self.assertEqual(pixel(night, 230, 230), tiles.STYLES["night"][0])
        self.assertNotEqual(pixel(day, 230, 230), pixel(night, 230, 230))
        # Neither tile is plain: there is a grid and there is text.
        for rows in (day, night):
            self.assertGreater(len({pixel(rows, x, 20) for x in range(256)}), 2)

    def test_neighbouring_tiles_differ(self):
        a = self.tile("/tiles/day/12/3490/1584.png").body
        b = self.tile("/tiles/day/12/3490/1585.png").body
        self.assertNotEqual(read_png(a)[2], read_png(b)[2])

    def test_what_is_not_a_tile_is_404(self):
        for path in ("/tiles/day/0/1/0.png",       # x past 2^z - 1
                     "/tiles/day/0/0/1.png",       # y past 2^z - 1
                     "/tiles/day/3/8/0.png",
                     "/tiles/day/20/0/0.png",      # past the deepest zoom
                     "/tiles/day/-1/0/0.png",
                     "/tiles/sepia/0/0/0.png",     # unknown style
                     "/tiles/day/1/0/0.jpg",
                     "/tiles/day/1/0.png",
                     "/tiles/day/1/0/0/0.png",
                     "/tiles/day/1/x/0.png",
                     "/tiles/day/1/0/0.png?x",     # the query is not part of the path: 200
                     ):
            with self.subTest(path):
                r = self.tile(path)
                self.assertEqual(r.status, 200 if path.endswith("?x") else 404, path)
        # Only the map role draws tiles.
        self.assertEqual(self.tile("/tiles/day/0/0/0.png", role="gps").status, 404)
        self.assertEqual(self.request("map", "POST", "/tiles/day/0/0/0.png").status, 405)

    def test_setup_ini_templates_fetch_tiles(self):
        values = setupini.read_section(self.sim.info["setup_ini"], "map")
        # Plain http on loopback: the embedded browser does not trust the simulator's CA.
        base = "http://127.0.0.1:%d" % self.sim.ports["tiles"]
        self.assertEqual(values, {
            "name0": "Demo day map", "tiles0": base + "/tiles/day/{z}/{x}/{y}.png",
            "attribution0": "Tamsorin simulator tiles", "maxzoom0": "19",
            "name1": "Demo night map", "tiles1": base + "/tiles/night/{z}/{x}/{y}.png",
            "attribution1": "Tamsorin simulator tiles", "maxzoom1": "19", "crs1": "wgs84",
        })
        for key in ("tiles0", "tiles1"):
            url = values[key].format(z=3, x=6, y=3)
            with urllib.request.urlopen(url, timeout=10) as r:
                self.assertEqual(r.status, 200, url)
                self.assertEqual(r.headers["Content-Type"], "image/png")

    def test_merge_keeps_other_keys_and_sections(self):
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, "setup.ini")
        with open(path, "w") as f:
            f.write("[setup]\nlanguage=english\nmap=1\n\n[map]\nname0=My map\n"
                    "tiles0=https://old/{z}/{x}/{y}.png\nmine=kept\n")
        self.sim.merge_setup(path, "/tmp/ca.pem")
        map_keys = setupini.read_section(path, "map")
        self.assertEqual(map_keys["name0"], "Demo day map")
        self.assertTrue(map_keys["tiles0"].endswith("/tiles/day/{z}/{x}/{y}.png"))
        self.assertEqual(map_keys["mine"], "kept")
        self.assertEqual(setupini.read_section(path, "setup"),
                         {"language": "english", "map": "1"})
        self.assertEqual(setupini.read_section(path, "service")["ca_file"], "/tmp/ca.pem")
        with open(path) as f:
            self.assertEqual(f.read().count("[map]"), 1)


class TileMathTest(unittest.TestCase):
    def test_corner_formula(self):
        # Expected values from the other form of the same projection: 2 atan(e^t) - pi/2.
        edge = math.degrees(math.atan(math.sinh(math.pi)))  # the tiling's northern limit
        for z, x, y, lat, lon in [
            (0, 0, 0, edge, -180.0),
            (1, 1, 1, 0.0, 0.0),
            (1, 0, 1, 0.0, -180.0),
            (2, 3, 3, -66.51326044311186, 90.0),
            (12, 3490, 1584, 37.71859032558816, 126.73828125),
            (19, 447077, 203226, 37.460688409207044, 126.98341369628906),
        ]:
            with self.subTest(z=z, x=x, y=y):
                got = tiles.tile_corner(z, x, y)
                self.assertAlmostEqual(got[0], lat, places=4)
                self.assertAlmostEqual(got[1], lon, places=4)

    def test_corner_is_where_the_tile_starts(self):
        # The usual position -> tile formula, run on a point just inside the corner, gives the
        # tile back: the printed corner belongs to that tile, not to a neighbour.
        for z, x, y in [(3, 6, 3), (12, 3490, 1584), (19, 447077, 203226), (5, 0, 31)]:
            n = 2 ** z
            lat, lon = tiles.tile_corner(z, x, y)
            lat -= 1e-9
            lon += 1e-9
            back_x = int((lon + 180.0) / 360.0 * n)
            back_y = int((1.0 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2.0 * n)
            self.assertEqual((back_x, back_y), (x, y))

    def test_corner_text_hemispheres(self):
        self.assertEqual(tiles.corner_text(12, 3490, 1584), ("N 37.7186", "E 126.7383"))
        self.assertEqual(tiles.corner_text(2, 0, 3), ("S 66.5133", "W 180.0000"))

    def test_glyphs_are_five_by_seven(self):
        for ch, rows in tiles._GLYPHS.items():
            self.assertEqual([len(r) for r in rows], [5] * 7, ch)
        for z, x, y in [(19, 524287, 524287), (2, 0, 3)]:
            for text in ("Z %d" % z, "X %d" % x, "Y %d" % y) + tiles.corner_text(z, x, y):
                self.assertTrue(set(text) <= set(tiles._GLYPHS), text)

    def test_cache_is_bounded_and_keeps_the_newest(self):
        cache = tiles.TileCache(limit=3)
        first = cache.get("day", 1, 0, 0)
        for t in [(1, 0, 1), (1, 1, 0), (1, 0, 0), (1, 1, 1)]:
            cache.get("day", *t)
        self.assertEqual(cache.drawn, 4)  # 1/0/0 came from the cache the second time
        self.assertEqual(len(cache.tiles), 3)
        self.assertIs(cache.get("day", 1, 0, 0), first)  # used recently, so still there
        cache.get("day", 1, 0, 1)  # the oldest went
        self.assertEqual(cache.drawn, 5)

    def test_drawing_is_quick(self):
        start = time.perf_counter()
        for i in range(20):
            tiles.render("night", 15, 27000 + i, 12000)
        self.assertLess((time.perf_counter() - start) / 20, 0.05)


class DemoPositionsTest(SimTestCase):
    """The demo scenario puts enough cameras into one city view for pins and a cluster."""

    def scenario(self):
        with open(DEMO) as f:
            return json.load(f)

    def test_city_view(self):
        seoul = {"sw": "37.45_126.85", "ne": "37.65_127.15"}
        public = self.get("map", "/app/free_gps_list.php", **seoul)
        self.assertEqual(public.status, 200)
        cams = {c["psn"]: c for c in public.json()["device list"]["info"]}
        own = [p for p in cams if p.startswith("TSDEMO")]
        self.assertEqual(sorted(own), ["TSDEMO000001", "TSDEMO000002"])
        self.assertGreaterEqual(len(cams) - len(own), 3)
        self.assertTrue(any(c["mode"] == "1" and float(c["speed"]) == 0 for c in cams.values()))
        self.assertGreaterEqual(sum(float(c["speed"]) > 0 for c in cams.values()), 3)
        # A cluster: at least four cameras within 2 km of the demo's first camera.
        home = cams["TSDEMO000001"]

        def km(c):
            dlat = math.radians(float(c["latitude"]) - float(home["latitude"]))
            dlon = math.radians(float(c["longitude"]) - float(home["longitude"])) * math.cos(
                math.radians(float(home["latitude"])))
            return 6371.0 * math.hypot(dlat, dlon)

        self.assertGreaterEqual(sum(km(c) < 2.0 for c in cams.values()), 4)


if __name__ == "__main__":
    unittest.main()
