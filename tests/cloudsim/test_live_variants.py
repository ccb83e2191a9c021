"""What a camera's live stream carries, as the control port sets it: GPS, sound, picture sizes."""

import copy
import itertools
import json
import re
import shutil
import subprocess
import unittest
import urllib.parse

from avcsps import picture_size
from cloudsim import amf0
from cloudsim.scenario import ScenarioError, State
from rtmpclient import AUDIO, DATA, VIDEO, RtmpClient, app_query
from simclient import BASE_SCENARIO, OWNER, SimTestCase

FFMPEG = shutil.which("ffmpeg")
FFPROBE = shutil.which("ffprobe")

DEFAULTS = {"gps": True, "audio": True, "size_change": False, "size_period": 3, "hd": False}


class Played:
    """What a play delivered up to some media time."""

    def __init__(self):
        self.metadata = None
        self.headers = []  # (timestamp, width, height) of each AVC sequence header
        self.audio = []  # timestamps of audio tags, sequence headers included
        self.video = []  # (timestamp, key frame) of the pictures
        self.gps = 0
        self.order = []  # (type, timestamp, what) for the checks around a switch

    def sizes(self):
        return [(w, h) for _, w, h in self.headers]


class LiveCase(SimTestCase):
    def setUp(self):
        super().setUp()
        self.token = self.sign_in()

    def set_live(self, settings, psn="CAM1"):
        r = self.control("POST", "/control/rtmp/live", dict(settings, psn=psn))
        self.assertEqual(r.status, 200, r.body)
        return r.json()

    def play(self, until_ms, direction="1"):
        """Plays CAM1 and reads until a picture at until_ms of stream time or later."""
        c = RtmpClient(self.sim.ports["relay_rtmps"], self.sim.info["ca_file"])
        self.addCleanup(c.close)
        query = app_query(OWNER, self.token, "CAM1").replace("direction=1",
                                                             "direction=" + direction)
        self.assertEqual(c.connect(query)[0], "_result")
        sid = c.play()
        seen = Played()
        while True:
            m = c.next_message(timeout=30)  # an hd first play waits for ffmpeg
            if m.msid != sid:
                continue
            if m.type == DATA:
                values = amf0.decode_all(m.body)
                if values[0] == "onMetaData":
                    seen.metadata = values[1]
                elif values[0] == "onGpsData":
                    seen.gps += 1
                    seen.order.append((DATA, m.timestamp, "gps"))
            elif m.type == AUDIO:
                seen.audio.append(m.timestamp)
                seen.order.append((AUDIO, m.timestamp, "header" if m.body[1] == 0 else "sound"))
            elif m.type == VIDEO and m.body[1] == 0:
                seen.headers.append((m.timestamp,) + picture_size(m.body))
                seen.order.append((VIDEO, m.timestamp, "header"))
            elif m.type == VIDEO:
                key = m.body[0] >> 4 == 1
                seen.video.append((m.timestamp, key))
                seen.order.append((VIDEO, m.timestamp, "key" if key else "picture"))
                if m.timestamp >= until_ms:
                    return seen


class ControlTest(LiveCase):
    def settings(self, psn=None):
        r = self.control("GET", "/control/rtmp/live" + ("?psn=" + psn if psn else ""))
        self.assertEqual(r.status, 200, r.body)
        return r.json()

    def test_settings_last_until_changed_or_reset(self):
        self.assertEqual(self.settings("CAM1"), dict(DEFAULTS, psn="CAM1"))
        self.assertEqual(self.set_live({"gps": False}), dict(DEFAULTS, psn="CAM1", gps=False))
        # A change keeps the members it does not name.
        self.assertEqual(self.set_live({"size_change": True, "size_period": 2}),
                         dict(DEFAULTS, psn="CAM1", gps=False, size_change=True, size_period=2))
        self.set_live({"hd": True}, psn="PUB1")
        every = {s.pop("psn"): s for s in self.settings()}
        self.assertEqual(sorted(every), ["CAM1", "CAM2", "NEW1", "PUB1"])
        self.assertEqual(every["CAM2"], DEFAULTS)
        self.assertEqual(every["PUB1"], dict(DEFAULTS, hd=True))
        self.assertEqual(self.control("GET", "/control/state").json()["cameras"][0]["live"],
                         every["CAM1"])
        r = self.control("DELETE", "/control/rtmp/live?psn=CAM1")
        self.assertEqual(r.status, 200, r.body)
        self.assertEqual(self.settings("CAM1"), dict(DEFAULTS, psn="CAM1"))
        self.assertEqual(self.settings("PUB1")["hd"], True)
        self.control("DELETE", "/control/rtmp/live")
        self.assertEqual(self.settings("PUB1"), dict(DEFAULTS, psn="PUB1"))

    def test_a_list_changes_several_cameras(self):
        r = self.control("POST", "/control/rtmp/live", [{"psn": "CAM1", "audio": False},
                                                        {"psn": "PUB1", "gps": False},
                                                        {"psn": "CAM1", "hd": True},
                                                        {"psn": "CAM1", "gps": False}])
        self.assertEqual(r.status, 200, r.body)
        cam1 = dict(DEFAULTS, psn="CAM1", audio=False, hd=True, gps=False)
        self.assertEqual(r.json()[3], cam1)
        self.assertEqual(self.settings("CAM1"), cam1)
        self.assertEqual(self.settings("PUB1"), dict(DEFAULTS, psn="PUB1", gps=False))

    def test_bad_settings_change_nothing(self):
        self.set_live({"audio": False})
        for body in [{"psn": "CAM1", "gps": "false"}, {"psn": "CAM1", "gps": 0},
                     {"psn": "CAM1", "colour": "red"}, {"psn": "NOPE", "gps": False},
                     {"gps": False}, {"psn": "CAM1", "size_period": 0},
                     {"psn": "CAM1", "size_period": 1.5}, {"psn": "CAM1", "size_period": True},
                     "gps", [{"psn": "CAM1", "hd": True}, {"psn": "NOPE"}]]:
            with self.subTest(body=body):
                r = self.control("POST", "/control/rtmp/live", body)
                self.assertEqual(r.status, 400, r.body)
                self.assertIn("error", r.json())
        self.assertEqual(self.settings("CAM1"), dict(DEFAULTS, psn="CAM1", audio=False))
        self.assertEqual(self.control("GET", "/control/rtmp/live?psn=NOPE").status, 400)
        self.assertEqual(self.control("DELETE", "/control/rtmp/live?psn=NOPE").status, 400)

    def test_from_the_scenario_file(self):
        s = copy.deepcopy(BASE_SCENARIO)
        s["cameras"][0]["live"] = {"gps": False, "size_change": True, "size_period": 5}
        cameras = State(s).cameras
        self.assertEqual(cameras["CAM1"].live,
                         dict(DEFAULTS, gps=False, size_change=True, size_period=5))
        self.assertEqual(cameras["CAM2"].live, DEFAULTS)
        for live in ({"gps": "no"}, {"sound": False}, ["gps"]):
            with self.subTest(live=live):
                s["cameras"][0]["live"] = live
                with self.assertRaises(ScenarioError):
                    State(s)


class StreamTest(LiveCase):
    def test_what_each_setting_gives(self):
        cases = [
            # name, settings, direction, picture size, frames a second, sound, GPS
            ("as before", {}, "1", (640, 360), 25, True, True),
            ("no GPS", {"gps": False}, "1", (640, 360), 25, True, False),
            ("no sound", {"audio": False}, "1", (640, 360), 25, False, True),
            ("rear lens", {}, "2", (480, 270), 25, True, True),
            ("rear lens, no sound nor GPS", {"audio": False, "gps": False}, "2", (480, 270),
             25, False, False),
            ("1080p30", {"hd": True}, "1", (1920, 1080), 30, True, True),
        ]
        for name, settings, direction, size, rate, sound, gps in cases:
            with self.subTest(name):
                self.control("DELETE", "/control/rtmp/live")
                self.set_live(settings)
                seen = self.play(3200, direction)  # over three seconds of stream time
                self.assertEqual(seen.sizes(), [size])
                self.assertEqual((seen.metadata["width"], seen.metadata["height"]), size)
                steps = {b[0] - a[0] for a, b in zip(seen.video, seen.video[1:])}
                self.assertLessEqual(steps, {1000 // rate, -(-1000 // rate)})
                self.assertEqual([t for t, key in seen.video if key], [0, 1000, 2000, 3000])
                if sound:
                    self.assertGreater(len(seen.audio), 100)
                    self.assertEqual(seen.metadata["audiocodecid"], 10.0)
                else:
                    self.assertEqual(seen.audio, [])
                    # FFmpeg's RTMP reader expects sound when the metadata names a codec.
                    self.assertFalse([k for k in seen.metadata if k.startswith("audio")],
                                     seen.metadata)
                self.assertEqual(seen.gps, 4 if gps else 0)

    def test_size_changes_while_playing(self):
        cases = [
            # settings, stream time read, sizes at the switches
            ({"size_change": True}, 7000,
             [(0, 640, 360), (3000, 320, 180), (6000, 640, 360)]),
            ({"size_change": True, "size_period": 1}, 3000,
             [(0, 640, 360), (1000, 320, 180), (2000, 640, 360), (3000, 320, 180)]),
        ]
        for settings, until, expect in cases:
            with self.subTest(settings=settings):
                self.set_live(settings)
                seen = self.play(until)
                self.assertEqual(seen.headers, expect)
                for ts, _, _ in expect[1:]:
                    # At a key frame, after the new sequence headers, the sound going on.
                    at = [(t, what) for t, stamp, what in seen.order
                          if stamp == ts and t != DATA]
                    self.assertEqual(at[:3], [(VIDEO, "header"), (AUDIO, "header"),
                                              (VIDEO, "key")])
                self.assertTrue(all(b - a < 100 for a, b in zip(seen.audio, seen.audio[1:])))
                self.assertGreater(seen.audio[-1], until - 200)


def address(sim, token, direction="1"):
    return "rtmps://localhost:%d/live?email=%s&user_token=%s&psn=CAM1&direction=%s/tamsorin" % (
        sim.ports["relay_rtmps"], urllib.parse.quote(OWNER, safe=""), token, direction)


@unittest.skipUnless(FFMPEG and FFPROBE, "needs the ffmpeg and ffprobe commands")
class FfmpegSeesTest(LiveCase):
    """What FFmpeg's own RTMP and FLV readers make of the variants, as the viewer's do."""

    def tool(self, cmd):
        tls = ["-tls_verify", "1", "-ca_file", self.sim.info["ca_file"]]
        p = subprocess.run([cmd[0]] + tls + cmd[1:], capture_output=True, text=True,
                           timeout=90)
        self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        return p

    def test_streams_found(self):
        cases = [
            ("no sound", {"audio": False}, "1", [("video", "h264", 640, 360)]),
            ("rear lens", {}, "2", [("audio", "aac", None, None), ("video", "h264", 480, 270)]),
            ("1080p30", {"hd": True}, "1",
             [("audio", "aac", None, None), ("video", "h264", 1920, 1080)]),
        ]
        for name, settings, direction, expect in cases:
            with self.subTest(name):
                self.control("DELETE", "/control/rtmp/live")
                self.set_live(settings)
                p = self.tool([FFPROBE, "-v", "error", "-show_entries",
                               "stream=codec_type,codec_name,width,height,r_frame_rate",
                               "-of", "json", address(self.sim, self.token, direction)])
                streams = [s for s in json.loads(p.stdout)["streams"]
                           if s["codec_type"] != "data"]  # the GPS samples
                self.assertEqual(sorted((s["codec_type"], s.get("codec_name"), s.get("width"),
                                         s.get("height")) for s in streams), expect)
                if settings.get("hd"):
                    video = [s for s in streams if s["codec_type"] == "video"]
                    self.assertEqual(video[0]["r_frame_rate"], "30/1")

    def test_decoder_follows_the_size_change(self):
        self.set_live({"size_change": True, "size_period": 1})
        p = self.tool([FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "info",
                       "-i", address(self.sim, self.token), "-frames:v", "60",
                       "-vf", "showinfo", "-f", "null", "-"])
        sizes = re.findall(r"n:\s*\d+ .* s:(\d+x\d+) ", p.stderr)
        runs = [(size, len(list(group))) for size, group in itertools.groupby(sizes)]
        # A second of pictures each, then the first size again.
        self.assertEqual(runs[:2], [("640x360", 25), ("320x180", 25)], p.stderr[-2000:])
        self.assertEqual(runs[2][0], "640x360")


if __name__ == "__main__":
    unittest.main()
