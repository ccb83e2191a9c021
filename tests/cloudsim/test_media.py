"""Prepared recordings: serving them from a media folder and making them with ffmpeg."""

import json
import os
import shutil
import tempfile
import unittest

from cloudsim import demomedia, media
from cloudsim.scenario import State

SCENARIO = {"cameras": [{"psn": "CAM1", "position": {"latitude": 10.0, "longitude": 20.0},
                         "camera_files": [{"name": "20261115_093012_NF", "size": 50},
                                          {"name": "20261115_093012_NR", "size": 60}]}]}


class MediaFolderTest(unittest.TestCase):
    def test_prepared_files_replace_generated_ones(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        os.makedirs(os.path.join(folder, "CAM1"))
        for name, data in [("20261115_093012_NF.mp4", b"front video"),
                           ("20261115_093012_N.gps", b"[1]$GPRMC\r\n")]:
            with open(os.path.join(folder, "CAM1", name), "wb") as f:
                f.write(data)
        card = State(SCENARIO, ".", folder).cameras["CAM1"].card
        self.assertEqual(card["20261115_093012_NF.mp4"].read_all(), b"front video")
        self.assertEqual(card["20261115_093012_N.gps"].read_all(), b"[1]$GPRMC\r\n")
        # What the folder lacks stays generated.
        self.assertEqual(card["20261115_093012_NR.mp4"].size, 60)
        self.assertEqual(len(card["20261115_093012_N.3gf"].read_all()) % 10, 0)


@unittest.skipUnless(shutil.which("ffmpeg"), "needs the ffmpeg command")
class MakeMediaTest(unittest.TestCase):
    def test_makes_playable_recordings_once(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "s.json")
        with open(path, "w") as f:
            json.dump(SCENARIO, f)
        out = os.path.join(folder, "media")
        self.assertEqual(demomedia.make(path, out, seconds=1), 2)
        with open(os.path.join(out, "CAM1", "20261115_093012_NF.mp4"), "rb") as f:
            self.assertEqual(f.read(8)[4:], b"ftyp")
        with open(os.path.join(out, "CAM1", "20261115_093012_N.gps"), "rb") as f:
            generated = media.gps_track("20261115_093012_N", 10.0, 20.0)
            self.assertEqual(f.read(), generated)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "CAM1"))),
                         ["20261115_093012_N.3gf", "20261115_093012_N.gps",
                          "20261115_093012_NF.mp4", "20261115_093012_NF.thm",
                          "20261115_093012_NR.mp4", "20261115_093012_NR.thm"])
        self.assertEqual(demomedia.make(path, out, seconds=1), 0)

    def test_missing_tools_are_reported(self):
        with self.assertRaises(demomedia.MediaError):
            demomedia.make("unused.json", tempfile.gettempdir(), ffmpeg="ffmpeg",
                           recwriter="/nonexistent/recwriter")


if __name__ == "__main__":
    unittest.main()
