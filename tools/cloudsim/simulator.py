"""The simulator process: its servers, certificates, state folder and hand-over files."""

import base64
import binascii
import json
import logging
import os
import re
import socket
import threading

from . import httpd, livemedia, rtmp, scenario, setupini, tiles, tlsca
from .service import Service

log = logging.getLogger("cloudsim")

# Host roles with a TLS port of their own; relay_rtmps carries the live and voice streams.
SERVICE_ROLES = ("account", "was", "gps", "relay", "map", "web", "maker", "storage")
TEST_ROLES = ("wrong_host", "untrusted")  # certificates a client must refuse
RTMP_ROLE = "relay_rtmps"
# Plain HTTP on loopback: the control interface, and the map tiles (an embedded browser trusts
# only the system's certificate authorities, not the simulator's).
PLAIN_ROLES = ("control", "tiles")
ALL_ROLES = SERVICE_ROLES + TEST_ROLES + (RTMP_ROLE,) + PLAIN_ROLES

LIVE_ADDRESS = "rtmps://%s:%d/live?email={email}&user_token={user_token}&psn={psn}&direction=1/" \
    + rtmp.STREAM_NAME
VOICE_ADDRESS = "rtmps://%s:%d/live?email={email}&user_token={user_token}&psn={psn}&mode=audio/" \
    + rtmp.STREAM_NAME

CLIENT_HOST = "localhost"


def _digest(value):
    text = str(value)
    if not re.fullmatch(r"[0-9A-F]{64}", text):
        raise ValueError("passwd is 64 upper-case hex digits (SHA-256)")
    return text


class Simulator:
    def __init__(self, state, state_dir, ports=None, bind="127.0.0.1", certs=None,
                 live_media_dir=None, prepare_live_media=False):
        if isinstance(state, str):
            state = scenario.load(state)
        self.state = state
        self.state_dir = os.path.abspath(state_dir)
        self.bind = bind
        self.wanted = dict(ports or {})
        unknown = set(self.wanted) - set(ALL_ROLES)
        if unknown:
            raise ValueError("unknown roles: %s" % ", ".join(sorted(unknown)))
        self.faults = httpd.Faults()
        self.journal = httpd.Journal()
        self.seen_secrets = httpd.SeenSecrets()
        self.stopping = threading.Event()
        self.servers = {}
        self.threads = []
        self.relay_rtmps = None
        self.ports = {}
        self.info = {}
        self.service = None
        self.certs = certs  # tlsca.generate() result to reuse; None makes fresh ones
        # The live view's looping sources: made once (at start with prepare_live_media, else at
        # the first play) in the background and kept in the folder.
        self.live_media = livemedia.LiveMedia(
            os.path.abspath(live_media_dir or os.path.join(self.state_dir, "live")))
        self.prepare_live_media = prepare_live_media

    # -- start and stop -------------------------------------------------------------------

    def start(self):
        os.makedirs(self.state_dir, exist_ok=True)
        certs = self.certs or tlsca.generate(os.path.join(self.state_dir, "tls"))
        contexts = {
            "wrong_host": httpd.tls_context(*certs["wrong_host"]),
            "untrusted": httpd.tls_context(*certs["untrusted"]),
        }
        main_ctx = httpd.tls_context(*certs["server"])
        try:
            for role in SERVICE_ROLES + TEST_ROLES:
                srv = httpd.RoleServer((self.bind, self.wanted.get(role, 0)),
                                       httpd.ServiceHandler, self, role,
                                       contexts.get(role, main_ctx))
                self.servers[role] = srv
                self.ports[role] = srv.server_address[1]
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((self.bind, self.wanted.get(RTMP_ROLE, 0)))
            except OSError:
                s.close()
                raise
            self.relay_rtmps = rtmp.RelayServer(self, s, rtmp.tls_context(*certs["server"]),
                                                self.live_media)
            self.ports[RTMP_ROLE] = s.getsockname()[1]
            ctl = httpd.RoleServer((self.bind, self.wanted.get("control", 0)),
                                   httpd.ControlHandler, self, "control")
            self.servers["control"] = ctl
            self.ports["control"] = ctl.server_address[1]
            tl = httpd.RoleServer((self.bind, self.wanted.get("tiles", 0)),
                                  httpd.ServiceHandler, self, "tiles")
            self.servers["tiles"] = tl
            self.ports["tiles"] = tl.server_address[1]
        except OSError:
            self.stop()
            raise
        addresses = {role: (CLIENT_HOST, port) for role, port in self.ports.items()}
        self.service = Service(self.state, addresses)
        if self.prepare_live_media:
            self.live_media.start()
        self.relay_rtmps.start()
        for role, srv in self.servers.items():
            srv.running = True
            t = threading.Thread(target=srv.serve_forever, args=(0.05,),
                                 name="cloudsim-" + role, daemon=True)
            t.start()
            self.threads.append(t)
        self._write_handover(certs["ca_file"])
        log.info("listening: %s", json.dumps(self.ports))
        return self

    def stop(self):
        self.stopping.set()
        # shutdown() waits for serve_forever, so only servers that run are asked.
        stoppers = [threading.Thread(target=srv.shutdown) for srv in self.servers.values()
                    if getattr(srv, "running", False)]
        for t in stoppers:
            t.start()
        for t in stoppers:
            t.join()
        for srv in self.servers.values():
            srv.server_close()
        if self.relay_rtmps is not None:
            self.relay_rtmps.stop()
            self.relay_rtmps = None
        self.servers.clear()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # -- hand-over files ------------------------------------------------------------------

    def url(self, role, path=""):
        if role in PLAIN_ROLES:
            return "http://%s:%d%s" % (self.bind, self.ports[role], path)
        return "https://%s:%d%s" % (CLIENT_HOST, self.ports[role], path)

    def setup_values(self, ca_file):
        return {
            "account_server": self.url("account"),
            "public_map_server": self.url("map"),
            "web_host": self.url("web", "/"),
            "maker_site": self.url("maker"),
            "ca_file": ca_file,
        }

    def map_values(self):
        """setup.ini [map]: the two map choices drawn by the map role, so the map needs no
        internet."""
        base = self.url("tiles")
        return {
            "name0": "Demo day map",
            "tiles0": tiles.template(base, "day"),
            "attribution0": "Tamsorin simulator tiles",
            "maxzoom0": str(tiles.MAX_ZOOM),
            "name1": "Demo night map",
            "tiles1": tiles.template(base, "night"),
            "attribution1": "Tamsorin simulator tiles",
            "maxzoom1": str(tiles.MAX_ZOOM),
            "crs1": "wgs84",
        }

    def merge_setup(self, path, ca_file):
        """Writes the [service] and [map] keys into the setup.ini at path, keeping the rest."""
        setupini.merge_file(path, "service", self.setup_values(ca_file))
        setupini.merge_file(path, "map", self.map_values())

    def _write_handover(self, ca_file):
        setup_path = os.path.join(self.state_dir, "setup.ini")
        self.merge_setup(setup_path, ca_file)
        self.info = {
            "pid": os.getpid(),
            "host": CLIENT_HOST,
            "ports": dict(self.ports),
            "urls": {r: self.url(r) for r in SERVICE_ROLES + TEST_ROLES + ("tiles",)},
            "rtmps": {
                "host": CLIENT_HOST,
                "port": self.ports[RTMP_ROLE],
                "live": LIVE_ADDRESS % (CLIENT_HOST, self.ports[RTMP_ROLE]),
                "voice": VOICE_ADDRESS % (CLIENT_HOST, self.ports[RTMP_ROLE]),
            },
            "control": self.url("control"),
            "ca_file": ca_file,
            "setup_ini": setup_path,
            "service": self.setup_values(ca_file),
            "map": self.map_values(),
            "state_dir": self.state_dir,
            "live_media_dir": self.live_media.folder,
            "log": os.path.join(self.state_dir, "cloudsim.log"),
            "endpoints": self.service.endpoints(),
        }
        path = os.path.join(self.state_dir, "sim.json")
        tmp = path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.info, f, indent=1)
        os.replace(tmp, path)
        self.info_path = path

    # -- control --------------------------------------------------------------------------

    CAMERA_FIELDS = {"active": bool, "online": bool, "share_video": bool, "share_audio": bool,
                     "share_dev_name": bool, "share_gps": bool, "latitude": float,
                     "longitude": float, "speed": float, "mode": int, "dev_name": str,
                     "owner": (lambda v: v if v is None else str(v)), "rear": bool,
                     "gps_fix": bool, "direction": int}
    ACCOUNT_FIELDS = {"verified": bool, "black_listed": bool, "camera_limit": int,
                      "vod_usage": int, "vod_limit": int, "cloud_limit": int,
                      "passwd": _digest, "reset_mail_pending": bool}

    def update_camera(self, body):
        if not isinstance(body, dict):
            raise ValueError("body is a JSON object")
        with self.service.lock:
            cam = self.state.cameras.get(body.get("psn"))
            if cam is None:
                raise ValueError("no camera %r" % body.get("psn"))
            files = {}
            for key in ("config_ini_base64", "version_bin_base64"):
                if key in body:
                    try:
                        files[key] = base64.b64decode(body[key], validate=True)
                    except (binascii.Error, ValueError, TypeError):
                        raise ValueError("%s is not Base64" % key) from None
            self._apply(cam, body, self.CAMERA_FIELDS,
                        skip=("psn", "config_ini_base64", "version_bin_base64", "reset_cloud"))
            if body.get("reset_cloud"):
                cam.reset_cloud()
            if "config_ini_base64" in files:
                cam.config_ini = files["config_ini_base64"]
                cam.pending_config = None
            if "version_bin_base64" in files:
                cam.version_bin = files["version_bin_base64"]
            if "online" in body:
                cam.active = bool(body["online"])
            return cam.public()

    def update_account(self, body):
        if not isinstance(body, dict):
            raise ValueError("body is a JSON object")
        with self.service.lock:
            acc = self.state.account(body.get("email"))
            if acc is None:
                raise ValueError("no account %r" % body.get("email"))
            self._apply(acc, body, self.ACCOUNT_FIELDS, skip=("email",))
            return acc.public()

    def live_settings(self, psn=None):
        """One camera's live stream settings, or every camera's (a list)."""
        with self.service.lock:
            if psn is None:
                return [dict(c.live, psn=c.psn) for c in self.state.cameras.values()]
            return dict(self._camera(psn).live, psn=psn)

    def set_live(self, body):
        """Changes the members given of a camera's live stream settings (a list: of several
        cameras, all or none); the camera's next play uses them."""
        items = body if isinstance(body, list) else [body]
        with self.service.lock:
            changed = []
            for item in items:
                if not isinstance(item, dict):
                    raise ValueError("live settings are a JSON object with psn")
                cam = self._camera(item.get("psn"))
                base = next((new for c, new in reversed(changed) if c is cam), cam.live)
                changes = {k: v for k, v in item.items() if k != "psn"}
                changed.append((cam, livemedia.check_live_settings(changes, base)))
            for cam, new in changed:
                cam.live = new
            replies = [dict(new, psn=cam.psn) for cam, new in changed]
        return replies if isinstance(body, list) else replies[0]

    def reset_live(self, psn=None):
        with self.service.lock:
            cams = self.state.cameras.values() if psn is None else [self._camera(psn)]
            for cam in cams:
                cam.live = dict(livemedia.LIVE_DEFAULTS)

    def _camera(self, psn):
        cam = self.state.cameras.get(psn)
        if cam is None:
            raise ValueError("no camera %r" % psn)
        return cam

    @staticmethod
    def _apply(obj, body, fields, skip):
        for k, v in body.items():
            if k in skip:
                continue
            if k not in fields:
                raise ValueError("%s can't be set" % k)
            if k != "online":
                setattr(obj, k, fields[k](v))
