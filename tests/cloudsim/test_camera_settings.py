"""The cameras' settings files: what the demo cameras serve, and uploads kept byte for byte."""

import base64
import os
import re
import unittest

from cloudsim import camcipher, scenario, setupini
from simclient import SimTestCase

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO = os.path.join(ROOT, "tools", "cloudsim", "scenarios", "demo.json")
DEMO_EMAIL = "demo@tamsorin.test"
DEMO_PASSWORD = "demo1234"

KEYS = {
    "Tab1": ["TimeZone", "ImageSetting", "VideoQuality", "Brightness", "NormalRecord",
             "VoiceRecord", "DateDisplay", "SpeedUnit", "NormalRecordTime", "EventRecordTime",
             "AutoParking", "RearRec", "RearPower", "RearRotate"],
    "Tab2": ["NORMALSENSOR1", "NORMALSENSOR2", "NORMALSENSOR3", "PARKINGSENSOR1",
             "PARKINGSENSOR2", "PARKINGSENSOR3", "MOTIONSENSOR", "SpeedAlert", "kmLimit",
             "mileLimit"],
    "Tab3": ["LED2", "NORMALCOLOR", "PARKINGCOLOR", "RearLED", "STARTVOICE", "ENDVOICE",
             "NORMALSTARTVOICE", "EVENTSTARTVOICE", "CHANGERECORDMODEVOICE", "SPEEDALERTVOICE",
             "CLOUDVOICE", "VOLUME", "PSENSOR", "userString"],
    "Wifi": ["onstart", "WifiSleepMode", "ap_ssid", "ap_pw"],
    "Cloud": ["CloudService", "AlarmManual", "AlarmParking", "AlarmParkEvent", "AlarmEvent",
              "AlarmSpeed", "AlarmParkInOut", "sta_ssid", "sta_pw", "sta2_ssid", "sta2_pw",
              "sta3_ssid", "sta3_pw"],
}
REAR_KEYS = {"RearRec", "RearPower", "RearRotate", "RearLED"}
PASSWORD_KEYS = ("ap_pw", "sta_pw", "sta2_pw", "sta3_pw")
STORED_PASSWORD = re.compile(r"^([0-9A-Fa-f]{64})?$")

# The demo cameras as the simulator's README describes them.
DEMO_CAMERAS = {
    "TSDEMO000001": {
        "model": "T42R", "fw": "1.003", "version_newline": b"\r\n", "rear": True,
        "sta2_ssid": "Phone Hotspot",
        "passwords": {"ap_pw": "family-ap-2026", "sta_pw": "home-wifi-5G!",
                      "sta2_pw": "tether-me-please-my-phone-is-hot",
                      "sta3_pw": "guest#2026-office"}},
    "TSDEMO000002": {
        "model": "T42HX", "fw": "1.001", "version_newline": b"\n", "rear": False,
        "sta2_ssid": "[null]",
        "passwords": {"ap_pw": "Dlv-2026", "sta_pw": "depot-pass-01",
                      "sta2_pw": "spare-hotspot", "sta3_pw": ""}},
    "TSDEMO000003": {
        "model": "T42R", "fw": "1.002", "version_newline": b"\r\n", "rear": True,
        "sta2_ssid": "",
        "passwords": {"ap_pw": "sedan-ap-pass", "sta_pw": "home-wifi-5G!", "sta2_pw": "",
                      "sta3_pw": "old-router-pw"}},
}


def read_ini(data):
    """(sections {name: {key: value}}, comment lines) of a CRLF settings file."""
    text = data.decode("utf-8")
    lines = text.split("\r\n")
    sections, comments, current = {}, [], None
    for line in lines[:-1]:
        if line.startswith(";"):
            comments.append(line)
        elif line.startswith("["):
            current = sections.setdefault(line.strip("[]"), {})
        elif "=" in line:
            key, value = line.split("=", 1)
            current[key] = value
    return sections, comments


class SettingsFilesCase(SimTestCase):
    def fetch(self, psn, filename):
        r = self.get("relay", "/proc/get_config", **self.auth(
            self.token, email=self.email, psn=psn, filename=filename))
        self.assertEqual(r.status, 200, r.body)
        return r.body

    def check_settings_file(self, data, rear):
        """The file's line ends, sections and keys; returns its sections."""
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "a line ends without CR")
        self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), "a CR without LF")
        self.assertTrue(data.endswith(b"\r\n"))
        sections, _ = read_ini(data)
        for section, keys in KEYS.items():
            self.assertIn(section, sections)
            for key in keys:
                if key in REAR_KEYS and not rear:
                    self.assertNotIn(key, sections[section])
                else:
                    self.assertIn(key, sections[section], "%s/%s" % (section, key))
        for key in PASSWORD_KEYS:
            section = "Wifi" if key == "ap_pw" else "Cloud"
            self.assertRegex(sections[section][key], STORED_PASSWORD, key)
        return sections

    def passwords(self, sections):
        return {key: camcipher.decipher(sections["Wifi" if key == "ap_pw" else "Cloud"][key])
                for key in PASSWORD_KEYS}


class DemoCameraFilesTest(SettingsFilesCase):
    email = DEMO_EMAIL

    def scenario(self):
        # Loaded away from its folder, as the copies that tests and benchmarks write are.
        return scenario.read(DEMO)

    def setUp(self):
        super().setUp()
        self.token = self.sign_in(DEMO_EMAIL, DEMO_PASSWORD)
        # The demo keeps this one offline; its files are checked all the same.
        self.control("POST", "/control/camera", {"psn": "TSDEMO000003", "online": True})

    def test_version_files_match_the_camera_records(self):
        r = self.post("was", "/app/device_list.php", **self.auth(self.token, email=DEMO_EMAIL))
        records = {c["psn"]: c for c in r.json()["device list"]["info"]}
        for psn, cam in DEMO_CAMERAS.items():
            with self.subTest(psn):
                nl = cam["version_newline"]
                data = self.fetch(psn, "version.bin")
                lines = data.split(nl)
                self.assertEqual(lines, [b"[firmware]", b"version = " + cam["fw"].encode(),
                                         b"model = " + cam["model"].encode(), b""])
                if nl == b"\n":
                    self.assertNotIn(b"\r", data)
                self.assertEqual((records[psn]["model"], records[psn]["fw_ver"]),
                                 (cam["model"], cam["fw"]))

    def test_settings_files_and_their_variants(self):
        for psn, cam in DEMO_CAMERAS.items():
            with self.subTest(psn):
                data = self.fetch(psn, "config.ini")
                path = os.path.join(os.path.dirname(DEMO), "demo-camera-files", psn, "config.ini")
                with open(path, "rb") as f:
                    self.assertEqual(data, f.read())
                sections = self.check_settings_file(data, cam["rear"])
                self.assertEqual(sections["Cloud"]["sta2_ssid"], cam["sta2_ssid"])
                self.assertEqual(self.passwords(sections), cam["passwords"])
                # Something the viewer does not know, for it to leave alone.
                _, comments = read_ini(data)
                self.assertTrue(comments)
                unknown = set(sections) - set(KEYS) or {
                    key for s in KEYS for key in sections[s] if key not in KEYS[s]}
                self.assertTrue(unknown)

    def test_simulator_and_viewer_share_the_cipher_key(self):
        with open(os.path.join(ROOT, "common", "crypto", "CameraKeys.cpp")) as f:
            source = f.read()

        def constant(name):
            body = re.search(r"k\.%s = \{([^}]*)\}" % name, source).group(1)
            return "".join("%02X" % int(b, 16) for b in re.findall(r"0x[0-9A-Fa-f]{2}", body))

        self.assertEqual((constant("key"), constant("iv")), (camcipher.KEY_HEX, camcipher.IV_HEX))
        # The viewer keeps its built-in key only while setup.ini does not override it.
        setup = os.path.join(self.state_dir, "setup.ini")
        self.assertEqual(setupini.read_section(setup, "camera"), {})


class DefaultSettingsFileTest(SettingsFilesCase):
    email = "owner@example.test"

    def setUp(self):
        super().setUp()
        self.token = self.sign_in()
        self.control("POST", "/control/camera", {"psn": "CAM2", "online": True})

    def test_made_from_the_camera_record(self):
        for psn, model, fw, rear, sta2_ssid in [("CAM1", "T42R", "1.003", True, ""),
                                                ("CAM2", "T42HX", "1.003", False, "[null]")]:
            with self.subTest(psn):
                self.assertEqual(self.fetch(psn, "version.bin"),
                                 ("[firmware]\r\nversion = %s\r\nmodel = %s\r\n"
                                  % (fw, model)).encode())
                sections = self.check_settings_file(self.fetch(psn, "config.ini"), rear)
                self.assertEqual(sections["Wifi"]["ap_ssid"], psn)
                self.assertEqual(sections["Cloud"]["sta2_ssid"], sta2_ssid)
                self.assertEqual(self.passwords(sections), {
                    "ap_pw": "12345678", "sta_pw": "home-wifi-5G!", "sta2_pw": "",
                    "sta3_pw": ""})


class UploadTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.token = self.sign_in()

    def relay(self, path, **query):
        return self.get("relay", path, **self.auth(self.token, psn="CAM1", **query))

    def upload(self, raw):
        return self.relay("/proc/set_config", filename="config.ini",
                          data=base64.b64encode(raw).decode())

    def camera_state(self):
        cams = self.control("GET", "/control/state").json()["cameras"]
        state = next(c for c in cams if c["psn"] == "CAM1")
        decode = lambda v: None if v is None else base64.b64decode(v)  # noqa: E731
        return decode(state["config_ini_base64"]), decode(state["pending_config_base64"])

    def test_upload_kept_byte_for_byte(self):
        cases = [
            ("edited file", b"[Tab1]\r\nVOLUME=80\r\n[Extra]\r\nkeep=me\r\n\0",
             b"[Tab1]\r\nVOLUME=80\r\n[Extra]\r\nkeep=me\r\n"),
            ("not UTF-8, mixed line ends, no final line end",
             b"; \xb0\xa1\r\n[Tab1]\nuserString=\xff\xfe\r\rap_ssid=x\0",
             b"; \xb0\xa1\r\n[Tab1]\nuserString=\xff\xfe\r\rap_ssid=x"),
            ("only the last zero byte is dropped", b"[Tab1]\r\n\0\0", b"[Tab1]\r\n\0"),
            ("without the zero byte", b"[Tab1]\r\nLED2=0\r\n", b"[Tab1]\r\nLED2=0\r\n"),
        ]
        for name, sent, stored in cases:
            with self.subTest(name):
                before, _ = self.camera_state()
                self.assertEqual(self.upload(sent).status, 200)
                self.assertEqual(self.camera_state(), (before, stored))
                # The camera keeps its file until it restarts.
                self.assertEqual(self.relay("/proc/get_config", filename="config.ini").body,
                                 before)
                self.assertEqual(self.relay("/proc/device_reboot").status, 200)
                self.assertEqual(self.camera_state(), (stored, None))
                self.assertEqual(self.relay("/proc/get_config", filename="config.ini").body,
                                 stored)

    def test_upload_waits_for_a_reboot_that_reaches_the_camera(self):
        before, _ = self.camera_state()
        self.assertEqual(self.upload(b"[Tab1]\r\nVOLUME=5\r\n\0").status, 200)
        self.control("POST", "/control/camera", {"psn": "CAM1", "online": False})
        self.assertEqual(self.relay("/proc/device_reboot").status, 420)
        self.assertEqual(self.camera_state(), (before, b"[Tab1]\r\nVOLUME=5\r\n"))
        self.control("POST", "/control/camera", {"psn": "CAM1", "online": True})
        self.assertEqual(self.relay("/proc/device_reboot").status, 200)
        self.assertEqual(self.camera_state(), (b"[Tab1]\r\nVOLUME=5\r\n", None))

    def test_control_replaces_the_files(self):
        config = b"; long\r\n[Tab1]\r\nVOLUME=7\r\n" + b"[Pad]\r\n" + b"k=v\r\n" * 900
        version = b"[firmware]\nversion = 2.010\nmodel = T42HX1ZC\n"
        self.assertEqual(self.upload(b"[Tab1]\r\nVOLUME=5\r\n\0").status, 200)
        self.control("POST", "/control/camera",
                     {"psn": "CAM1", "config_ini_base64": base64.b64encode(config).decode(),
                      "version_bin_base64": base64.b64encode(version).decode()})
        # A pending upload belongs to the file it was made from.
        self.assertEqual(self.camera_state(), (config, None))
        self.assertEqual(self.relay("/proc/get_config", filename="config.ini").body, config)
        self.assertEqual(self.relay("/proc/get_config", filename="version.bin").body, version)
        bad = self.control("POST", "/control/camera",
                           {"psn": "CAM1", "config_ini_base64": "not base64!"})
        self.assertEqual(bad.status, 400)
        self.assertEqual(self.camera_state(), (config, None))


if __name__ == "__main__":
    unittest.main()
