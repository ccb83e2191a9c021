"""The relay's RTMPS port: who may connect, refusals, live stream, voice record, bad peers."""

import base64
import copy
import socket
import ssl
import struct
import time
import unittest

from avcsps import picture_size
from cloudsim import amf0, livemedia
from rtmpclient import AUDIO, COMMAND, DATA, VIDEO, RtmpClient, app_query
from simclient import BASE_SCENARIO, OTHER, OWNER, SimTestCase, shared_live_dir

REJECTED = "NetConnection.Connect.Rejected"


class RelayCase(SimTestCase):
    def scenario(self):
        s = copy.deepcopy(BASE_SCENARIO)
        s["cameras"].append({"psn": "PRIV1", "owner": OTHER, "online": True,
                             "share_video": False})
        return s

    def setUp(self):
        super().setUp()
        self.token = self.sign_in()

    def client(self):
        c = RtmpClient(self.sim.ports["relay_rtmps"], self.sim.info["ca_file"])
        self.addCleanup(c.close)
        return c

    def connected(self, psn="CAM1", voice=False, token=None, email=OWNER):
        c = self.client()
        values = c.connect(app_query(email, token or self.token, psn, voice))
        self.assertEqual(values[0], "_result", values)
        return c

    def messages(self, since=0):
        r = self.control("GET", "/control/rtmp/messages?since=%d" % since)
        self.assertEqual(r.status, 200, r.body)
        return r.json()


class AuthorisationTest(RelayCase):
    def test_who_may_connect(self):
        other_token = self.sign_in(OTHER, "another1")
        cases = [
            # name, e-mail, token, psn, voice, accepted
            ("own camera, live", OWNER, self.token, "CAM1", False, True),
            ("own camera, voice", OWNER, self.token, "CAM1", True, True),
            ("own offline camera: refused only at play", OWNER, self.token, "CAM2", False, True),
            ("shared camera, live", OWNER, self.token, "PUB1", False, True),
            ("shared camera, voice", OWNER, self.token, "PUB1", True, False),
            ("camera not shared", OWNER, self.token, "PRIV1", False, False),
            ("unregistered camera", OWNER, self.token, "NEW1", False, False),
            ("unknown camera", OWNER, self.token, "NOPE", False, False),
            ("wrong token", OWNER, "0" * 40, "CAM1", False, False),
            ("another account's token", OWNER, other_token, "CAM1", False, False),
            ("its owner", OTHER, other_token, "PRIV1", True, True),
        ]
        for name, email, token, psn, voice, accepted in cases:
            with self.subTest(name):
                with RtmpClient(self.sim.ports["relay_rtmps"], self.sim.info["ca_file"]) as c:
                    values = c.connect(app_query(email, token, psn, voice))
                    if accepted:
                        self.assertEqual(values[0], "_result")
                        self.assertEqual(values[3]["code"], "NetConnection.Connect.Success")
                        continue
                    self.assertEqual(values[0], "_error")
                    info = values[3]
                    self.assertEqual((info["level"], info["code"]), ("error", REJECTED))
                    self.assertNotIn("reason", info)
                    self.assertTrue(c.closed_by_peer())

    def test_query_from_tcurl_when_the_app_has_none(self):
        with self.client() as c:
            c.handshake()
            c.command("connect", {"app": "live", "tcUrl": "rtmps://localhost:1/live?" +
                                  app_query(OWNER, self.token, "CAM1")})
            _, values, _ = c.wait_command("_result", "_error")
            self.assertEqual(values[0], "_result")

    def test_scripted_refusals(self):
        r = self.control("POST", "/control/rtmp/refuse", [
            {"reason": "usage_limit", "count": 2, "mode": "play"},
            {"reason": "server_error", "mode": "publish"},
            {"reason": "rejected", "psn": "PUB1"}])
        self.assertEqual(r.status, 200, r.body)
        cases = [
            ("usage limit, first", "CAM1", False, "usage_limit"),
            ("voice is not play", "CAM1", True, "server_error"),
            ("usage limit, second", "CAM1", False, "usage_limit"),
            ("count used up", "CAM1", False, None),
            ("voice rule used up", "CAM1", True, None),
            ("plain rejection for one camera", "PUB1", False, "rejected"),
            ("then accepted", "PUB1", False, None),
        ]
        for name, psn, voice, reason in cases:
            with self.subTest(name):
                with RtmpClient(self.sim.ports["relay_rtmps"], self.sim.info["ca_file"]) as c:
                    values = c.connect(app_query(OWNER, self.token, psn, voice))
                    if reason is None:
                        self.assertEqual(values[0], "_result")
                        continue
                    self.assertEqual(values[0], "_error")
                    self.assertEqual(values[3]["code"], REJECTED)
                    self.assertEqual(values[3].get("reason"),
                                     None if reason == "rejected" else reason)
                    self.assertTrue(c.closed_by_peer())
        self.assertEqual(self.control("GET", "/control/rtmp/refuse").json(), [])

    def test_bad_refusal_rules(self):
        for body in [{"reason": "bored"}, {"count": 1}, {"reason": "usage_limit", "count": 0},
                     {"reason": "usage_limit", "mode": "watch"},
                     {"reason": "usage_limit", "colour": "red"}, "usage_limit"]:
            with self.subTest(body=body):
                self.assertEqual(self.control("POST", "/control/rtmp/refuse", body).status, 400)
        self.control("POST", "/control/rtmp/refuse", {"reason": "usage_limit", "count": 3})
        self.assertEqual(self.control("DELETE", "/control/rtmp/refuse").status, 200)
        self.assertEqual(self.control("GET", "/control/rtmp/refuse").json(), [])

    def test_no_live_media_is_a_server_error(self):
        self.sim.relay_rtmps.media = livemedia.LiveMedia(self.state_dir + "/live",
                                                         ffmpeg="/nonexistent/ffmpeg")
        for voice, expect in [(False, "server_error"), (True, None)]:
            with self.subTest(voice=voice):
                with self.client() as c:
                    values = c.connect(app_query(OWNER, self.token, "CAM1", voice))
                    self.assertEqual(values[3].get("reason"), expect)

    def test_offline_camera(self):
        with self.connected("CAM2") as c:
            c.play()
            _, info = c.wait_status()
            self.assertEqual((info["level"], info["code"]),
                             ("error", "NetStream.Play.StreamNotFound"))
            self.assertTrue(c.closed_by_peer())
        with self.connected("CAM2", voice=True) as c:
            c.publish()
            _, info = c.wait_status()
            self.assertEqual((info["level"], info["code"]), ("error", "NetStream.Publish.BadName"))
            self.assertTrue(c.closed_by_peer())

    def test_scripted_bad_name_answers_the_publish_not_the_connect(self):
        self.control("POST", "/control/rtmp/refuse", {"reason": "bad_name", "psn": "CAM1"})
        with self.connected("CAM1", voice=True) as c:  # the connect itself is accepted
            c.publish()
            _, info = c.wait_status()
            self.assertEqual((info["level"], info["code"]), ("error", "NetStream.Publish.BadName"))
            self.assertTrue(c.closed_by_peer())
        self.assertEqual(self.control("GET", "/control/rtmp/refuse").json(), [])
        with self.connected("CAM1", voice=True) as c:
            c.publish()
            _, info = c.wait_status()
            self.assertEqual(info["code"], "NetStream.Publish.Start")


class LiveTest(RelayCase):
    def collect(self, c, seconds):
        out = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                out.append(c.next_message(max(0.01, end - time.monotonic())))
            except TimeoutError:
                break
        return out

    def test_stream_from_the_start(self):
        c = self.client()
        c.handshake()
        first = c.next_message()
        self.assertEqual((first.type, first.body), (1, struct.pack(">I", 4096)))
        c.set_chunk_size(4096)
        c.command("connect", {"app": "live?" + app_query(OWNER, self.token, "CAM1"),
                              "tcUrl": "rtmps://localhost/live"})
        c.wait_command("_result")
        sid = c.play()
        msgs = self.collect(c, 2.6)
        kinds = []
        for m in msgs:
            if m.type == 4:
                kinds.append(("user", struct.unpack(">HI", m.body)))
            elif m.type == COMMAND:
                kinds.append(("status", amf0.decode_all(m.body)[3]["code"]))
        self.assertEqual(kinds[:3], [("user", (0, sid)), ("status", "NetStream.Play.Reset"),
                                     ("status", "NetStream.Play.Start")])
        stream = [m for m in msgs if m.type in (AUDIO, VIDEO, DATA)]
        self.assertTrue(all(m.msid == sid for m in stream))
        data = [amf0.decode_all(m.body) for m in stream if m.type == DATA]
        meta = [d for d in data if d[0] == "onMetaData"]
        self.assertEqual(len(meta), 1)
        self.assertEqual((meta[0][1]["videocodecid"], meta[0][1]["audiocodecid"]), (7.0, 10.0))
        self.assertNotIn("duration", meta[0][1])
        media = [m for m in stream if m.type in (AUDIO, VIDEO)]
        # Sequence headers before any media, and the first picture is a key frame.
        heads = [m for m in media if m.body[1] == 0]
        self.assertEqual(sorted(m.type for m in heads), [AUDIO, VIDEO])
        self.assertTrue(all(media.index(h) < 2 for h in heads))
        video = [m for m in media if m.type == VIDEO and m.body[1] == 1]
        self.assertEqual(video[0].body[0], 0x17)
        # Paced in real time: about 2.6 s of pictures, not the whole loop at once.
        self.assertLess(video[-1].timestamp, 3200)
        self.assertGreater(video[-1].timestamp, 1800)
        for kind in (AUDIO, VIDEO):
            stamps = [m.timestamp for m in media if m.type == kind]
            self.assertEqual(stamps, sorted(stamps))

        gps = [(m, amf0.decode_all(m.body)) for m in stream
               if m.type == DATA and amf0.decode_all(m.body)[0] == "onGpsData"]
        self.assertEqual([m.timestamp for m, _ in gps], [0, 1000, 2000])
        samples = [v[1].encode("utf-8", "surrogateescape") for _, v in gps]
        self.assertTrue(all(len(s) == 48 and s[:4] == b"\x00\x01\x00," for s in samples))
        times = [struct.unpack(">Q", s[4:12])[0] for s in samples]
        self.assertEqual([t - times[0] for t in times], [0, 1000, 2000])
        self.assertLess(abs(times[0] / 1000 - time.time()), 10)
        lat = [struct.unpack(">HH", s[20:24]) for s in samples]
        self.assertEqual(lat[0], (3730, 0))  # 37.5 degrees: the camera's own position
        self.assertEqual(samples[0][38:40], b"1A")

    def test_no_fix_and_parked_samples(self):
        self.control("POST", "/control/camera", {"psn": "CAM1", "gps_fix": False, "mode": 1})
        c = self.connected()
        c.play()
        msg, values, _ = c.wait_for(lambda m, v: m.type == DATA and v[0] == "onGpsData")
        self.assertEqual(values[1].encode("utf-8", "surrogateescape")[38:40], b"0P")

    def test_lens_follows_the_direction(self):
        rear = livemedia.make_sources(shared_live_dir())["rear"]
        rear_pictures = {t.data for t in rear.media if t.type == VIDEO}
        self.control("POST", "/control/camera", {"psn": "CAM1", "direction": 2})
        c = self.connected()
        c.play()  # the address asks for the front lens
        # Media flows once the relay has handled the play, lens included.
        _, _, front = c.wait_for(lambda m, v: m.type == VIDEO and m.body[1] == 1)
        self.assertEqual(self.control("GET", "/control/state").json()["cameras"][0]["direction"],
                         1)
        front_header = next(m for m, _ in front if m.type == VIDEO and m.body[1] == 0)
        self.assertEqual(picture_size(front_header.body), (640, 360))
        r = self.get("relay", "/proc/live_direction", **self.auth(self.token, psn="CAM1",
                                                                   direction="2"))
        self.assertEqual(r.status, 200)
        msg, _, seen = c.wait_for(lambda m, v: m.type == VIDEO and m.body in rear_pictures,
                                  timeout=5)
        self.assertEqual(msg.body[0], 0x17)  # the switch happens at a key frame
        media = [m for m, _ in seen if m.type in (AUDIO, VIDEO)]
        self.assertEqual([(m.type, m.body[1]) for m in media[-3:-1]], [(VIDEO, 0), (AUDIO, 0)])
        # The rear lens's own picture size, declared for a decoder to pick up.
        self.assertEqual(picture_size(media[-3].body), (480, 270))
        self.assertFalse(any(m.body in rear_pictures for m in media[:-1]))

    def test_ping_and_acknowledgements(self):
        c = self.connected()
        c.send(2, 4, 0, struct.pack(">HI", 6, 1234))
        msg, _, _ = c.wait_for(lambda m, v: m.type == 4)
        self.assertEqual(struct.unpack(">HI", msg.body), (7, 1234))
        c.send(2, 5, 0, struct.pack(">I", 3000))
        c.send(5, DATA, 0, amf0.encode_all("padding", "x" * 4000))
        msg, _, _ = c.wait_for(lambda m, v: m.type == 3)
        self.assertGreaterEqual(struct.unpack(">I", msg.body)[0], 3000)

    def test_camera_going_offline_ends_the_stream(self):
        c = self.connected()
        c.play()
        c.wait_status()
        c.wait_status()
        self.control("POST", "/control/camera", {"psn": "CAM1", "online": False})
        _, info = c.wait_status(timeout=5)
        self.assertEqual(info["code"], "NetStream.Play.UnpublishNotify")
        self.assertTrue(c.closed_by_peer())

    def test_stopping_the_simulator_ends_its_connections(self):
        c = self.connected()
        c.play()
        c.wait_status()
        start = time.monotonic()
        self.sim.stop()
        self.assertLess(time.monotonic() - start, 3)
        self.assertTrue(c.closed_by_peer())


def voice_body(i):
    return b"\xf2" + bytes([i % 256]) * 1024


class VoiceTest(RelayCase):
    def test_what_the_viewer_sends_is_recorded(self):
        with self.connected("CAM1") as player:
            player.play()  # a play connection is not recorded
        c = self.connected(voice=True)
        sid = c.publish()
        _, info = c.wait_status()
        self.assertEqual(info["code"], "NetStream.Publish.Start")
        for i in range(12):
            c.send(6, AUDIO, sid, voice_body(i), timestamp=0, fmt=0)
        # Another client's shorter header forms are recorded as they came.
        for fmt, ts in ((1, 64), (2, 128), (3, 192)):
            c.send(6, AUDIO, sid, voice_body(fmt), timestamp=ts, fmt=fmt)
        c.command("FCUnpublish", None, "tamsorin")
        c.command("deleteStream", None, float(sid), txn=0)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            got = self.messages()
            if got and got[-1].get("values", [None])[0] == "deleteStream":
                break
            time.sleep(0.05)
        names = [e["values"][0] for e in got if e["type"] == COMMAND]
        self.assertEqual(names, ["connect", "releaseStream", "FCPublish", "createStream",
                                 "publish", "FCUnpublish", "deleteStream"])
        self.assertEqual(len({e["connection"] for e in got}), 1)
        self.assertEqual(got[0]["type"], 1)  # the Set Chunk Size after the handshake
        audio = [e for e in got if e["type"] == AUDIO]
        self.assertEqual([(e["csid"], e["fmt"], e["timestamp"], e["msid"], e["length"])
                          for e in audio], [(6, 0, 0, sid, 1025)] * 12 + [
                              (6, 1, 64, sid, 1025), (6, 2, 128, sid, 1025),
                              (6, 3, 192, sid, 1025)])
        self.assertEqual([base64.b64decode(e["body"]) for e in audio],
                         [voice_body(i) for i in list(range(12)) + [1, 2, 3]])
        self.assertEqual([e["seq"] for e in got], sorted(e["seq"] for e in got))
        self.assertEqual(self.messages(since=got[-2]["seq"]), got[-1:])
        self.assertEqual(got[0]["psn"], "CAM1")
        self.assertEqual(self.control("DELETE", "/control/rtmp/messages").status, 200)
        self.assertEqual(self.messages(), [])

    def test_record_keeps_the_newest_2000(self):
        c = self.connected(voice=True)
        sid = c.publish()
        c.wait_status()
        for i in range(2100):
            c.send(6, AUDIO, sid, b"\xf2" + struct.pack(">H", i), fmt=0)
        c.command("deleteStream", None, float(sid), txn=0)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            got = self.messages()
            if got[-1]["type"] == COMMAND:
                break
            time.sleep(0.1)
        self.assertEqual(len(got), 2000)
        last_audio = base64.b64decode(got[-2]["body"])
        self.assertEqual(struct.unpack(">H", last_audio[1:])[0], 2099)

    def test_unpublish_on_demand(self):
        r = self.control("POST", "/control/rtmp/unpublish")
        self.assertEqual(r.status, 409)
        c = self.connected(voice=True)
        sid = c.publish()
        c.wait_status()
        sessions = self.control("GET", "/control/rtmp/sessions").json()
        self.assertEqual([(s["psn"], s["mode"], s["publishing"]) for s in sessions],
                         [("CAM1", "publish", True)])
        r = self.control("POST", "/control/rtmp/unpublish", {"psn": "CAM1"})
        self.assertEqual((r.status, r.json()), (200, {"sent": 1}))
        msg, values, _ = c.wait_command("DoUnpublish", timeout=5)
        self.assertEqual(msg.msid, sid)
        self.assertEqual(values, ["DoUnpublish", 0.0, None, "tamsorin"])
        c.command("deleteStream", None, float(sid), txn=0)
        time.sleep(0.3)
        self.assertEqual(self.control("POST", "/control/rtmp/unpublish").status, 409)

    def test_drop_cuts_a_connection_off(self):
        self.assertEqual(self.control("POST", "/control/rtmp/drop").status, 409)
        self.assertEqual(self.control("POST", "/control/rtmp/drop", {"mode": "talk"}).status, 400)
        c = self.connected(voice=True)
        c.publish()
        c.wait_status()
        # Only the matching kind goes.
        self.assertEqual(self.control("POST", "/control/rtmp/drop", {"mode": "play"}).status, 409)
        r = self.control("POST", "/control/rtmp/drop", {"psn": "CAM1", "mode": "publish"})
        self.assertEqual((r.status, r.json()), (200, {"dropped": 1}))
        self.assertTrue(c.closed_by_peer())
        deadline = time.monotonic() + 5
        while self.control("GET", "/control/rtmp/sessions").json() and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.control("GET", "/control/rtmp/sessions").json(), [])


class BadPeerTest(RelayCase):
    def raw_tls(self):
        ctx = ssl.create_default_context(cafile=self.sim.info["ca_file"])
        raw = socket.create_connection(("127.0.0.1", self.sim.ports["relay_rtmps"]), timeout=5)
        return ctx.wrap_socket(raw, server_hostname="localhost")

    def test_broken_peers_are_cut_off(self):
        def header(fmt, csid, ts, length, mtype, msid=0):
            return bytes([(fmt << 6) | csid]) + ts.to_bytes(3, "big") + \
                length.to_bytes(3, "big") + bytes([mtype]) + struct.pack("<I", msid)

        cases = [
            ("encrypted handshake version", None, b"\x06" + bytes(1536)),
            ("huge chunk size", b"", header(0, 2, 0, 4, 1) + struct.pack(">I", 0x7FFFFFFF)),
            ("huge message", b"", header(0, 3, 0, 0xFFFFFF, 20) + bytes(128)),
            ("garbage after the handshake", b"", bytes([0x41]) * 64),
            ("command before connect", b"", header(0, 3, 0, 24, 20) +
             amf0.encode_all("createStream", 2.0, None)[:24]),
            ("connect that is not AMF", b"", header(0, 3, 0, 5, 20) + b"\x11abcd"),
            ("second connect", "connected", header(0, 3, 0, 40, 20) +
             amf0.encode_all("connect", 9.0, {"app": "live?x=yyyyyy"})[:40]),
        ]
        for name, mode, data in cases:
            with self.subTest(name):
                c = RtmpClient(self.sim.ports["relay_rtmps"], self.sim.info["ca_file"])
                try:
                    if mode == "connected":
                        c.connect(app_query(OWNER, self.token, "CAM1"), chunk_size=0)
                    elif mode is not None:
                        c.handshake()
                    c.send_raw(data)
                    self.assertTrue(c.closed_by_peer())
                finally:
                    c.close()
        # Not TLS at all.
        with socket.create_connection(("127.0.0.1", self.sim.ports["relay_rtmps"]), 5) as s:
            s.sendall(b"GET / HTTP/1.0\r\n\r\n")
            s.settimeout(5)
            try:
                self.assertIn(s.recv(100)[:1], (b"", b"\x15"))  # closed, or a TLS alert
            except ConnectionResetError:
                pass
        # The relay still serves.
        self.connected()


if __name__ == "__main__":
    unittest.main()
