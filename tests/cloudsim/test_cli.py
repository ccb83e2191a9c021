"""The command line, the hand-over files and merging the service keys into a setup.ini."""

import codecs
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from cloudsim import setupini

TOOLS = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
DEMO = os.path.join(TOOLS, "cloudsim", "scenarios", "demo.json")

KEYS = {"account_server": "https://localhost:1", "ca_file": "/tmp/ca.pem"}


class MergeTextTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("empty file", "", "[service]\naccount_server=https://localhost:1\n"
                               "ca_file=/tmp/ca.pem\n"),
            ("other sections kept, section appended",
             "[setup]\nlanguage=english\n",
             "[setup]\nlanguage=english\n\n[service]\naccount_server=https://localhost:1\n"
             "ca_file=/tmp/ca.pem\n"),
            ("keys replaced in place, others and comments kept",
             "[service]\n; ours\naccount_server=https://old\nweb_host=https://w/\n[setup]\nmap=1\n",
             "[service]\n; ours\naccount_server=https://localhost:1\nweb_host=https://w/\n"
             "ca_file=/tmp/ca.pem\n[setup]\nmap=1\n"),
            ("section and key names in other letter case, duplicates dropped",
             "[Service]\nACCOUNT_SERVER=x\naccount_server=y\n",
             "[Service]\nACCOUNT_SERVER=https://localhost:1\nca_file=/tmp/ca.pem\n"),
            ("CR LF line ends stay",
             "[setup]\r\nmap=0\r\n",
             "[setup]\r\nmap=0\r\n\r\n[service]\r\naccount_server=https://localhost:1\r\n"
             "ca_file=/tmp/ca.pem\r\n"),
            ("blank lines after the section stay after the new keys",
             "[service]\nweb_host=w\n\n[setup]\nmap=0\n",
             "[service]\nweb_host=w\naccount_server=https://localhost:1\nca_file=/tmp/ca.pem\n"
             "\n[setup]\nmap=0\n"),
        ]
        for name, before, after in cases:
            with self.subTest(name):
                self.assertEqual(setupini.merge_text(before, "service", KEYS), after)

    def test_file_keeps_its_encoding(self):
        folder = tempfile.mkdtemp()
        for bom, enc in [(codecs.BOM_UTF16_LE, "utf-16-le"), (codecs.BOM_UTF8, "utf-8"),
                         (b"", "utf-8")]:
            with self.subTest(enc=enc, bom=bool(bom)):
                path = os.path.join(folder, "setup.ini")
                with open(path, "wb") as f:
                    f.write(bom + "[setup]\nlanguage=korea\nmovepath=C:\\영상\n".encode(enc))
                setupini.merge_file(path, "service", KEYS)
                with open(path, "rb") as f:
                    raw = f.read()
                self.assertTrue(raw.startswith(bom))
                text = raw[len(bom):].decode(enc)
                self.assertIn("movepath=C:\\영상\n", text)
                self.assertEqual(setupini.read_section(path, "service"), KEYS)
                self.assertEqual(setupini.read_section(path, "setup")["language"], "korea")


class CommandLineTest(unittest.TestCase):
    def run_sim(self, *args):
        env = dict(os.environ, PYTHONPATH=TOOLS)
        return subprocess.Popen([sys.executable, "-m", "cloudsim", *args], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_help_says_how_to_start(self):
        proc = self.run_sim("--help")
        out, _ = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)
        for word in ("--scenario", "--state-dir", "--port", "setup.ini", "/control/next"):
            self.assertIn(word, out)

    def test_start_writes_handover_files_and_stops_on_sigterm(self):
        state = tempfile.mkdtemp()
        user_ini = os.path.join(state, "home", "setup.ini")
        os.makedirs(os.path.dirname(user_ini))
        with open(user_ini, "w") as f:
            f.write("[setup]\nlanguage=english\n")
        proc = self.run_sim("--scenario", DEMO, "--state-dir", state, "--merge-setup", user_ini)
        try:
            line = proc.stdout.readline()
            self.assertEqual(line.strip(), "cloudsim ready " + os.path.join(state, "sim.json"))
            with open(os.path.join(state, "sim.json")) as f:
                info = json.load(f)
            service = setupini.read_section(os.path.join(state, "setup.ini"), "service")
            self.assertEqual(service["account_server"],
                             "https://localhost:%d" % info["ports"]["account"])
            self.assertEqual(service["ca_file"], info["ca_file"])
            self.assertTrue(os.path.exists(info["ca_file"]))
            merged = setupini.read_section(user_ini, "service")
            self.assertEqual(merged, service)
            map_keys = setupini.read_section(os.path.join(state, "setup.ini"), "map")
            self.assertEqual(map_keys["tiles0"], "http://127.0.0.1:%d/tiles/day/{z}/{x}/{y}.png"
                             % info["ports"]["tiles"])
            self.assertEqual(setupini.read_section(user_ini, "map"), map_keys)
            self.assertEqual(setupini.read_section(user_ini, "setup"), {"language": "english"})
            with urllib.request.urlopen(info["control"] + "/control/state", timeout=10) as ctl:
                emails = [a["email"] for a in json.load(ctl)["accounts"]]
            self.assertIn("demo@tamsorin.test", emails)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)

    @unittest.skipUnless(shutil.which("ffmpeg"), "needs the ffmpeg command")
    def test_live_sources_are_made_after_the_ready_line(self):
        state = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, state, True)
        live = os.path.join(state, "live-media")
        proc = self.run_sim("--scenario", DEMO, "--state-dir", state, "--live-media-dir", live)
        try:
            self.assertTrue(proc.stdout.readline().startswith("cloudsim ready "))
            with open(os.path.join(state, "sim.json")) as f:
                info = json.load(f)
            port = info["ports"]["relay_rtmps"]
            self.assertEqual(info["rtmps"]["live"],
                             "rtmps://localhost:%d/live?email={email}&user_token={user_token}"
                             "&psn={psn}&direction=1/tamsorin" % port)
            self.assertTrue(info["rtmps"]["voice"].endswith("&mode=audio/tamsorin"))
            # Made in the background: they turn up without anyone asking for a stream.
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline:
                made = sorted(n for n in os.listdir(live) if n.endswith(".flv")) \
                    if os.path.isdir(live) else []
                if len(made) == 2:
                    break
                time.sleep(0.2)
            self.assertEqual(len(made), 2, made)
        finally:
            proc.send_signal(signal.SIGTERM)
            proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0)

    def test_stops_when_the_watched_process_ends(self):
        # Killed and not yet reaped (a zombie, as a test killed at its time-out can be for a
        # while), or gone before the simulator started.
        for name, reap_first in [("killed, not reaped", False), ("gone before", True)]:
            with self.subTest(name):
                state = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, state, True)
                watched = subprocess.Popen(["sleep", "300"])
                if reap_first:
                    watched.kill()
                    watched.wait()
                proc = self.run_sim("--scenario", DEMO, "--state-dir", state,
                                    "--live-media-dir", os.path.join(state, "live"),
                                    "--watch-pid", str(watched.pid))
                try:
                    self.assertTrue(proc.stdout.readline().startswith("cloudsim ready "))
                    if not reap_first:
                        watched.kill()
                    proc.communicate(timeout=20)
                    self.assertEqual(proc.returncode, 0)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                    watched.kill()
                    watched.wait()

    def test_bad_scenario_is_reported(self):
        folder = tempfile.mkdtemp()
        cases = [("not JSON", "{"),
                 ("password in clear", '{"accounts": [{"email": "a@b.c", "passwd": "pw"}]}'),
                 ("bad recording name",
                  '{"cameras": [{"psn": "C", "camera_files": [{"name": "movie"}]}]}'),
                 ("owner without account", '{"cameras": [{"psn": "C", "owner": "x@y.z"}]}')]
        for name, text in cases:
            with self.subTest(name):
                path = os.path.join(folder, "s.json")
                with open(path, "w") as f:
                    f.write(text)
                proc = self.run_sim("--scenario", path, "--state-dir", folder)
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 2)
                self.assertIn("cannot load scenario", err)


if __name__ == "__main__":
    unittest.main()
