"""Camera/video host: list, details, registration, naming, unregistering, sharing, GPS consent."""

import unittest

from simclient import OTHER, OWNER, SimTestCase

STRING_MEMBERS = ("psn", "model", "dev_name", "fw_ver", "active", "share_video", "share_audio",
                  "share_dev_name", "share_gps", "lb_server_name", "lb_http_port",
                  "lb_rtmp_port")


class CameraTestCase(SimTestCase):
    def setUp(self):
        super().setUp()
        self.token = self.sign_in()

    def cameras(self):
        r = self.post("was", "/app/device_list.php", **self.auth(self.token))
        self.assertEqual(r.status, 200)
        return {c["psn"]: c for c in r.json()["device list"]["info"]}


class DeviceListTest(CameraTestCase):
    def test_own_cameras_with_members_as_strings(self):
        r = self.post("was", "/app/device_list.php", **self.auth(self.token))
        root = r.json()["device list"]
        self.assertEqual(root["limit"], 3)  # a JSON number, unlike the members
        cams = {c["psn"]: c for c in root["info"]}
        self.assertEqual(sorted(cams), ["CAM1", "CAM2"])
        for cam in cams.values():
            for member in STRING_MEMBERS:
                self.assertIsInstance(cam[member], str, member)
        self.assertEqual((cams["CAM1"]["active"], cams["CAM2"]["active"]), ("on", "off"))
        self.assertEqual(int(cams["CAM1"]["lb_http_port"]), self.sim.ports["relay"])
        self.assertEqual(int(cams["CAM1"]["lb_rtmp_port"]), self.sim.ports["relay_rtmps"])
        self.assertEqual(cams["CAM1"]["lb_server_name"], "localhost")

    def test_get_with_query_works_like_post(self):
        r = self.get("was", "/app/device_list.php", **self.auth(self.token))
        self.assertEqual(sorted(c["psn"] for c in r.json()["device list"]["info"]),
                         ["CAM1", "CAM2"])

    def test_account_without_cameras_gets_an_empty_array(self):
        other = self.sign_in(email=OTHER, password="another1")
        self.control("POST", "/control/camera", {"psn": "PUB1", "owner": None})
        r = self.post("was", "/app/device_list.php", **self.auth(other, email=OTHER))
        self.assertEqual(r.json()["device list"]["info"], [])


class StaleTokenTest(CameraTestCase):
    """Every request that carries a token answers 401 once another sign-in took the session."""

    GUARDED = [
        ("was", "/app/device_list.php", {}),
        ("was", "/app/device_info.php", {"psn": "CAM1"}),
        ("was", "/app/device_delete.php", {"psn": "CAM1"}),
        ("was", "/app/device_register2.php", {"psn": "NEW1", "cldn": "9999", "share_gps": "on"}),
        ("was", "/app/device_change_name.php", {"psn": "CAM1", "dev_name": "Renamed"}),
        ("was", "/app/sharing_settings.php",
         {"psn": "CAM1", "video": "on", "audio": "on", "dev_name": "on"}),
        ("was", "/app/gps_agree_set.php", {"psn": "CAM1"}),
        ("was", "/app/account_info.php", {}),
        ("was", "/app/s3_filelist2.php", {"psn": "CAM1"}),
        ("was", "/app/user_s3_presigned_url.php",
         {"psn": "CAM1", "filename": "20261110_080000_EF.mp4"}),
        ("was", "/app/delete_cloud_file.php",
         {"psn": "CAM1", "filename": "20261110_080000_EF.mp4"}),
        ("was", "/web/alarm_inquire.php", {}),
        ("gps", "/app/gps_list.php", {}),
        ("relay", "/proc/vod_list", {"psn": "CAM1"}),
        ("relay", "/app/vod_play_req.php", {"psn": "CAM1", "filename": "20261115_093012_NF.mp4"}),
        ("relay", "/proc/vod_file", {"psn": "CAM1", "filename": "20261115_093012_N.gps"}),
        ("relay", "/app/s3_upload.php", {"psn": "CAM1", "filename": "20261115_093012_NF.mp4"}),
        ("relay", "/proc/live_direction", {"psn": "CAM1", "direction": "2"}),
        ("relay", "/proc/get_config", {"psn": "CAM1", "filename": "config.ini"}),
        ("relay", "/proc/set_config",
         {"psn": "CAM1", "filename": "config.ini", "data": "W1RhYjFdAA=="}),
        ("relay", "/proc/device_reboot", {"psn": "CAM1"}),
    ]

    def test_superseded_token(self):
        stale = self.token
        self.token = self.sign_in()
        for role, path, extra in self.GUARDED:
            with self.subTest(path):
                self.assertEqual(self.get(role, path, **self.auth(stale, **extra)).status, 401)
        # Nothing changed on the way.
        cams = self.cameras()
        self.assertEqual(cams["CAM1"]["dev_name"], "Front car")
        self.assertNotIn("NEW1", cams)

    def test_missing_token(self):
        for role, path, extra in self.GUARDED:
            with self.subTest(path):
                self.assertEqual(self.get(role, path, email="owner@example.test",
                                          **extra).status, 401)


class DeviceInfoTest(CameraTestCase):
    def test_own_and_shared_cameras(self):
        r = self.get("was", "/app/device_info.php", **self.auth(self.token, psn="CAM1"))
        info = r.json()["device info"]
        self.assertEqual(info["dev_name"], "Front car")
        self.assertEqual(int(info["lb_http_port"]), self.sim.ports["relay"])
        self.assertNotIn("fw_ver", info)
        shared = self.get("was", "/app/device_info.php",
                          **self.auth(self.token, psn="PUB1")).json()["device info"]
        self.assertEqual((shared["psn"], shared["dev_name"], shared["share_dev_name"]),
                         ("PUB1", "", "off"))

    def test_query_with_leading_ampersand(self):
        target = "/app/device_info.php?&email=owner%%40example.test&user_token=%s&psn=CAM2" % (
            self.token)
        r = self.request("was", "GET", target)
        self.assertEqual(r.json()["device info"]["active"], "off")

    def test_unknown_camera(self):
        r = self.get("was", "/app/device_info.php", **self.auth(self.token, psn="NOPE"))
        self.assertEqual(r.status, 400)


class RegistrationTest(CameraTestCase):
    def register(self, psn="NEW1", cldn="9999", share_gps="on"):
        return self.post("was", "/app/device_register2.php",
                         **self.auth(self.token, psn=psn, cldn=cldn, share_gps=share_gps))

    def test_registered_camera_joins_the_list_with_its_gps_choice(self):
        self.assertEqual(self.register(share_gps="off").status, 200)
        cams = self.cameras()
        self.assertEqual(cams["NEW1"]["share_gps"], "off")
        self.assertEqual(self.register().status, 420)

    def test_refusals(self):
        for name, kwargs, status in [
            ("wrong cloud code", {"cldn": "0000"}, 421),
            ("camera of this account", {"psn": "CAM1", "cldn": "1111"}, 420),
            ("camera of another account", {"psn": "PUB1"}, 420),
            ("unknown serial number", {"psn": "NOPE"}, 400),
            ("empty cloud code", {"cldn": ""}, 400),
            ("share_gps neither on nor off", {"share_gps": "yes"}, 400),
        ]:
            with self.subTest(name):
                self.assertEqual(self.register(**kwargs).status, status)
        self.assertNotIn("NEW1", self.cameras())

    def test_full_account_is_offered_slots_until_the_service_maximum(self):
        self.control("POST", "/control/account", {"email": OWNER, "camera_limit": 2})
        for slot_max, status in [(5, 447), (2, 402)]:
            with self.subTest(slot_max=slot_max):
                self.sim.state.camera_slot_max = slot_max
                self.assertEqual(self.register().status, status)
        self.assertNotIn("NEW1", self.cameras())


class RenameTest(CameraTestCase):
    def rename(self, name, psn="CAM1"):
        return self.post("was", "/app/device_change_name.php",
                         **self.auth(self.token, psn=psn, dev_name=name))

    def test_names_travel_as_utf8(self):
        for name in ("Family car", "우리 차 블랙박스"):
            with self.subTest(name):
                self.assertEqual(self.rename(name).status, 200)
                self.assertEqual(self.cameras()["CAM1"]["dev_name"], name)

    def test_name_as_raw_utf8_bytes_in_the_form(self):
        # The viewer percent-encodes only codes up to 255, so Hangul arrives as UTF-8 bytes.
        body = ("email=owner%%40example.test&user_token=%s&psn=CAM1&dev_name=" % self.token
                ).encode() + "우리%20차".encode("utf-8")
        r = self.request("was", "POST", "/app/device_change_name.php", body,
                         {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(r.status, 200)
        self.assertEqual(self.cameras()["CAM1"]["dev_name"], "우리 차")

    def test_name_with_latin1_codes_escaped_one_byte_each(self):
        # The viewer escapes codes up to 255 as %XX of the code, not of its UTF-8 bytes.
        for raw, name in [("Caf%E9%20%26%20%2B", "Café & +"),
                          ("Caf%C3%A9", "Café"),
                          ("%E9" + "우리".encode("utf-8").decode("latin-1"), "é우리")]:
            with self.subTest(name):
                body = ("email=owner%%40example.test&user_token=%s&psn=CAM1&dev_name=" %
                        self.token).encode() + raw.encode("latin-1")
                r = self.request("was", "POST", "/app/device_change_name.php", body,
                                 {"Content-Type": "application/x-www-form-urlencoded"})
                self.assertEqual(r.status, 200)
                self.assertEqual(self.cameras()["CAM1"]["dev_name"], name)

    def test_refusals(self):
        for name, psn, status in [('quote"d', "CAM1", 400), ("back\\slash", "CAM1", 400),
                                  ("", "CAM1", 400), ("Other's", "PUB1", 420),
                                  ("Unknown", "NOPE", 420)]:
            with self.subTest(name=name, psn=psn):
                self.assertEqual(self.rename(name, psn).status, status)
        self.assertEqual(self.cameras()["CAM1"]["dev_name"], "Front car")


class UnregisterTest(CameraTestCase):
    def test_unregistered_camera_leaves_the_list_and_can_be_registered_again(self):
        r = self.post("was", "/app/device_delete.php", **self.auth(self.token, psn="CAM2"))
        self.assertEqual(r.status, 200)
        self.assertEqual(sorted(self.cameras()), ["CAM1"])
        r = self.post("was", "/app/device_register2.php",
                      **self.auth(self.token, psn="CAM2", cldn="2222", share_gps="on"))
        self.assertEqual(r.status, 200)

    def test_camera_of_another_account(self):
        r = self.post("was", "/app/device_delete.php", **self.auth(self.token, psn="PUB1"))
        self.assertEqual(r.status, 400)
        self.assertEqual(self.sim.state.cameras["PUB1"].owner, OTHER)


class SharingTest(CameraTestCase):
    def share(self, **switches):
        return self.post("was", "/app/sharing_settings.php",
                         **self.auth(self.token, psn="CAM1", **switches))

    def test_switches_are_stored(self):
        self.assertEqual(self.share(video="off", audio="off", dev_name="on").status, 200)
        cam = self.cameras()["CAM1"]
        self.assertEqual((cam["share_video"], cam["share_audio"], cam["share_dev_name"]),
                         ("off", "off", "on"))

    def test_invalid_switch_changes_nothing(self):
        self.assertEqual(self.share(video="on", audio="maybe", dev_name="on").status, 400)
        self.assertEqual(self.share(video="on", dev_name="on").status, 400)
        self.assertEqual(self.cameras()["CAM1"]["share_audio"], "off")

    def test_gps_consent(self):
        self.control("POST", "/control/camera", {"psn": "CAM1", "share_gps": False})
        r = self.post("was", "/app/gps_agree_set.php", **self.auth(self.token, psn="CAM1"))
        self.assertEqual(r.status, 200)
        self.assertEqual(self.cameras()["CAM1"]["share_gps"], "on")
        r = self.post("was", "/app/gps_agree_set.php", **self.auth(self.token, psn="PUB1"))
        self.assertEqual(r.status, 400)


if __name__ == "__main__":
    unittest.main()
