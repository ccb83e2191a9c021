"""Recording names and the bytes of recordings and their companion files."""

import calendar
import hashlib
import math
import os
import re
import struct
import time

_NAME = re.compile(r"^(\d{8}_\d{6})_([NEPM])([FR]?)$")


def parse_name(base):
    """Splits a recording base name into (stamp, type, direction) or returns None."""
    m = _NAME.match(base)
    if not m:
        return None
    return m.group(1), m.group(2), m.group(3)


def track_base(base):
    """The name the shared .gps and .3gf tracks carry: the base without its lens letter."""
    if base and base[-1] in "FR" and parse_name(base):
        return base[:-1]
    return base


def companion_names(base, companions=(".thm", ".gps", ".3gf")):
    """File names of a recording and its companions, as they lie on a card or in storage."""
    names = [base + ".mp4"]
    for ext in companions:
        names.append((base if ext == ".thm" else track_base(base)) + ext)
    return names


def stamp_epoch(base):
    parsed = parse_name(base)
    stamp = parsed[0] if parsed else "20260101_000000"
    t = (int(stamp[0:4]), int(stamp[4:6]), int(stamp[6:8]), int(stamp[9:11]), int(stamp[11:13]),
         int(stamp[13:15]))
    return calendar.timegm(t + (0, 0, 0))


class Blob:
    """A file's content: either generated on demand or read from a source file."""

    def __init__(self, size, seed=b"", data=None, source=None):
        self.data = data
        self.source = source
        if data is not None:
            self.size = len(data)
        elif source is not None:
            self.size = os.path.getsize(source)
        else:
            self.size = int(size)
        self.seed = seed

    def chunks(self, start=0, end=None, chunk=65536):
        """Yields the bytes [start, end) in pieces; generated content never sits whole in memory."""
        end = self.size if end is None else min(end, self.size)
        if start >= end:
            return
        if self.data is not None:
            for pos in range(start, end, chunk):
                yield self.data[pos:min(end, pos + chunk)]
            return
        if self.source is not None:
            with open(self.source, "rb") as f:
                f.seek(start)
                left = end - start
                while left > 0:
                    piece = f.read(min(chunk, left))
                    if not piece:
                        return
                    left -= len(piece)
                    yield piece
            return
        block = _pattern_block(self.seed)
        pos = start
        while pos < end:
            off = pos % len(block)
            take = min(end - pos, len(block) - off, chunk)
            yield block[off:off + take]
            pos += take

    def read_all(self):
        return b"".join(self.chunks())


_blocks = {}


def _pattern_block(seed):
    # 64 KiB of hash output, repeated: content that differs per file and checks byte positions.
    block = _blocks.get(seed)
    if block is None:
        parts = []
        h = hashlib.sha256(b"cloudsim:" + seed).digest()
        while len(parts) * 32 < 65536:
            h = hashlib.sha256(h).digest()
            parts.append(h)
        block = b"".join(parts)
        if len(_blocks) < 256:
            _blocks[seed] = block
    return block


def _nmea_checksum(body):
    c = 0
    for ch in body.encode("ascii"):
        c ^= ch
    return "%02X" % c


def _ddmm(value, pos, neg, width):
    hemi = pos if value >= 0 else neg
    value = abs(value)
    deg = int(value)
    minutes = (value - deg) * 60
    return ("%0" + str(width) + "d%07.4f") % (deg, minutes), hemi


def gps_track(base, latitude, longitude, speed_knots=20.0, seconds=60, parked=False):
    """A .gps track: one RMC and one GGA sentence per second, each after a [ms] stamp."""
    start = stamp_epoch(base)
    lines = []
    heading = (int(hashlib.sha256(base.encode()).hexdigest()[:4], 16) % 360) * math.pi / 180
    step = 0.0 if parked else speed_knots * 1852 / 3600 / 111320  # degrees per second
    for i in range(seconds):
        lat = latitude + math.cos(heading) * step * i
        lng = longitude + math.sin(heading) * step * i / max(0.2, math.cos(math.radians(latitude)))
        t = start + i
        utc = time.gmtime(t)
        hms = "%02d%02d%02d.00" % (utc.tm_hour, utc.tm_min, utc.tm_sec)
        la, ns = _ddmm(lat, "N", "S", 2)
        lo, ew = _ddmm(lng, "E", "W", 3)
        status = "P" if parked else "A"
        sog = 0.0 if parked else speed_knots
        rmc = "GPRMC,%s,%s,%s,%s,%s,%s,%.1f,0.0,%s,,," % (
            hms, status, la, ns, lo, ew, sog,
            "%02d%02d%02d" % (utc.tm_mday, utc.tm_mon, utc.tm_year % 100))
        gga = "GPGGA,%s,%s,%s,%s,%s,1,08,0.9,30.0,M,0.0,M,," % (hms, la, ns, lo, ew)
        stamp = t * 1000
        lines.append("[%d]$%s*%s" % (stamp, rmc, _nmea_checksum(rmc)))
        lines.append("[%d]$%s*%s" % (stamp, gga, _nmea_checksum(gga)))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def gsensor_track(base, seconds=60, rate_hz=10):
    """A .3gf track: 10-byte big-endian records (unused, ms since start, three axes)."""
    seed = hashlib.sha256(base.encode()).digest()
    out = bytearray()
    for i in range(seconds * rate_hz):
        ms = (i * 1000 // rate_hz) & 0xFFFF
        wobble = seed[i % 32] - 128
        x = int(40 * math.sin(i / 7.0)) + wobble // 8
        y = int(30 * math.cos(i / 11.0))
        z = 100 + wobble // 16
        out += struct.pack(">HHhhh", 0, ms, x, y, z)
    return bytes(out)


def thumbnail(base):
    # Not a picture; the viewer only copies thumbnails.
    return b"THM\0" + hashlib.sha256(base.encode()).digest() * 8
