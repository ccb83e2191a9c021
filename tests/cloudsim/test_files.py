"""Recordings: camera and cloud lists, playback tickets, presigned addresses, copy and delete."""

import re
import struct
import unittest
import urllib.parse

from simclient import SimTestCase

NF = "20261115_093012_NF"
CLOUD = "20261110_080000_EF"


class FilesTestCase(SimTestCase):
    def setUp(self):
        super().setUp()
        self.token = self.sign_in()

    def call(self, role, path, method="GET", **params):
        send = self.get if method == "GET" else self.post
        return send(role, path, **self.auth(self.token, **params))

    def cloud_names(self, psn="CAM1"):
        r = self.call("was", "/app/s3_filelist2.php", "POST", psn=psn)
        self.assertEqual(r.status, 200)
        return [e["filename"] for e in r.json()["filelist"]]

    def blob(self, where, psn, name):
        cam = self.sim.state.cameras[psn]
        return (cam.card if where == "card" else cam.cloud)[name].read_all()


class CameraListTest(FilesTestCase):
    def test_lists_recordings_on_the_card(self):
        r = self.call("relay", "/proc/vod_list", psn="CAM1")
        self.assertEqual(sorted(r.json()["filelist"]), [NF + ".mp4", "20261115_093012_NR.mp4"])

    def test_offline_or_foreign_camera(self):
        self.assertEqual(self.call("relay", "/proc/vod_list", psn="CAM2").status, 409)
        self.assertEqual(self.call("relay", "/proc/vod_list", psn="PUB1").status, 400)


class PlaybackTicketTest(FilesTestCase):
    def ticket(self, name=NF + ".mp4", psn="CAM1"):
        return self.call("relay", "/app/vod_play_req.php", "POST", psn=psn, filename=name)

    def test_ticket_opens_the_recording_and_counts_as_playback(self):
        r = self.ticket()
        self.assertEqual(r.status, 200)
        token = r.json()["vod_token"]
        self.assertIsInstance(token, str)
        video = self.call("relay", "/proc/vod_file", psn="CAM1", filename=NF + ".mp4",
                          vod_token=token)
        self.assertEqual(video.status, 200)
        self.assertEqual(video.body, self.blob("card", "CAM1", NF + ".mp4"))
        self.assertEqual(len(video.body), 300000)
        self.assertEqual(self.sim.state.account("owner@example.test").vod_usage, 1)

    def test_ticket_works_as_get_too(self):
        r = self.call("relay", "/app/vod_play_req.php", "GET", psn="CAM1", filename=NF + ".mp4")
        self.assertIn("vod_token", r.json())

    def test_recording_needs_its_own_ticket_but_companions_need_none(self):
        other = self.ticket("20261115_093012_NR.mp4").json()["vod_token"]
        for name, token, status in [(NF + ".mp4", "", 403), (NF + ".mp4", other, 403),
                                    ("20261115_093012_N.gps", "", 200),
                                    (NF + ".thm", "", 200), ("20261115_093012_N.3gf", "", 200),
                                    ("20261115_093012_X.gps", "", 404)]:
            with self.subTest(name=name, token=bool(token)):
                r = self.call("relay", "/proc/vod_file", psn="CAM1", filename=name,
                              vod_token=token)
                self.assertEqual(r.status, status)

    def test_byte_ranges(self):
        token = self.ticket().json()["vod_token"]
        whole = self.blob("card", "CAM1", NF + ".mp4")
        target = "/proc/vod_file?" + urllib.parse.urlencode(self.auth(
            self.token, psn="CAM1", filename=NF + ".mp4", vod_token=token))
        for rng, status, expect in [("bytes=100-199", 206, whole[100:200]),
                                    ("bytes=299990-", 206, whole[299990:]),
                                    ("bytes=-10", 206, whole[-10:]),
                                    ("bytes=300000-", 416, b"")]:
            with self.subTest(rng):
                r = self.request("relay", "GET", target, headers={"Range": rng})
                self.assertEqual(r.status, status)
                self.assertEqual(r.body, expect)

    def test_refusals(self):
        self.assertEqual(self.ticket("20261101_070000_N.mp4", "CAM2").status, 409)
        self.assertEqual(self.ticket("20261115_000000_NF.mp4").status, 404)
        self.control("POST", "/control/account", {"email": "owner@example.test",
                                                  "vod_usage": 5})
        self.assertEqual(self.ticket().status, 402)


class CompanionContentTest(FilesTestCase):
    def test_gps_track_pairs_rmc_and_gga_with_stamps(self):
        text = self.call("relay", "/proc/vod_file", psn="CAM1",
                         filename="20261115_093012_N.gps").text
        lines = text.splitlines()
        self.assertGreater(len(lines), 10)
        self.assertTrue(lines[0].startswith("[") and "$GPRMC" in lines[0])
        self.assertIn("$GPGGA", lines[1])
        stamp = int(re.match(r"\[(\d+)\]", lines[0]).group(1))
        self.assertEqual(stamp, 1794735012000)  # 2026-11-15 09:30:12 UTC in ms
        for line in lines:
            self.assertLessEqual(len(line), 127)
        fields = lines[0].split(",")
        lat = float(fields[3])
        self.assertAlmostEqual(int(lat / 100) + (lat - int(lat / 100) * 100) / 60, 37.5, 3)
        self.assertEqual(fields[4], "N")

    def test_gsensor_track_is_whole_records(self):
        body = self.call("relay", "/proc/vod_file", psn="CAM1",
                         filename="20261115_093012_N.3gf").body
        self.assertEqual(len(body) % 10, 0)
        times = [struct.unpack(">H", body[i + 2:i + 4])[0] for i in range(0, 50, 10)]
        self.assertEqual(times, [0, 100, 200, 300, 400])


class CloudListTest(FilesTestCase):
    def test_entries_and_usage_as_strings(self):
        body = self.call("was", "/app/s3_filelist2.php", "POST", psn="CAM1").json()
        self.assertEqual(body["filelist"], [{"filename": CLOUD + ".mp4", "exp": "2026-12-10"}])
        self.assertEqual(body["s3_usage"], "0.00")
        self.assertEqual(body["s3_usage_limit"], "0.01")

    def test_foreign_camera(self):
        r = self.call("was", "/app/s3_filelist2.php", "POST", psn="PUB1")
        self.assertEqual(r.status, 400)


class PresignedTest(FilesTestCase):
    def address(self, name):
        return self.call("was", "/app/user_s3_presigned_url.php", psn="CAM1", filename=name)

    def fetch(self, url):
        u = urllib.parse.urlsplit(url)
        self.assertEqual((u.scheme, u.hostname, u.port),
                         ("https", "localhost", self.sim.ports["storage"]))
        return self.request("storage", "GET", u.path + "?" + u.query)

    def test_address_serves_each_cloud_file(self):
        for name in (CLOUD + ".mp4", CLOUD + ".thm", "20261110_080000_E.gps",
                     "20261110_080000_E.3gf"):
            with self.subTest(name):
                r = self.address(name)
                self.assertEqual(r.status, 200)
                self.assertEqual(r.headers.get_content_type(), "text/plain")
                got = self.fetch(r.text)
                self.assertEqual(got.status, 200)
                self.assertEqual(got.body, self.blob("cloud", "CAM1", name))

    def test_half_a_file_is_announced_with_its_own_length(self):
        url = self.address(CLOUD + ".mp4").text
        whole = self.blob("cloud", "CAM1", CLOUD + ".mp4")
        r = self.control("POST", "/control/next", {"endpoint": CLOUD + ".mp4", "role": "storage",
                                                   "body_fraction": 0.5})
        self.assertEqual(r.status, 200)
        got = self.fetch(url)
        self.assertEqual(got.status, 200)
        self.assertEqual(got.headers["Content-Length"], str(len(whole) // 2))
        self.assertEqual(got.body, whole[:len(whole) // 2])

    def test_address_can_not_be_bent_to_another_file(self):
        url = self.address(CLOUD + ".mp4").text
        for name, bent in [("other file", url.replace(CLOUD + ".mp4", CLOUD + ".thm")),
                           ("longer expiry", re.sub(r"expires=\d+", "expires=99999999999", url)),
                           ("no signature", url.split("&sig=")[0])]:
            with self.subTest(name):
                self.assertEqual(self.fetch(bent).status, 403)

    def test_missing_file(self):
        self.assertEqual(self.address(NF + ".mp4").status, 404)


class CopyToCloudTest(FilesTestCase):
    def upload(self, name=NF + ".mp4", psn="CAM1"):
        return self.call("relay", "/app/s3_upload.php", "POST", psn=psn, filename=name)

    def test_copy_brings_the_companions_along(self):
        self.assertEqual(self.upload().status, 200)
        self.assertEqual(self.cloud_names(), [NF + ".mp4", CLOUD + ".mp4"])
        cloud = self.sim.state.cameras["CAM1"].cloud
        for name in (NF + ".thm", "20261115_093012_N.gps", "20261115_093012_N.3gf"):
            self.assertIn(name, cloud)
        body = self.call("was", "/app/s3_filelist2.php", "POST", psn="CAM1").json()
        self.assertRegex(body["filelist"][0]["exp"], r"^\d{4}-\d{2}-\d{2}$")
        self.assertEqual(self.upload().status, 420)

    def test_refusals(self):
        for name, kwargs, status in [
            ("not on the card", {"name": "20261115_000000_NF.mp4"}, 404),
            ("not a recording name", {"name": "../../etc.mp4"}, 400),
            ("offline camera", {"name": "20261101_070000_N.mp4", "psn": "CAM2"}, 420),
        ]:
            with self.subTest(name):
                self.assertEqual(self.upload(**kwargs).status, status)
        self.control("POST", "/control/account", {"email": "owner@example.test",
                                                  "cloud_limit": 100000})
        self.assertEqual(self.upload().status, 452)
        self.assertEqual(self.cloud_names(), [CLOUD + ".mp4"])


class DeleteCloudTest(FilesTestCase):
    def delete(self, name):
        return self.call("was", "/app/delete_cloud_file.php", "POST", psn="CAM1", filename=name)

    def test_each_file_goes_separately(self):
        self.assertEqual(self.delete(CLOUD + ".mp4").status, 200)
        self.assertEqual(self.cloud_names(), [])
        self.assertIn(CLOUD + ".thm", self.sim.state.cameras["CAM1"].cloud)
        for name in (CLOUD + ".thm", "20261110_080000_E.gps", "20261110_080000_E.3gf"):
            self.assertEqual(self.delete(name).status, 200)
        self.assertEqual(self.sim.state.cameras["CAM1"].cloud, {})
        self.assertEqual(self.delete(CLOUD + ".mp4").status, 404)

    def test_control_puts_the_scenario_cloud_back(self):
        self.assertEqual(self.delete(CLOUD + ".mp4").status, 200)
        self.assertEqual(self.call("relay", "/app/s3_upload.php", "POST", psn="CAM1",
                                   filename=NF + ".mp4").status, 200)
        r = self.control("POST", "/control/camera", {"psn": "CAM1", "reset_cloud": True})
        self.assertEqual(r.status, 200)
        self.assertEqual(self.cloud_names(), [CLOUD + ".mp4"])
        self.assertEqual(sorted(r.json()["cloud"]), sorted(
            [CLOUD + ".mp4", CLOUD + ".thm", "20261110_080000_E.gps", "20261110_080000_E.3gf"]))


if __name__ == "__main__":
    unittest.main()
