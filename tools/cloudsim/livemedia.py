"""What the relay plays live: looping FLV sources per lens and variant, and GPS samples.

The sources are made with the ffmpeg command line when first needed and cached; their FLV tags
become RTMP messages. A feed walks the tags in real time, loops with growing timestamps, changes
source (lens, picture size) at key frames and puts one 48-byte GPS sample a second between them.
"""

import logging
import math
import os
import shutil
import struct
import subprocess
import threading

from . import amf0

log = logging.getLogger("cloudsim")

SECONDS = 4
TONES = {"front": "sine=frequency=440:sample_rate=44100",
         "rear": "sine=frequency=880:sample_rate=44100"}
# name -> (picture, tone, frames a second). The lenses look and sound different, and the rear
# one has another picture size, as a real camera's second lens often does.
VARIANTS = {
    "front": ("testsrc2=size=640x360:rate=25", TONES["front"], 25),
    "rear": ("smptehdbars=size=480x270:rate=25", TONES["rear"], 25),
    # The front lens at another size, for streams whose size changes while playing.
    "front_small": ("testsrc2=size=320x180:rate=25", TONES["front"], 25),
    # For benchmarks: costs seconds to make, so only made when a play asks for it.
    "hd": ("testsrc2=size=1920x1080:rate=30", TONES["front"], 30),
}
BASE = ("front", "rear")  # made at start; the others at their first play
VERSION = "2"  # part of the cache file names: change it when the command lines change

# Per camera, what its live stream carries (see LiveSettings).
LIVE_DEFAULTS = {"gps": True, "audio": True, "size_change": False, "size_period": 3,
                 "hd": False}

TAG_AUDIO, TAG_VIDEO, TAG_SCRIPT = 8, 9, 18


class MediaError(RuntimeError):
    pass


# -- FLV -------------------------------------------------------------------------------------


class Tag:
    __slots__ = ("type", "timestamp", "data")

    def __init__(self, ttype, timestamp, data):
        self.type = ttype
        self.timestamp = timestamp
        self.data = data

    @property
    def sequence_header(self):
        if self.type == TAG_VIDEO:
            return len(self.data) > 1 and self.data[0] & 0x0F == 7 and self.data[1] == 0
        if self.type == TAG_AUDIO:
            return len(self.data) > 1 and self.data[0] >> 4 == 10 and self.data[1] == 0
        return False

    @property
    def key_frame(self):
        return self.type == TAG_VIDEO and len(self.data) > 1 and self.data[0] >> 4 == 1 \
            and not self.sequence_header


def read_flv(data):
    """The tags of an FLV file; MediaError when it is not one."""
    if len(data) < 13 or data[:3] != b"FLV":
        raise MediaError("not an FLV file")
    pos = struct.unpack(">I", data[5:9])[0] + 4
    tags = []
    while pos + 11 <= len(data):
        ttype = data[pos] & 0x1F
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        ts = int.from_bytes(data[pos + 4:pos + 7], "big") | (data[pos + 7] << 24)
        body = data[pos + 11:pos + 11 + size]
        if len(body) < size:
            raise MediaError("FLV tag cut short at byte %d" % pos)
        tags.append(Tag(ttype, ts, bytes(body)))
        pos += 11 + size + 4
    return tags


class Source:
    """One lens or variant: metadata, sequence headers and the media from the first key frame on."""

    def __init__(self, name, tags):
        self.name = name
        meta = [t for t in tags if t.type == TAG_SCRIPT]
        self.metadata = self._live_metadata(meta[0].data) if meta else amf0.encode_all(
            "onMetaData", amf0.EcmaArray())
        self.headers = [t for t in tags if t.sequence_header]
        media = [t for t in tags if t.type in (TAG_AUDIO, TAG_VIDEO) and not t.sequence_header]
        first_key = next((i for i, t in enumerate(media) if t.key_frame), None)
        if first_key is None:
            raise MediaError("%s: no key frame" % name)
        self.media = media[first_key:]
        video = [t.timestamp for t in self.media if t.type == TAG_VIDEO]
        step = (video[-1] - video[0]) / max(1, len(video) - 1)
        # One loop lasts up to the end of the last picture.
        self.period = int(round(video[-1] + step - self.media[0].timestamp))

    @staticmethod
    def _live_metadata(data, audio=True):
        try:
            values = amf0.decode_all(data)
        except amf0.DecodeError:
            return amf0.encode_all("onMetaData", amf0.EcmaArray())
        props = values[1] if len(values) > 1 and isinstance(values[1], dict) else {}
        # A live stream has no length or size.
        drop = ("duration", "filesize")
        live = amf0.EcmaArray((k, v) for k, v in props.items()
                              if k not in drop and (audio or not _audio_key(k)))
        return amf0.encode_all("onMetaData", live)

    def video_only(self):
        """The same pictures without sound. FFmpeg's RTMP reader declares an audio stream when
        the metadata names an audio codec, so the metadata loses its audio members too."""
        silent = object.__new__(Source)
        silent.name = self.name
        silent.metadata = self._live_metadata(self.metadata, audio=False)
        silent.headers = [t for t in self.headers if t.type != TAG_AUDIO]
        silent.media = [t for t in self.media if t.type != TAG_AUDIO]
        silent.period = self.period
        return silent

    def key_at_or_after(self, timestamp):
        for i, t in enumerate(self.media):
            if t.key_frame and t.timestamp >= timestamp:
                return i
        return 0


def _audio_key(key):
    return key.startswith("audio") or key == "stereo"


_making = threading.Lock()  # simulators of one process may share a folder


def make_sources(folder, ffmpeg=None, names=BASE):
    """The named variants' FLV files in folder, made when missing; returns {name: Source}."""
    with _making:
        return {name: _make_source(folder, name, ffmpeg) for name in names}


def _make_source(folder, name, ffmpeg):
    picture, tone, rate = VARIANTS[name]
    ffmpeg = ffmpeg or shutil.which("ffmpeg")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "live-v%s-%s.flv" % (VERSION, name))
    if not os.path.isfile(path):
        if not ffmpeg:
            raise MediaError("the ffmpeg command is not installed")
        tmp = "%s.%d.part" % (path, os.getpid())
        # A key frame each second, no B-frames: a switch waits at most a second.
        cmd = [ffmpeg, "-nostdin", "-loglevel", "error", "-y",
               "-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-t", str(SECONDS),
               "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-bf", "0",
               "-g", str(rate), "-keyint_min", str(rate), "-sc_threshold", "0",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-f", "flv", tmp]
        proc = subprocess.run(cmd, capture_output=True, text=True)
        if proc.returncode != 0:
            raise MediaError("ffmpeg failed: %s" % proc.stderr.strip()[-400:])
        os.replace(tmp, path)
    with open(path, "rb") as f:
        return Source(name, read_flv(f.read()))


class LiveMedia:
    """Makes the lenses' sources in the background so that starting the simulator stays
    quick, and the other variants when a play first asks for them."""

    def __init__(self, folder, ffmpeg=None):
        self.folder = folder
        self.ffmpeg = ffmpeg
        self.ready = threading.Event()
        self.sources = None
        self.error = None
        self.thread = None
        self.lock = threading.Lock()
        self.variants = {}  # name -> Source, made on demand
        self.variant_lock = threading.Lock()

    def start(self):
        with self.lock:
            if self.thread is None:
                self.thread = threading.Thread(target=self._make, name="cloudsim-livemedia",
                                               daemon=True)
                self.thread.start()
        return self

    def _make(self):
        try:
            self.sources = make_sources(self.folder, self.ffmpeg)
        except (OSError, ValueError, MediaError) as e:
            self.error = str(e)
            log.info("live media not available: %s", e)
        self.ready.set()

    def get(self, timeout=120):
        """{"front": Source, "rear": Source}, or None when they could not be made."""
        self.start()
        self.ready.wait(timeout)
        return self.sources

    def variant(self, name):
        """One variant's Source, made now when missing (seconds for "hd"); None on failure."""
        if name in BASE:
            base = self.get()
            return base[name] if base else None
        with self.variant_lock:
            if name not in self.variants:
                try:
                    self.variants[name] = make_sources(self.folder, self.ffmpeg, (name,))[name]
                except (OSError, ValueError, MediaError) as e:
                    log.info("live media %s not available: %s", name, e)
                    return None
            return self.variants[name]

    def for_play(self, settings):
        """The sources one play switches between: "front", "rear" and, when the front lens
        changes its size while playing, "front_alt". None when one can't be made."""
        names = {"front": "hd" if settings["hd"] else "front", "rear": "rear"}
        if settings["size_change"] and not settings["hd"]:
            names["front_alt"] = "front_small"
        sources = {}
        for key, name in names.items():
            src = self.variant(name)
            if src is None:
                return None
            sources[key] = src if settings["audio"] else src.video_only()
        return sources


def check_live_settings(changes, base=None):
    """base (default LIVE_DEFAULTS) with changes applied; ValueError when a change is wrong."""
    if not isinstance(changes, dict):
        raise ValueError("live settings are a JSON object")
    out = dict(base or LIVE_DEFAULTS)
    for key, value in changes.items():
        if key not in LIVE_DEFAULTS:
            raise ValueError("%s is not a live setting (%s)" % (
                key, ", ".join(sorted(LIVE_DEFAULTS))))
        if key == "size_period":
            if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= 3600:
                raise ValueError("size_period is a whole number of seconds from 1 to 3600")
        elif not isinstance(value, bool):
            raise ValueError("%s is true or false" % key)
        out[key] = value
    return out


# -- GPS samples -----------------------------------------------------------------------------


def _minutes(value):
    """(degrees x 100 + whole minutes, minute fraction in ten-thousandths) of |value|."""
    total = int(round(abs(value) * 60 * 10000))  # ten-thousandths of a minute
    minutes, fraction = divmod(total, 10000)
    degrees, minutes = divmod(minutes, 60)
    return degrees * 100 + minutes, fraction


def gps_sample(time_ms, latitude, longitude, speed, fix=True, parked=False):
    """One 48-byte sample as the camera writes it into its stream."""
    if time_ms <= 0:
        raise ValueError("a sample's time is not 0")
    lat, lat_frac = _minutes(latitude)
    lon, lon_frac = _minutes(longitude)
    speed = max(0.0, speed)
    whole = int(speed)
    frac = min(9999, int(round((speed - whole) * 10000)))
    b = bytearray(48)
    b[0:4] = b"\x00\x01\x00,"
    b[4:12] = struct.pack(">Q", time_ms)
    b[20:24] = struct.pack(">HH", lat, lat_frac)
    b[24] = ord("S") if latitude < 0 else ord("N")
    b[25:29] = struct.pack(">HH", lon, lon_frac)
    b[29] = ord("W") if longitude < 0 else ord("E")
    b[30:34] = struct.pack(">HH", min(whole, 0xFFFF), frac)
    b[38] = ord("1") if fix else ord("0")
    b[39] = ord("P") if parked else ord("A")
    return bytes(b)


def route_point(start_lat, start_lon, speed_kmh, seconds):
    """Where a camera driving a small square (about 220 m a side) from its start is."""
    side = 0.002  # degrees of latitude
    lon_side = side / max(0.1, math.cos(math.radians(start_lat)))
    metres = speed_kmh / 3.6 * seconds
    along = (metres / 111000.0 / side) % 4.0  # in sides
    leg, part = int(along), along - int(along)
    corners = [(0, 0), (1, 0), (1, 1), (0, 1), (0, 0)]
    (a0, b0), (a1, b1) = corners[leg], corners[leg + 1]
    lat = start_lat + (a0 + (a1 - a0) * part) * side
    lon = start_lon + (b0 + (b1 - b0) * part) * lon_side
    return lat, lon


def gps_message(sample):
    return amf0.encode_all("onGpsData", sample)


# -- the live feed ---------------------------------------------------------------------------


class Feed:
    """The messages of one play, in order: (timestamp ms, tag type, body).

    sources is {key: Source}; pick(ms) says which one to show from that time of the play on
    (a lens, a picture size) and is asked at every key frame: a change happens there, after the
    new source's sequence headers. gps(seconds) gives the sample for that second (or None).
    """

    def __init__(self, sources, pick, gps):
        self.sources = sources
        self.pick = pick
        self.gps = gps
        self.last_ts = {TAG_AUDIO: 0, TAG_VIDEO: 0, TAG_SCRIPT: 0}
        self.items = self._items()

    def _stamp(self, ttype, ts):
        # Never backwards within a type, whatever a switch does to the file times.
        ts = max(int(ts), self.last_ts[ttype])
        self.last_ts[ttype] = ts
        return ts

    def _items(self):
        key = self.pick(0)
        if key not in self.sources:
            key = next(iter(self.sources))
        src = self.sources[key]
        yield 0, TAG_SCRIPT, src.metadata
        for t in src.headers:
            yield 0, t.type, t.data
        offset = -src.media[0].timestamp
        index = 0
        second = 0
        while True:
            tag = src.media[index]
            ts = tag.timestamp + offset
            while second * 1000 <= ts:
                sample = self.gps(second)
                if sample is not None:
                    yield self._stamp(TAG_SCRIPT, second * 1000), TAG_SCRIPT, gps_message(sample)
                second += 1
            if tag.key_frame:
                wanted = self.pick(ts)
                if wanted != key and wanted in self.sources:
                    other = self.sources[wanted]
                    local = tag.timestamp - src.media[0].timestamp
                    index = other.key_at_or_after(other.media[0].timestamp + local)
                    offset = ts - other.media[index].timestamp
                    key, src = wanted, other
                    for h in src.headers:
                        yield self._stamp(h.type, ts), h.type, h.data
                    tag = src.media[index]
            yield self._stamp(tag.type, tag.timestamp + offset), tag.type, tag.data
            index += 1
            if index >= len(src.media):
                index = 0
                offset += src.period

    def next(self):
        return next(self.items)
