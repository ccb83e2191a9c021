"""The simulated service's state, loaded from a scenario file (JSON)."""

import json
import os
import re

from . import livemedia, media

HEX64 = re.compile(r"^[0-9A-F]{64}$")


class ScenarioError(ValueError):
    pass


DEFAULT_VERSION_BIN = "[firmware]\r\nversion = {fw}\r\nmodel = {model}\r\n"

DEFAULT_CONFIG_INI = """[Tab1]\r
TimeZone=82\r
ImageSetting=1\r
VideoQuality=0\r
Brightness=2\r
NormalRecord=0\r
VoiceRecord=0\r
DateDisplay=0\r
SpeedUnit=0\r
NormalRecordTime=1\r
EventRecordTime=1\r
AutoParking=0\r
RearRec=1\r
RearPower=1\r
RearRotate=0\r
[Tab2]\r
NORMALSENSOR1=50\r
NORMALSENSOR2=50\r
NORMALSENSOR3=50\r
PARKINGSENSOR1=30\r
PARKINGSENSOR2=30\r
PARKINGSENSOR3=30\r
MOTIONSENSOR=40\r
SpeedAlert=2\r
kmLimit=100\r
mileLimit=60\r
[Tab3]\r
LED2=1\r
NORMALCOLOR=1\r
PARKINGCOLOR=2\r
RearLED=1\r
STARTVOICE=1\r
ENDVOICE=1\r
NORMALSTARTVOICE=1\r
EVENTSTARTVOICE=1\r
CHANGERECORDMODEVOICE=1\r
SPEEDALERTVOICE=1\r
CLOUDVOICE=1\r
VOLUME=60\r
PSENSOR=0\r
userString=\r
[Wifi]\r
onstart=1\r
WifiSleepMode=0\r
ap_ssid={psn}\r
ap_pw=\r
[Cloud]\r
CloudService=1\r
AlarmManual=1\r
AlarmParking=1\r
AlarmParkEvent=1\r
AlarmEvent=1\r
AlarmSpeed=0\r
AlarmParkInOut=0\r
sta_ssid=home\r
sta_pw=\r
sta2_ssid=\r
sta2_pw=\r
sta3_ssid=\r
sta3_pw=\r
"""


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
        self.version_bin = d.get("version_bin", DEFAULT_VERSION_BIN.format(
            fw=self.fw_ver, model=self.model))
        self.config_ini = d.get("config_ini", DEFAULT_CONFIG_INI.format(psn=self.psn))
        self.pending_config = None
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
            "config_ini": self.config_ini,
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
