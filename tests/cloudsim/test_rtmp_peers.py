"""The relay against peers written elsewhere: the ffmpeg command line and librtmp's rtmpdump."""

import base64
import json
import os
import shutil
import subprocess
import time
import unittest
import urllib.parse

from simclient import OWNER, SimTestCase

FFMPEG = shutil.which("ffmpeg")
FFPROBE = shutil.which("ffprobe")
RTMPDUMP = shutil.which("rtmpdump")


def address(sim, token, psn="CAM1", voice=False):
    # The address exactly as the viewer builds it; the peers take the query into the app.
    return "rtmps://localhost:%d/live?email=%s&user_token=%s&psn=%s&%s/tamsorin" % (
        sim.ports["relay_rtmps"], urllib.parse.quote(OWNER, safe=""), token, psn,
        "mode=audio" if voice else "direction=1")


@unittest.skipUnless(FFMPEG and FFPROBE, "needs the ffmpeg and ffprobe commands")
class FfmpegPeerTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.token = self.sign_in()
        self.tls = ["-tls_verify", "1", "-ca_file", self.sim.info["ca_file"]]

    def address(self, psn="CAM1", voice=False):
        return address(self.sim, self.token, psn, voice)

    def run_tool(self, cmd, timeout=60):
        return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)

    def test_ffmpeg_decodes_the_live_stream(self):
        p = self.run_tool([FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "info"] + self.tls +
                          ["-i", self.address(), "-frames:v", "10", "-f", "null", "-"])
        self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        self.assertRegex(p.stderr, r"frame=\s*10 ")
        self.assertIn("Video: h264", p.stderr)

    def test_ffprobe_finds_h264_and_aac(self):
        p = self.run_tool([FFPROBE, "-hide_banner", "-loglevel", "error"] + self.tls +
                          ["-show_entries", "stream=codec_type,codec_name,width,height",
                           "-of", "json", self.address()])
        self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        # The GPS samples may show up as a data stream without a codec.
        streams = sorted((s["codec_type"], s["codec_name"])
                         for s in json.loads(p.stdout)["streams"] if s["codec_type"] != "data")
        self.assertEqual(streams, [("audio", "aac"), ("video", "h264")])

    def test_ffmpeg_sees_the_refusal(self):
        self.control("POST", "/control/rtmp/refuse", {"reason": "usage_limit"})
        p = self.run_tool([FFMPEG, "-nostdin", "-hide_banner"] + self.tls +
                          ["-i", self.address(), "-frames:v", "1", "-f", "null", "-"])
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("Server error: The usage limit", p.stderr)

    def test_ffmpeg_publish_is_recorded(self):
        # One second of 16-bit mono PCM: FLV's PCM (format 3) at 11 kHz.
        p = self.run_tool([FFMPEG, "-nostdin", "-hide_banner", "-loglevel", "error", "-re",
                           "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=11025",
                           "-t", "1", "-c:a", "pcm_s16le", "-ac", "1"] + self.tls +
                          ["-f", "flv", self.address(voice=True)])
        self.assertEqual(p.returncode, 0, p.stderr[-2000:])
        deadline = time.monotonic() + 5
        while True:
            got = self.control("GET", "/control/rtmp/messages").json()
            names = [e["values"][0] for e in got if e["type"] == 20]
            if "deleteStream" in names or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assertEqual(names[:5], ["connect", "releaseStream", "FCPublish", "createStream",
                                     "publish"])
        audio = [base64.b64decode(e["body"]) for e in got if e["type"] == 8]
        self.assertTrue(audio)
        self.assertTrue(all(a[0] == 0x36 for a in audio))  # PCM LE, 11 kHz, 16 bits, mono
        pcm = sum(len(a) - 1 for a in audio)
        self.assertAlmostEqual(pcm / 2 / 11025, 1.0, delta=0.1)


@unittest.skipUnless(RTMPDUMP and FFPROBE, "needs the rtmpdump and ffprobe commands")
class LibrtmpPeerTest(SimTestCase):
    """rtmpdump is built on librtmp, the RTMP library the viewer's design starts from."""

    def setUp(self):
        super().setUp()
        self.token = self.sign_in()

    def test_rtmpdump_records_the_live_stream(self):
        out = os.path.join(self.state_dir, "dump.flv")
        p = subprocess.Popen([RTMPDUMP, "-q", "--live", "-r", address(self.sim, self.token),
                              "-o", out], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            time.sleep(4)  # a live stream has no end: take a few seconds of it
        finally:
            p.terminate()
            p.communicate(timeout=10)
        probe = subprocess.run([FFPROBE, "-v", "error", "-show_entries",
                                "stream=codec_name:format=duration", "-of", "json", out],
                               capture_output=True, text=True, timeout=30)
        self.assertEqual(probe.returncode, 0, probe.stderr)
        info = json.loads(probe.stdout)
        self.assertEqual(sorted(s.get("codec_name", "") for s in info["streams"]),
                         ["aac", "h264"])
        self.assertGreater(float(info["format"]["duration"]), 2.0)

    def test_rtmpdump_sees_a_refusal(self):
        p = subprocess.run([RTMPDUMP, "--live", "-r", address(self.sim, "0" * 40), "-o",
                            os.devnull], capture_output=True, text=True, timeout=30)
        self.assertNotEqual(p.returncode, 0)
        self.assertIn("server sent error", p.stderr)


if __name__ == "__main__":
    unittest.main()
