"""Positions, live direction, camera settings exchange and the service's web pages."""

import base64
import json
import unittest

from simclient import OWNER, SimTestCase


class PositionsTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.token = self.sign_in()

    def positions(self, role="gps", path="/app/gps_list.php", **query):
        if role == "gps":
            query = self.auth(self.token, **query)
        r = self.get(role, path, **query)
        self.assertEqual(r.status, 200, r.body)
        return {e["psn"]: e for e in r.json()["device list"]["info"]}

    def test_account_positions_as_strings(self):
        got = self.positions()
        self.assertEqual(sorted(got), ["CAM1", "CAM2"])
        cam1 = got["CAM1"]
        self.assertEqual(cam1, {"psn": "CAM1", "dev_name": "Front car", "latitude": "37.500000",
                                "longitude": "127.000000", "speed": "10.0", "active": "on",
                                "share_video": "on", "mode": "0"})
        self.assertEqual((got["CAM2"]["active"], got["CAM2"]["mode"]), ("off", "1"))

    def test_positions_follow_the_gps_consent(self):
        self.control("POST", "/control/camera", {"psn": "CAM2", "share_gps": False})
        self.assertEqual(sorted(self.positions()), ["CAM1"])

    def test_one_camera(self):
        self.assertEqual(sorted(self.positions(psn="CAM2")), ["CAM2"])
        self.assertEqual(sorted(self.positions(psn="PUB1")), ["PUB1"])  # shares its video
        self.control("POST", "/control/camera", {"psn": "PUB1", "share_video": False})
        self.assertEqual(self.positions(psn="PUB1"), {})

    def test_viewports(self):
        box = {"sw": "37.000000_126.500000", "ne": "38.000000_127.500000"}
        own = self.positions(**box)
        self.assertEqual(sorted(own), ["CAM1", "PUB1"])
        self.assertEqual(own["PUB1"]["dev_name"], "")  # its owner hides the name
        public = self.positions("map", "/app/free_gps_list.php", **box)
        self.assertEqual(sorted(public), ["CAM1", "PUB1"])
        self.assertEqual(public["CAM1"]["dev_name"], "Front car")
        for name, sw, ne, expect in [
            ("elsewhere", "-10.0_0.0", "-5.0_5.0", []),
            ("right longitudes, other latitudes", "38.0_126.5", "39.0_127.5", []),
            ("right latitudes, other longitudes", "37.0_127.05", "38.0_128.0", ["PUB1"]),
            ("box across 180 degrees", "37.0_120.0", "38.0_-170.0", ["CAM1", "PUB1"]),
            ("box across 180 degrees, east of it", "37.0_170.0", "38.0_-170.0", []),
        ]:
            with self.subTest(name):
                got = self.positions("map", "/app/free_gps_list.php", sw=sw, ne=ne)
                self.assertEqual(sorted(got), expect)

    def test_bad_viewport(self):
        for sw in ("37.0", "a_b", ""):
            with self.subTest(sw=sw):
                r = self.get("map", "/app/free_gps_list.php", sw=sw, ne="38_128")
                self.assertEqual(r.status, 400)

    def test_trailing_comma_fault_is_the_known_shape(self):
        self.control("POST", "/control/next", {"endpoint": "/app/gps_list.php",
                                               "gps_trailing_comma": True})
        r = self.get("gps", "/app/gps_list.php", **self.auth(self.token))
        self.assertTrue(r.text.endswith("},]}}"), r.text)
        with self.assertRaises(json.JSONDecodeError):
            json.loads(r.text)
        repaired = json.loads(r.text.replace(",]}}", "]}}", 1))
        self.assertEqual(len(repaired["device list"]["info"]), 2)
        # One request only.
        self.assertEqual(len(self.positions()), 2)


class RelayTestCase(SimTestCase):
    def setUp(self):
        super().setUp()
        self.token = self.sign_in()

    def relay(self, path, **query):
        return self.get("relay", path, **self.auth(self.token, **query))


class LiveDirectionTest(RelayTestCase):
    def test_switching_lens(self):
        cases = [("CAM1", "2", 200), ("CAM1", "1", 200), ("CAM1", "3", 400), ("CAM1", "", 400),
                 ("CAM2", "1", 420), ("PUB1", "1", 400)]
        for psn, direction, status in cases:
            with self.subTest(psn=psn, direction=direction):
                r = self.relay("/proc/live_direction", psn=psn, direction=direction)
                self.assertEqual(r.status, status)
        self.assertEqual(self.sim.state.cameras["CAM1"].direction, 1)

    def test_camera_without_rear_lens(self):
        self.control("POST", "/control/camera", {"psn": "CAM2", "online": True})
        self.assertEqual(self.relay("/proc/live_direction", psn="CAM2", direction="2").status,
                         400)


class CameraSettingsTest(RelayTestCase):
    def upload(self, text, nul=True):
        data = base64.b64encode(text.encode() + (b"\0" if nul else b"")).decode()
        return self.relay("/proc/set_config", psn="CAM1", filename="config.ini", data=data)

    def test_fetch_upload_and_reboot(self):
        version = self.relay("/proc/get_config", psn="CAM1", filename="version.bin")
        self.assertEqual(version.text, "[firmware]\r\nversion = 1.003\r\nmodel = T42R\r\n")
        config = self.relay("/proc/get_config", psn="CAM1", filename="config.ini").text
        self.assertTrue(config.startswith("[Tab1]"))
        edited = config.replace("VOLUME=60", "VOLUME=80")
        self.assertEqual(self.upload(edited).status, 200)
        # The camera takes the file when it restarts.
        self.assertEqual(self.relay("/proc/get_config", psn="CAM1",
                                    filename="config.ini").text, config)
        self.assertEqual(self.relay("/proc/device_reboot", psn="CAM1").status, 200)
        self.assertEqual(self.relay("/proc/get_config", psn="CAM1",
                                    filename="config.ini").text, edited)
        self.assertEqual(self.sim.state.cameras["CAM1"].reboots, 1)

    def test_percent_encoded_base64_arrives_whole(self):
        # Base64 of these bytes holds "+", "/" and "=", which the viewer sends as %2B %2F %3D.
        text = "[Tab1]\r\nuserString=>>>???\r\n"
        data = base64.b64encode(text.encode() + b"\0").decode()
        self.assertTrue(set("+/=") <= set(data), data)
        encoded = "".join(c if c.isalnum() else "%%%02X" % ord(c) for c in data)
        target = "/proc/set_config?email=%s&user_token=%s&psn=CAM1&filename=config.ini&data=%s" \
                 % ("owner%40example.test", self.token, encoded)
        self.assertEqual(self.request("relay", "GET", target).status, 200)
        self.assertEqual(self.sim.state.cameras["CAM1"].pending_config, text.encode())

    def test_refusals(self):
        cases = [
            ("not a settings file", lambda: self.upload("hello"), 422),
            ("not Base64", lambda: self.relay("/proc/set_config", psn="CAM1",
                                              filename="config.ini", data="@@@"), 400),
            ("other file name", lambda: self.relay("/proc/set_config", psn="CAM1",
                                                   filename="version.bin", data="AA=="), 400),
            ("unknown file", lambda: self.relay("/proc/get_config", psn="CAM1",
                                                filename="secret.txt"), 400),
            ("offline camera", lambda: self.relay("/proc/get_config", psn="CAM2",
                                                  filename="config.ini"), 420),
            ("offline reboot", lambda: self.relay("/proc/device_reboot", psn="CAM2"), 420),
            ("offline upload", lambda: self.relay("/proc/set_config", psn="CAM2",
                                                  filename="config.ini", data="W1RhYjFdAA=="),
             420),
            ("unknown camera", lambda: self.relay("/proc/get_config", psn="NOSUCH",
                                                  filename="config.ini"), 400),
            ("no file name", lambda: self.relay("/proc/get_config", psn="CAM1"), 400),
            ("foreign camera", lambda: self.relay("/proc/get_config", psn="PUB1",
                                                  filename="config.ini"), 400),
        ]
        for name, call, status in cases:
            with self.subTest(name):
                self.assertEqual(call().status, status)
        self.assertIsNone(self.sim.state.cameras["CAM1"].pending_config)


class WebPagesTest(SimTestCase):
    def test_pages(self):
        token = self.sign_in()
        for role, path, query in [("web", "/app/app_license.html", {}),
                                  ("web", "/web/notice_inquire.php", {}),
                                  ("web", "//app/app_license.html", {}),
                                  ("was", "/web/alarm_inquire.php",
                                   {"email": OWNER, "user_token": token}),
                                  ("maker", "/guide/manual_en_ver.2.00.pdf", {})]:
            with self.subTest(path):
                r = self.get(role, path, **query)
                self.assertEqual(r.status, 200)
        r = self.get("maker", "/tamsorinc/winver.html")
        self.assertEqual(r.text, "v=1.00")

    def test_unknown_path(self):
        self.assertEqual(self.get("was", "/app/no_such.php").status, 404)


if __name__ == "__main__":
    unittest.main()
