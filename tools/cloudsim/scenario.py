"""The simulated service's state, loaded from a scenario file (JSON)."""

import base64
import json
import os
import re

from . import livemedia, media

HEX64 = re.compile(r"^[0-9A-F]{64}$")


class ScenarioError(ValueError):
    pass


DEFAULT_VERSION_BIN = "[firmware]\r\nversion = {fw}\r\nmodel = {model}\r\n"

# Stored values of the default passwords "12345678" (access point) and "home-wifi-5G!"
# (hotspot 1), made with camcipher under the viewer's built-in key.
DEFAULT_AP_PW = "F79DA1BAD752062B18D20DF58EFCB60DE2AA64D85B66291800219EB658F42E47"
DEFAULT_STA_PW = "6E935D7DF609A040194CB29BD3FA16417B1B4C581A38970EC57D17E0AD45F068"

_DEFAULT_TAB1 = """[Tab1]
TimeZone=256
ImageSetting=1
VideoQuality=0
Brightness=2
NormalRecord=0
VoiceRecord=0
DateDisplay=0
SpeedUnit=0
NormalRecordTime=1
EventRecordTime=1
AutoParking=0
"""
_DEFAULT_REAR = """RearRec=1
RearPower=1
RearRotate=0
"""
_DEFAULT_TAB2_TAB3 = """[Tab2]
NORMALSENSOR1=50
NORMALSENSOR2=50
NORMALSENSOR3=50
PARKINGSENSOR1=30
PARKINGSENSOR2=30
PARKINGSENSOR3=30
MOTIONSENSOR=40
SpeedAlert=2
kmLimit=100
mileLimit=60
[Tab3]
LED2=1
NORMALCOLOR=1
PARKINGCOLOR=2
"""
_DEFAULT_REAR_LED = "RearLED=1\n"
_DEFAULT_REST = """STARTVOICE=1
ENDVOICE=1
NORMALSTARTVOICE=1
EVENTSTARTVOICE=1
CHANGERECORDMODEVOICE=1
SPEEDALERTVOICE=1
CLOUDVOICE=1
VOLUME=60
PSENSOR=0
userString=
[Wifi]
onstart=1
WifiSleepMode=0
ap_ssid={psn}
ap_pw={ap_pw}
[Cloud]
CloudService=1
AlarmManual=1
AlarmParking=1
AlarmParkEvent=1
AlarmEvent=1
AlarmSpeed=0
AlarmParkInOut=0
sta_ssid=HomeNetwork
sta_pw={sta_pw}
sta2_ssid={sta2_ssid}
sta2_pw=
sta3_ssid=
sta3_pw=
"""


def default_config_ini(psn, model="T42R", rear=True):
    """A camera's settings file when the scenario gives none: CRLF lines, rear keys only
    for a camera with a rear lens, one hotspot for the T42HX family (the viewer refuses to save
    an older T42HX's empty second hotspot while the cloud service is on)."""
    sta2_ssid = "[null]" if model.startswith("T42HX") else ""
    text = _DEFAULT_TAB1 + (_DEFAULT_REAR if rear else "") + _DEFAULT_TAB2_TAB3 + \
        (_DEFAULT_REAR_LED if rear else "") + \
        _DEFAULT_REST.format(psn=psn, ap_pw=DEFAULT_AP_PW, sta_pw=DEFAULT_STA_PW,
                             sta2_ssid=sta2_ssid)
    return text.replace("\n", "\r\n").encode("utf-8")


SCENARIOS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios")


def _camera_file(d, name, base_dir, psn):
    """The bytes of a camera file: member `<name>` (text, stored as UTF-8) or `<name>_file`
    (a path read as it is); None when neither is given."""
    if d.get(name + "_file"):
        rel = d[name + "_file"]
        # Beside the scenario, else among our own: copies of the demo scenario (tests,
        # benchmarks) are written elsewhere and still name the demo's files.
        path = os.path.join(base_dir, rel)
        if not os.path.isfile(path) and os.path.isfile(os.path.join(SCENARIOS_DIR, rel)):
            path = os.path.join(SCENARIOS_DIR, rel)
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError as e:
            raise ScenarioError("camera %s: %s" % (psn, e)) from None
    if d.get(name) is not None:
        return str(d[name]).encode("utf-8")
    return None


def _b64(data):
    return None if data is None else base64.b64encode(data).decode("ascii")


class Account:
    def __init__(self, d):
        try:
            self.email = d["email"]
            self.passwd = d["passwd"]
        except KeyError as e:
            raise ScenarioError("account without %s" % e) from None
        if not HEX64.match(self.passwd):
            raise ScenarioError("account %s: passwd must be 64 upper-case hexadecimal digits "
                                "(the SHA-256 the viewer sends)" % self.email)
        self.verified = bool(d.get("verified", True))
        self.black_listed = bool(d.get("black_listed", False))
        self.camera_limit = int(d.get("camera_limit", 3))
        usage = d.get("usage", {})
        self.live_usage = int(usage.get("live_usage", 0))
        self.max_live_usage_time = int(usage.get("max_live_usage_time", 3600))
        self.live_reset_time = usage.get("live_reset_time", "2027-1-1 0:0:0")
        self.live_ticket_limit = int(usage.get("live_ticket_limit", 0))
        self.vod_usage = int(usage.get("vod_usage", 0))
        self.vod_limit = int(usage.get("vod_limit", 100))
        self.vod_reset_date = usage.get("vod_reset_date", "2027-1-1 0:0:0")
        self.cloud_limit = int(usage.get("cloud_limit", 5 * 1024 ** 3))
        self.joined_date = d.get("joined_date", "2026-1-1 0:0:0")
        self.alarms = list(d.get("alarms", []))
        # The one signed-in device: dict(token, id, mobile_uuid, mobile_name, ...) or None.
        self.session = None
        self.reset_mail_pending = False

    def public(self):
        return {
            "email": self.email,
            "verified": self.verified,
            "black_listed": self.black_listed,
            "camera_limit": self.camera_limit,
            "vod_usage": self.vod_usage,
            "signed_in": None if self.session is None else {
                k: v for k, v in self.session.items() if k in ("id", "mobile_uuid", "mobile_name")
            },
        }


class Camera:
    SWITCHES = ("share_video", "share_audio", "share_dev_name", "share_gps")

    def __init__(self, d, base_dir, media_dir=None):
        try:
            self.psn = d["psn"]
        except KeyError:
            raise ScenarioError("camera without psn") from None
        self.model = d.get("model", "T42R")
        self.fw_ver = d.get("fw_ver", "1.003")
        self.dev_name = d.get("dev_name", self.psn)
        self.owner = d.get("owner")
        self.cloud_code = str(d.get("cloud_code", "0000"))
        self.active = bool(d.get("online", d.get("active", False)))
        for s in self.SWITCHES:
            setattr(self, s, bool(d.get(s, False)))
        self.rear = bool(d.get("rear", True))
        pos = d.get("position", {})
        self.latitude = float(pos.get("latitude", 37.5665))
        self.longitude = float(pos.get("longitude", 126.978))
        self.speed = float(pos.get("speed", 0.0))
        self.mode = int(pos.get("mode", 0))
        self.gps_fix = bool(pos.get("fix", True))  # false: the live GPS samples have no fix
        self.direction = 1
        try:
            # What its live stream carries; the control port changes it while running.
            self.live = livemedia.check_live_settings(d.get("live", {}))
        except ValueError as e:
            raise ScenarioError("camera %s: %s" % (self.psn, e)) from None
        self.reboots = 0
        # The camera's files as bytes: the viewer's upload is kept exactly as it came.
        self.version_bin = _camera_file(d, "version_bin", base_dir, self.psn)
        if self.version_bin is None:
            self.version_bin = DEFAULT_VERSION_BIN.format(
                fw=self.fw_ver, model=self.model).encode("utf-8")
        self.config_ini = _camera_file(d, "config_ini", base_dir, self.psn)
        if self.config_ini is None:
            self.config_ini = default_config_ini(self.psn, self.model, self.rear)
        self.pending_config = None  # uploaded, taken at the next reboot
        self.card = {}  # file name -> Blob, on the camera's memory card
        self.cloud = {}  # file name -> Blob, in cloud storage
        self.cloud_exp = {}  # recording base name -> exp text
        # Prepared media (see demomedia) lie in <media_dir>/<psn>/ under their own names.
        self.media_dir = os.path.join(media_dir, self.psn) if media_dir else None
        for rec in d.get("camera_files", []):
            self._add_recording(self.card, rec, base_dir)
        for rec in d.get("cloud_files", []):
            self._add_recording(self.cloud, rec, base_dir)
            self.cloud_exp[rec["name"]] = rec.get("exp", "2027-01-31")
        # What the scenario put in the cloud, to put back (POST /control/camera reset_cloud).
        self.initial_cloud = (dict(self.cloud), dict(self.cloud_exp))

    def reset_cloud(self):
        self.cloud, self.cloud_exp = dict(self.initial_cloud[0]), dict(self.initial_cloud[1])

    def _add_recording(self, where, rec, base_dir):
        name = rec.get("name", "")
        if not media.parse_name(name):
            raise ScenarioError("camera %s: %r is not a recording name" % (self.psn, name))
        source = rec.get("source")
        if source:
            source = os.path.join(base_dir, source)
            if not os.path.isfile(source):
                raise ScenarioError("camera %s: %s is missing" % (self.psn, source))
            video = media.Blob(0, source=source)
        elif self._prepared(name + ".mp4"):
            video = media.Blob(0, source=self._prepared(name + ".mp4"))
        else:
            video = media.Blob(rec.get("size", 262144), seed=(self.psn + name).encode())
        where[name + ".mp4"] = video
        parked = media.parse_name(name)[1] == "P"
        for ext in rec.get("companions", [".thm", ".gps", ".3gf"]):
            if ext not in (".thm", ".gps", ".3gf"):
                raise ScenarioError("camera %s: unknown companion %r" % (self.psn, ext))
            fname = media.companion_names(name, (ext,))[1]
            if self._prepared(fname):
                where[fname] = media.Blob(0, source=self._prepared(fname))
            elif ext == ".thm":
                where[fname] = media.Blob(0, data=media.thumbnail(name))
            elif ext == ".gps":
                where.setdefault(fname, media.Blob(0, data=media.gps_track(
                    media.track_base(name), self.latitude, self.longitude, parked=parked)))
            else:
                where.setdefault(fname, media.Blob(0, data=media.gsensor_track(
                    media.track_base(name))))

    def _prepared(self, fname):
        if self.media_dir:
            path = os.path.join(self.media_dir, fname)
            if os.path.isfile(path):
                return path
        return None

    def switch(self, name):
        return "on" if getattr(self, name) else "off"

    def public(self):
        return {
            "psn": self.psn, "model": self.model, "fw_ver": self.fw_ver,
            "dev_name": self.dev_name, "owner": self.owner, "active": self.active,
            "share_video": self.share_video, "share_audio": self.share_audio,
            "share_dev_name": self.share_dev_name, "share_gps": self.share_gps,
            "latitude": self.latitude, "longitude": self.longitude, "speed": self.speed,
            "mode": self.mode, "gps_fix": self.gps_fix, "direction": self.direction,
            "reboots": self.reboots, "live": dict(self.live),
            "config_ini": self.config_ini.decode("utf-8", errors="replace"),
            # Base64 for comparing byte for byte.
            "config_ini_base64": _b64(self.config_ini),
            "pending_config_base64": _b64(self.pending_config),
            "version_bin_base64": _b64(self.version_bin),
            "card": sorted(self.card), "cloud": sorted(self.cloud),
        }


class State:
    def __init__(self, data, base_dir=".", media_dir=None):
        if not isinstance(data, dict):
            raise ScenarioError("a scenario is a JSON object")
        service = data.get("service", {})
        self.camera_slot_max = int(service.get("camera_slot_max", 5))
        self.mail_down = bool(service.get("mail_down", False))
        self.maker_version = str(data.get("maker", {}).get("version", "1.00"))
        self.notices = list(data.get("notices", []))
        self.accounts = {}
        for a in data.get("accounts", []):
            acc = Account(a)
            self.accounts[acc.email.lower()] = acc
        self.cameras = {}
        for c in data.get("cameras", []):
            cam = Camera(c, base_dir, media_dir)
            if cam.owner is not None and cam.owner.lower() not in self.accounts:
                raise ScenarioError("camera %s: owner %s has no account" % (cam.psn, cam.owner))
            self.cameras[cam.psn] = cam
        self.outbox = []

    def account(self, email):
        return self.accounts.get((email or "").lower())

    def cameras_of(self, email):
        key = (email or "").lower()
        return [c for c in self.cameras.values() if c.owner and c.owner.lower() == key]

    def public(self):
        return {
            "accounts": [a.public() for a in self.accounts.values()],
            "cameras": [c.public() for c in self.cameras.values()],
            "outbox": self.outbox,
        }


def read(path):
    with open(path, encoding="utf-8") as f:
        try:
            return json.load(f)
        except json.JSONDecodeError as e:
            raise ScenarioError("%s: %s" % (path, e)) from None


def load(path, media_dir=None):
    return State(read(path), os.path.dirname(os.path.abspath(path)), media_dir)
