"""Shared fixture: a simulator on free ports and a verifying TLS client for it."""

import atexit
import copy
import hashlib
import http.client
import json
import shutil
import ssl
import tempfile
import unittest
import urllib.parse

from cloudsim import Simulator, tlsca
from cloudsim.scenario import State


def digest(password):
    return hashlib.sha256(password.encode("utf-8")).hexdigest().upper()


OWNER = "owner@example.test"
OTHER = "other@example.test"
PASSWORD = "secret12"

# Small on purpose: two accounts, the owner's online and offline cameras, a public camera of
# the other account and one unregistered camera.
BASE_SCENARIO = {
    "accounts": [
        {"email": OWNER, "passwd": digest(PASSWORD), "camera_limit": 3,
         "usage": {"vod_usage": 0, "vod_limit": 5, "cloud_limit": 10 * 1024 * 1024}},
        {"email": OTHER, "passwd": digest("another1")},
    ],
    "cameras": [
        {"psn": "CAM1", "model": "T42R", "fw_ver": "1.003", "dev_name": "Front car",
         "owner": OWNER, "cloud_code": "1111", "online": True, "rear": True,
         "share_gps": True, "share_video": True, "share_dev_name": True,
         "position": {"latitude": 37.5, "longitude": 127.0, "speed": 10.0, "mode": 0},
         "camera_files": [{"name": "20261115_093012_NF", "size": 300000},
                          {"name": "20261115_093012_NR", "size": 1000}],
         "cloud_files": [{"name": "20261110_080000_EF", "size": 5000, "exp": "2026-12-10"}]},
        {"psn": "CAM2", "model": "T42HX", "owner": OWNER, "cloud_code": "2222",
         "online": False, "rear": False, "share_gps": True,
         "position": {"latitude": 35.1, "longitude": 129.0, "speed": 0.0, "mode": 1},
         "camera_files": [{"name": "20261101_070000_N", "size": 100}]},
        {"psn": "PUB1", "owner": OTHER, "dev_name": "Hidden name", "online": True,
         "share_gps": True, "share_video": True, "share_dev_name": False,
         "position": {"latitude": 37.6, "longitude": 127.1, "speed": 5.0, "mode": 0}},
        {"psn": "NEW1", "owner": None, "cloud_code": "9999", "online": True},
    ],
}

_certs = None
_cert_dir = None
_live_dir = None


def shared_certs():
    # One CA for the whole test run keeps each simulator start quick.
    global _certs, _cert_dir
    if _certs is None:
        _cert_dir = tempfile.mkdtemp(prefix="cloudsim-certs-")
        _certs = tlsca.generate(_cert_dir)
    return _certs


def shared_live_dir():
    # The relay's live sources are made once for the whole test run, and only when played.
    global _live_dir
    if _live_dir is None:
        _live_dir = tempfile.mkdtemp(prefix="cloudsim-live-")
        atexit.register(shutil.rmtree, _live_dir, True)
    return _live_dir


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def text(self):
        return self.body.decode("utf-8")

    def json(self):
        return json.loads(self.body.decode("utf-8"))


class SimTestCase(unittest.TestCase):
    """Each test gets a fresh simulator loaded with scenario() (BASE_SCENARIO by default)."""

    def scenario(self):
        return copy.deepcopy(BASE_SCENARIO)

    def setUp(self):
        self.state_dir = tempfile.mkdtemp(prefix="cloudsim-test-")
        self.addCleanup(shutil.rmtree, self.state_dir, True)
        self.sim = Simulator(State(self.scenario()), self.state_dir, certs=shared_certs(),
                             live_media_dir=shared_live_dir())
        self.sim.start()
        self.addCleanup(self.sim.stop)
        self.tls = ssl.create_default_context(cafile=self.sim.info["ca_file"])

    # -- raw requests ---------------------------------------------------------------------

    def request(self, role, method, target, body=None, headers=None, host="localhost"):
        conn = http.client.HTTPSConnection(host, self.sim.ports[role], context=self.tls,
                                           timeout=20)
        try:
            conn.request(method, target, body=body, headers=headers or {})
            r = conn.getresponse()
            return Response(r.status, r.headers, r.read())
        finally:
            conn.close()

    def post(self, role, path, **form):
        body = urllib.parse.urlencode(form)
        return self.request(role, "POST", path, body,
                            {"Content-Type": "application/x-www-form-urlencoded"})

    def get(self, role, path, **query):
        return self.request(role, "GET", path + ("?" + urllib.parse.urlencode(query)
                                                 if query else ""))

    def control(self, method, path, obj=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.sim.ports["control"], timeout=10)
        try:
            body = json.dumps(obj) if obj is not None else None
            conn.request(method, path, body=body,
                         headers={"Content-Type": "application/json"} if body else {})
            r = conn.getresponse()
            return Response(r.status, r.headers, r.read())
        finally:
            conn.close()

    # -- service steps --------------------------------------------------------------------

    def login_form(self, email=OWNER, password=PASSWORD, uuid="0a1b2c3d4e5f", **extra):
        form = {"email": email, "passwd": digest(password), "mobile_uuid": uuid,
                "mobile_name": "DESKTOP-1", "mobile_os_type": "win32_tamsorin",
                "app_ver": "1.00", "time_interval": "540"}
        form.update(extra)
        return form

    def sign_in(self, email=OWNER, password=PASSWORD, uuid="0a1b2c3d4e5f"):
        r = self.post("account", "/app/user_login.php", **self.login_form(email, password, uuid))
        self.assertEqual(r.status, 200, r.body)
        return r.json()["user_token"]

    def auth(self, token, email=OWNER, **more):
        d = {"email": email, "user_token": token}
        d.update(more)
        return d
