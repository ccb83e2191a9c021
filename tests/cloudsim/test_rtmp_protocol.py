"""The relay's RTMP pieces without a network: chunk streams, AMF0, GPS samples, the live feed."""

import math
import random
import struct
import unittest

from cloudsim import amf0, livemedia
from cloudsim.rtmpchunk import (MAX_CHUNK_SIZE, ChunkReader, ChunkWriter, ProtocolError,
                                control)


def chunks_by_hand(fmt, csid, ts=None, length=None, mtype=None, msid=None, ext=None):
    """One chunk header as the protocol lays it out, for fixtures independent of the writer."""
    if csid < 64:
        out = bytes([(fmt << 6) | csid])
    elif csid < 320:
        out = bytes([fmt << 6, csid - 64])
    else:
        out = bytes([(fmt << 6) | 1, (csid - 64) & 0xFF, (csid - 64) >> 8])
    if fmt <= 2:
        out += ts.to_bytes(3, "big")
    if fmt <= 1:
        out += length.to_bytes(3, "big") + bytes([mtype])
    if fmt == 0:
        out += struct.pack("<I", msid)
    if ext is not None:
        out += struct.pack(">I", ext)
    return out


def summary(msgs):
    return [(m.csid, m.fmt, m.timestamp, m.type, m.msid, m.body) for m in msgs]


class ChunkReaderTest(unittest.TestCase):
    def test_header_forms_by_hand(self):
        # Four messages on chunk stream 4 using each header form once, at chunk size 128.
        body = bytes(range(200))
        data = (chunks_by_hand(0, 4, 1000, 200, 9, 1) + body[:128]
                + chunks_by_hand(3, 4) + body[128:]
                + chunks_by_hand(1, 4, 40, 3, 8) + b"abc"
                + chunks_by_hand(2, 4, 20) + b"def"
                + chunks_by_hand(3, 4) + b"ghi")
        got = summary(ChunkReader().feed(data))
        self.assertEqual(got, [
            (4, 0, 1000, 9, 1, body),
            (4, 1, 1040, 8, 1, b"abc"),
            (4, 2, 1060, 8, 1, b"def"),
            (4, 3, 1080, 8, 1, b"ghi"),  # form 3 repeats the last delta
        ])

    def test_form_3_after_form_0_repeats_its_timestamp_as_delta(self):
        data = chunks_by_hand(0, 6, 0, 2, 8, 1) + b"\xf2\x00" + chunks_by_hand(3, 6) + b"\xf2\x01"
        data += chunks_by_hand(0, 7, 500, 1, 8, 1) + b"x" + chunks_by_hand(3, 7) + b"y"
        self.assertEqual([m.timestamp for m in ChunkReader().feed(data)], [0, 0, 500, 1000])

    def test_chunk_stream_id_forms(self):
        for csid in (2, 63, 64, 319, 320, 65599):
            with self.subTest(csid=csid):
                data = chunks_by_hand(0, csid, 5, 1, 20, 0) + b"z"
                (m,) = ChunkReader().feed(data)
                self.assertEqual((m.csid, m.body), (csid, b"z"))

    def test_extended_timestamps(self):
        body = bytes(300)
        # The 4-byte time follows every chunk header of the message, continuations included.
        data = (chunks_by_hand(0, 5, 0xFFFFFF, 300, 9, 1, ext=0x12345678) + body[:128]
                + chunks_by_hand(3, 5, ext=0x12345678) + body[128:256]
                + chunks_by_hand(3, 5, ext=0x12345678) + body[256:]
                + chunks_by_hand(2, 5, 0xFFFFFF, ext=0x01000000) + body[:128]
                + chunks_by_hand(3, 5, ext=0x01000000) + body[128:256]
                + chunks_by_hand(3, 5, ext=0x01000000) + body[256:])
        got = ChunkReader().feed(data)
        self.assertEqual([(m.timestamp, len(m.body)) for m in got],
                         [(0x12345678, 300), ((0x12345678 + 0x01000000) & 0xFFFFFFFF, 300)])

    def test_set_chunk_size_applies_to_the_next_chunk(self):
        w = ChunkWriter(128)
        data = w.message(2, 1, 0, 0, control(1, 4096))
        big = bytes(range(256)) * 16
        w.chunk_size = 4096
        data += w.message(6, 8, 1, 0, big)
        self.assertEqual(len(data), 12 + 4 + 12 + 4096)  # one chunk after the announcement
        r = ChunkReader()
        self.assertEqual([m.body for m in r.feed(data)], [control(1, 4096), big])
        self.assertEqual(r.chunk_size, 4096)

    def test_interleaved_streams_fed_a_byte_at_a_time(self):
        w = ChunkWriter(64)
        a, b = bytes(150), bytes([7]) * 100
        whole_a = w.message(4, 8, 1, 10, a)
        whole_b = w.message(6, 9, 1, 20, b)
        # Chunks of two messages interleave: a's first chunk, b's first, then the rests.
        data = whole_a[:12 + 64] + whole_b[:12 + 64] + whole_a[12 + 64:] + whole_b[12 + 64:]
        r = ChunkReader(max_chunk_size=MAX_CHUNK_SIZE)
        r.chunk_size = 64
        got = []
        for i in range(len(data)):
            got += r.feed(data[i:i + 1])
        self.assertEqual([(m.csid, m.body) for m in got], [(4, a), (6, b)])
        self.assertEqual(r.received, len(data))

    def test_writer_round_trip_with_compressed_headers(self):
        w = ChunkWriter(100)
        sent = [(4, 8, 1, 0, b"a" * 10), (4, 8, 1, 23, b"b" * 10), (4, 8, 1, 46, b"c" * 10),
                (4, 8, 1, 70, b"d" * 250), (6, 9, 1, 40, b"v" * 300), (6, 9, 1, 80, b"w" * 300),
                (5, 18, 1, 1000, b"gps"), (4, 8, 1, 0xFFFFFF + 5, b"late"),
                (4, 8, 1, 0xFFFFFF + 9, b"lat2")]
        data = b"".join(w.message(*m) for m in sent)
        r = ChunkReader()
        r.chunk_size = 100
        got = r.feed(data)
        self.assertEqual([(m.csid, m.type, m.msid, m.timestamp, m.body) for m in got], sent)
        self.assertEqual([m.fmt for m in got], [0, 2, 3, 1, 0, 2, 0, 1, 2])

    def test_writer_uses_form_3_after_form_0_only_at_time_0(self):
        w = ChunkWriter(128)
        data = w.message(4, 8, 1, 0, b"ab") + w.message(4, 8, 1, 0, b"cd")
        data += w.message(5, 8, 1, 40, b"ab") + w.message(5, 8, 1, 80, b"cd")
        got = ChunkReader().feed(data)
        self.assertEqual([(m.csid, m.fmt, m.timestamp) for m in got],
                         [(4, 0, 0), (4, 3, 0), (5, 0, 40), (5, 2, 80)])

    def test_abort_drops_the_unfinished_message(self):
        r = ChunkReader()
        partial = chunks_by_hand(0, 4, 0, 300, 8, 1) + bytes(128)
        abort = chunks_by_hand(0, 2, 0, 4, 2, 0) + struct.pack(">I", 4)
        fresh = chunks_by_hand(0, 4, 0, 1, 8, 1) + b"n"
        got = r.feed(partial + abort + fresh)
        self.assertEqual([(m.type, m.body) for m in got], [(2, struct.pack(">I", 4)), (8, b"n")])
        self.assertEqual(r.pending, 0)

    def test_hostile_input_is_refused(self):
        cases = [
            ("form 1 on an unknown chunk stream", chunks_by_hand(1, 4, 0, 1, 8) + b"x"),
            ("form 3 on an unknown chunk stream", chunks_by_hand(3, 4) + b"x"),
            ("huge message", chunks_by_hand(0, 4, 0, 0xFFFFFF, 8, 1)),
            ("huge chunk size", chunks_by_hand(0, 2, 0, 4, 1, 0) + struct.pack(">I", 0x7FFFFFFF)),
            ("chunk size 0", chunks_by_hand(0, 2, 0, 4, 1, 0) + struct.pack(">I", 0)),
            ("short Set Chunk Size", chunks_by_hand(0, 2, 0, 2, 1, 0) + b"\x00\x01"),
            ("new header inside a message",
             chunks_by_hand(0, 4, 0, 300, 8, 1) + bytes(128) + chunks_by_hand(0, 4, 0, 1, 8, 1)),
            ("too many chunk streams", b"".join(chunks_by_hand(0, c, 0, 1, 8, 1) + b"x"
                                                for c in range(3, 3 + 70))),
        ]
        for name, data in cases:
            with self.subTest(name):
                with self.assertRaises(ProtocolError):
                    ChunkReader().feed(data)

    def test_unfinished_messages_are_bounded_over_all_streams(self):
        r = ChunkReader(max_message=1000, max_pending=2500)
        data = b"".join(chunks_by_hand(0, c, 0, 1000, 8, 1) + bytes(128) for c in (3, 4))
        r.feed(data)  # two unfinished messages of 1000 bytes fit
        with self.assertRaises(ProtocolError):
            r.feed(chunks_by_hand(0, 5, 0, 1000, 8, 1) + bytes(128))

    def test_partial_chunk_waits_for_more_bytes(self):
        r = ChunkReader()
        data = chunks_by_hand(0, 4, 7, 5, 8, 1, ) + b"hello"
        self.assertEqual(r.feed(data[:9]), [])
        self.assertEqual(r.feed(data[9:15]), [])
        self.assertEqual([m.body for m in r.feed(data[15:])], [b"hello"])

    def test_damaged_streams_end_in_protocol_errors_only(self):
        rng = random.Random(7)
        w = ChunkWriter(100)
        good = b"".join(w.message(rng.choice([3, 4, 70, 400]), rng.choice([8, 9, 18, 20, 2]), 1,
                                  i * 10, bytes(rng.randrange(300))) for i in range(40))
        for _ in range(3000):
            data = bytearray(good[:rng.randrange(len(good))])
            for _ in range(rng.randrange(1, 6)):
                if data:
                    data[rng.randrange(len(data))] = rng.randrange(256)
            r = ChunkReader()
            r.chunk_size = 100
            try:
                while data:
                    n = rng.randrange(1, 500)
                    r.feed(bytes(data[:n]))
                    del data[:n]
            except ProtocolError:
                pass
            self.assertLessEqual(r.pending, 4 << 20)


class Amf0Test(unittest.TestCase):
    def test_round_trips(self):
        cases = [
            ("number", 3.5), ("negative number", -1414352120.0), ("true", True),
            ("false", False), ("string", "live?email=a%40b"), ("empty string", ""),
            ("unicode string", "Family car \u00e9\u4e2d"), ("null", None),
            ("undefined", amf0.UNDEFINED),
            ("object", {"level": "error", "code": "NetConnection.Connect.Rejected",
                        "nested": {"n": 1.0, "empty": {}}}),
            ("ecma array", amf0.EcmaArray([("width", 640.0), ("height", 360.0)])),
            ("strict array", [1.0, "two", None, [True]]),
            ("long string", "x" * 70000),
        ]
        for name, value in cases:
            with self.subTest(name):
                data = amf0.encode(value)
                got, used = amf0.decode_one(data + b"\x05")
                self.assertEqual(used, len(data))
                self.assertEqual(got, value)
                self.assertEqual(type(got), type(value))

    def test_known_encodings(self):
        self.assertEqual(amf0.encode("onStatus"), b"\x02\x00\x08onStatus")
        self.assertEqual(amf0.encode(1), b"\x00?\xf0\x00\x00\x00\x00\x00\x00")
        self.assertEqual(amf0.encode({"a": True}), b"\x03\x00\x01a\x01\x01\x00\x00\x09")
        self.assertEqual(amf0.encode(amf0.EcmaArray()), b"\x08\x00\x00\x00\x00\x00\x00\x09")
        self.assertEqual(amf0.encode([None]), b"\x0a\x00\x00\x00\x01\x05")
        self.assertEqual(amf0.encode("y" * 65536)[:5], b"\x0c\x00\x01\x00\x00")

    def test_raw_bytes_survive(self):
        raw = bytes(range(256)) * 2  # not UTF-8
        values = amf0.decode_all(amf0.encode_all("onGpsData", raw))
        self.assertEqual(values[0], "onGpsData")
        self.assertEqual(amf0.encode(values[1]), amf0.encode(raw))
        self.assertEqual(values[1].encode("utf-8", "surrogateescape"), raw)

    def test_damaged_values_end_in_decode_errors_only(self):
        rng = random.Random(11)
        good = amf0.encode_all("connect", 1.0, {"app": "live?psn=1", "n": [1.0, None, {"k": True}]},
                               amf0.EcmaArray(a=1.0), "x" * 300)
        for _ in range(3000):
            data = bytearray(good[:rng.randrange(len(good) + 1)])
            for _ in range(rng.randrange(1, 4)):
                if data:
                    data[rng.randrange(len(data))] = rng.randrange(256)
            try:
                amf0.decode_all(bytes(data))
            except amf0.DecodeError:
                pass

    def test_broken_input(self):
        cases = [
            ("cut number", b"\x00\x01\x02"),
            ("cut string", b"\x02\x00\x05ab"),
            ("object without end", b"\x03\x00\x01a\x05"),
            ("unsupported marker", b"\x11\x00"),
            ("reference marker", b"\x07\x00\x01"),
            ("array count beyond the data", b"\x0a\xff\xff\xff\xff\x05"),
            ("nested too deeply", b"\x0a\x00\x00\x00\x01" * 40 + b"\x05"),
        ]
        for name, data in cases:
            with self.subTest(name):
                with self.assertRaises(amf0.DecodeError):
                    amf0.decode_all(data)


def decode_sample(s):
    """Reads a sample back the way the player does."""
    assert len(s) == 48 and s[:4] == b"\x00\x01\x00,"
    (t,) = struct.unpack(">Q", s[4:12])

    def coord(off, neg_letter):
        whole, frac = struct.unpack(">HH", s[off:off + 4])
        value = whole // 100 + float("%u.%04u" % (whole % 100, frac)) / 60
        return -value if s[off + 4] == ord(neg_letter) else value

    speed = float("%u.%04u" % struct.unpack(">HH", s[30:34]))
    return t, coord(20, "S"), coord(25, "W"), speed, s[38] != ord("0"), s[39] == ord("P")


class GpsSampleTest(unittest.TestCase):
    def test_decodes_back(self):
        cases = [
            ("Seoul", 37.566535, 126.977969, 18.5, True, False),
            ("south and west", -33.8688, -70.6693, 0.0, True, True),
            ("no fix", 51.5, -0.12, 3.25, False, False),
            ("whole degrees", 10.0, 20.0, 120.0, True, False),
            ("minute fraction rounding up to a whole degree", 1.99999999, 179.999999, 0.5,
             True, False),
        ]
        for name, lat, lon, speed, fix, parked in cases:
            with self.subTest(name):
                s = livemedia.gps_sample(1765000000123, lat, lon, speed, fix, parked)
                t, glat, glon, gspeed, gfix, gparked = decode_sample(s)
                self.assertEqual(t, 1765000000123)
                self.assertAlmostEqual(glat, lat, delta=1e-5)
                self.assertAlmostEqual(glon, lon, delta=1e-5)
                self.assertAlmostEqual(gspeed, speed, places=4)
                self.assertEqual((gfix, gparked), (fix, parked))

    def test_layout(self):
        s = livemedia.gps_sample(1, 37.5, 127.25, 10.0)
        self.assertEqual(s[20:24], struct.pack(">HH", 3730, 0))
        self.assertEqual(s[25:29], struct.pack(">HH", 12715, 0))
        self.assertEqual(s[38:40], b"1A")
        with self.assertRaises(ValueError):
            livemedia.gps_sample(0, 1.0, 1.0, 0.0)

    def test_route_moves_at_the_speed_and_stays_when_stopped(self):
        lat0, lon0 = 37.5, 127.0
        self.assertEqual(livemedia.route_point(lat0, lon0, 0.0, 30), (lat0, lon0))
        prev = (lat0, lon0)
        for second in range(1, 100):
            p = livemedia.route_point(lat0, lon0, 36.0, second)  # 10 m a second
            metres = math.hypot((p[0] - prev[0]) * 111000,
                                (p[1] - prev[1]) * 111000 * math.cos(math.radians(lat0)))
            # 10 m along the square; less in a straight line across a corner.
            self.assertTrue(7.0 < metres < 10.01, "second %d: %.2f m" % (second, metres))
            self.assertLess(abs(p[0] - lat0) + abs(p[1] - lon0), 0.01)
            prev = p


def flv_source(lens, marker):
    """A synthetic lens: 2 s at 10 pictures a second, key frame each second, audio between."""
    tags = [livemedia.Tag(18, 0, amf0.encode_all("onMetaData", amf0.EcmaArray(
                [("duration", 2.0), ("width", 64.0), ("filesize", 9.0)]))),
            livemedia.Tag(9, 0, b"\x17\x00" + marker + b"sps"),
            livemedia.Tag(8, 0, b"\xaf\x00" + marker + b"asc")]
    for i in range(20):
        key = i % 10 == 0
        tags.append(livemedia.Tag(9, i * 100, (b"\x17\x01" if key else b"\x27\x01") + marker
                                  + bytes([i])))
        tags.append(livemedia.Tag(8, i * 100 + 50, b"\xaf\x01" + marker + bytes([i])))
    return livemedia.Source(lens, tags)


class FeedTest(unittest.TestCase):
    def setUp(self):
        self.sources = {1: flv_source(1, b"F"), 2: flv_source(2, b"R")}
        self.lens = 1
        self.feed = livemedia.Feed(self.sources, lambda ms: self.lens,
                                   lambda s: livemedia.gps_sample(1000 + s * 1000, 1.0, 2.0, 0.0))

    def take(self, n):
        return [self.feed.next() for _ in range(n)]

    def test_starts_with_metadata_and_headers_then_loops_with_growing_times(self):
        items = self.take(3 + 2 * 50 + 5)
        self.assertEqual([i[1] for i in items[:3]], [18, 9, 8])
        meta = amf0.decode_all(items[0][2])
        self.assertEqual(meta, ["onMetaData", {"width": 64.0}])  # no length for a live stream
        video = [(ts, body) for ts, t, body in items if t == 9 and body[1] == 1]
        self.assertEqual(video[0][1][:3], b"\x17\x01F")  # from a key frame on
        stamps = [ts for ts, _ in video]
        self.assertEqual(stamps[:25], [i * 100 for i in range(25)])  # the loop goes on
        self.assertEqual([b[3] for _, b in video[18:23]], [18, 19, 0, 1, 2])

    def test_gps_sample_each_second_in_order(self):
        items = self.take(200)
        gps = [(ts, amf0.decode_all(b)) for ts, t, b in items if t == 18][1:]
        self.assertEqual([ts for ts, _ in gps], [i * 1000 for i in range(len(gps))])
        self.assertGreater(len(gps), 4)
        times = [decode_sample(v[1].encode("utf-8", "surrogateescape"))[0] for _, v in gps]
        self.assertEqual(times, [1000 + i * 1000 for i in range(len(gps))])
        self.assertTrue(all(v[0] == "onGpsData" for _, v in gps))

    def test_lens_switches_at_the_next_key_frame_with_its_headers_first(self):
        items = self.take(3 + 8)  # into the first second
        self.lens = 2
        items += self.take(40)
        after = [(ts, t, b) for ts, t, b in items[3:] if t != 18]
        first_rear = next(i for i, (_, _, b) in enumerate(after) if b[2:3] == b"R")
        self.assertEqual([x[2] for x in after[first_rear:first_rear + 3]],
                         [b"\x17\x00Rsps", b"\xaf\x00Rasc", b"\x17\x01R\x0a"])
        self.assertEqual(after[first_rear][0], 1000)  # at the key frame of second 1
        self.assertTrue(all(b[2:3] == b"F" for _, _, b in after[:first_rear]))
        stamps = {}
        for ts, t, _ in after:
            self.assertGreaterEqual(ts, stamps.get(t, 0))
            stamps[t] = ts

    def test_choice_is_asked_with_the_stream_time_of_each_key_frame(self):
        asked = []

        def pick(ms):
            asked.append(ms)
            return 2 if ms // 1000 % 2 else 1  # the other source every other second

        feed = livemedia.Feed(self.sources, pick, lambda s: None)
        items = [feed.next() for _ in range(3 + 2 * 45)]
        self.assertEqual(asked, [0, 0, 1000, 2000, 3000, 4000])  # beyond the 2 s loop
        keys = [(ts, b[2:3]) for ts, t, b in items if t == 9 and b[:2] == b"\x17\x01"]
        self.assertEqual(keys, [(0, b"F"), (1000, b"R"), (2000, b"F"), (3000, b"R"),
                                (4000, b"F")])


if __name__ == "__main__":
    unittest.main()
