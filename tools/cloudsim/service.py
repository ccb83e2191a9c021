"""The service's endpoints: what each request does to the state and what it answers."""

import base64
import binascii
import datetime
import hashlib
import hmac
import html
import json
import logging
import re
import secrets
import threading
import time
import urllib.parse

from . import media, tiles
from .scenario import HEX64

log = logging.getLogger("cloudsim")


class Reply:
    def __init__(self, status, body=b"", ctype="text/plain; charset=utf-8", headers=None,
                 blob=None):
        self.status = status
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.body = body
        self.ctype = ctype
        self.headers = dict(headers or {})
        self.blob = blob  # media.Blob served instead of body (ranges allowed)


class Refuse(Exception):
    """Ends a handler with a status (and an optional body)."""

    def __init__(self, status, body=b""):
        super().__init__(status)
        self.reply = Reply(status, body)


def js(obj, trailing_comma=False):
    text = json.dumps(obj, ensure_ascii=False, separators=(",", ":"))
    if trailing_comma and text.endswith("]}}"):
        # The service's known fault: a comma after the last array element.
        text = text[:-3] + ",]}}" if not text.endswith("[]}}") else text
    return Reply(200, text, "application/json; charset=utf-8")


def onoff(flag):
    return "on" if flag else "off"


_EMAIL = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")
_NAME_FORBIDDEN = re.compile(r'["\\\x00-\x1f]')


class Request:
    def __init__(self, role, method, path, params, headers):
        self.role = role
        self.method = method
        self.path = path
        self.params = params
        self.headers = headers
        self.flags = {}
        self.raw_form = b""

    def get(self, name, default=""):
        return self.params.get(name, default)

    def get_name(self, name):
        """A name field as the viewer writes it: codes up to 255 escaped as one byte each, the
        rest as raw UTF-8. A value that is UTF-8 after unescaping is taken as UTF-8."""
        for part in self.raw_form.split(b"&"):
            key, _, value = part.partition(b"=")
            if urllib.parse.unquote_to_bytes(key.replace(b"+", b" ")) != name.encode():
                continue
            value = value.replace(b"+", b" ")
            try:
                return urllib.parse.unquote_to_bytes(value).decode("utf-8")
            except UnicodeDecodeError:
                return urllib.parse.unquote(value.decode("utf-8", errors="replace"),
                                            encoding="latin-1")
        return self.get(name)

    def need(self, *names):
        values = []
        for n in names:
            v = self.params.get(n)
            if v is None or v == "":
                raise Refuse(400, "missing %s" % n)
            values.append(v)
        return values if len(values) > 1 else values[0]


class Service:
    """All endpoints of every host role. One lock guards the whole state."""

    def __init__(self, state, addresses):
        self.state = state
        self.lock = threading.RLock()
        self.addresses = addresses  # role -> (host, port) as handed to clients
        self.url_secret = secrets.token_bytes(16)
        self.vod_tokens = {}  # token -> (psn, file name)
        self.tiles = tiles.TileCache()
        self.routes = {
            "account": {
                "/app/user_login.php": self.user_login,
                "/app/init_passwd.php": self.init_passwd,
                "/app/user_add.php": self.user_add,
                "/app/user_logout.php": self.user_logout,
            },
            "was": {
                "/app/device_list.php": self.device_list,
                "/app/device_delete.php": self.device_delete,
                "/app/device_info.php": self.device_info,
                "/app/device_register2.php": self.device_register,
                "/app/device_change_name.php": self.device_change_name,
                "/app/sharing_settings.php": self.sharing_settings,
                "/app/gps_agree_set.php": self.gps_agree_set,
                "/app/account_info.php": self.account_info,
                "/app/user_change_passwd.php": self.user_change_passwd,
                "/app/s3_filelist2.php": self.s3_filelist,
                "/app/user_s3_presigned_url.php": self.presigned_url,
                "/app/delete_cloud_file.php": self.delete_cloud_file,
                "/web/alarm_inquire.php": self.alarm_page,
            },
            "gps": {"/app/gps_list.php": self.gps_list},
            "map": {"/app/free_gps_list.php": self.free_gps_list},
            "relay": {
                "/proc/vod_list": self.vod_list,
                "/app/vod_play_req.php": self.vod_play_req,
                "/proc/vod_file": self.vod_file,
                "/app/s3_upload.php": self.s3_upload,
                "/proc/live_direction": self.live_direction,
                "/proc/get_config": self.get_config,
                "/proc/set_config": self.set_config,
                "/proc/device_reboot": self.device_reboot,
            },
            "storage": {},  # presigned addresses, matched by prefix in handle()
            "web": {
                "/app/app_license.html": self.license_page,
                "/web/notice_inquire.php": self.notice_page,
                "/sim/bytes": self.test_bytes,
            },
            "maker": {
                "/tamsorinc/winver.html": self.maker_version,
                "/download/tamsorin-windows-viewer-cloud/": self.maker_download,
            },
        }

    # -- dispatch -------------------------------------------------------------------------

    def handle(self, req):
        if req.role in ("map", "tiles") and req.path.startswith("/tiles/"):
            return self.map_tile(req)  # no state involved: not behind the lock
        routes = self.routes.get(req.role, {})
        fn = routes.get(req.path)
        if fn is None and req.role == "storage" and req.path.startswith("/s3/"):
            fn = self.storage_get
        if fn is None and req.role == "maker":
            fn = self.maker_page
        if fn is None and req.role in ("wrong_host", "untrusted"):
            return Reply(200, "ok\n")
        if fn is None:
            return Reply(404, "no such endpoint\n")
        try:
            with self.lock:
                return fn(req)
        except Refuse as r:
            return r.reply
        except Exception:  # a fault of ours must not take the connection down silently
            log.exception("%s %s failed", req.role, req.path)
            return Reply(500, "simulator error\n")

    def endpoints(self):
        return {role: sorted(r) for role, r in self.routes.items()}

    # -- helpers --------------------------------------------------------------------------

    def _addr(self, role):
        return self.addresses[role]

    def _signed_in(self, req):
        """The account whose current token the request carries, else 401."""
        acc = self.state.account(req.get("email"))
        token = req.get("user_token")
        if acc is None or acc.session is None or not token or not hmac.compare_digest(
                acc.session["token"], token):
            raise Refuse(401, "session is not valid")
        return acc

    def _own_camera(self, req, acc, status=400):
        psn = req.need("psn")
        cam = self.state.cameras.get(psn)
        if cam is None or cam.owner is None or cam.owner.lower() != acc.email.lower():
            raise Refuse(status, "not a camera of this account")
        return cam

    def _online(self, cam, status):
        if not cam.active:
            raise Refuse(status, "camera is not connected")

    def _camera_record(self, cam):
        host, port = self._addr("relay")
        return {
            "psn": cam.psn,
            "model": cam.model,
            "dev_name": cam.dev_name,
            "fw_ver": cam.fw_ver,
            "active": onoff(cam.active),
            "share_video": onoff(cam.share_video),
            "share_audio": onoff(cam.share_audio),
            "share_dev_name": onoff(cam.share_dev_name),
            "share_gps": onoff(cam.share_gps),
            "lb_server_name": host,
            "lb_http_port": str(port),
            "lb_rtmp_port": str(self._addr("relay_rtmps")[1]),
        }

    def _cloud_bytes(self, acc):
        return sum(b.size for c in self.state.cameras_of(acc.email) for b in c.cloud.values())

    # -- account server -------------------------------------------------------------------

    def user_login(self, req):
        email, passwd, uuid = req.need("email", "passwd", "mobile_uuid")
        if not HEX64.match(passwd):
            raise Refuse(400, "passwd is not a digest")
        acc = self.state.account(email)
        if acc is None or not hmac.compare_digest(acc.passwd, passwd):
            raise Refuse(400, "wrong e-mail or password")
        if acc.black_listed:
            raise Refuse(498, "Black List")
        if not acc.verified:
            raise Refuse(403, "e-mail address not confirmed")
        if "logout_id" in req.params:
            logout_id = req.get("logout_id")
            if acc.session is None or not logout_id or logout_id != acc.session["id"]:
                raise Refuse(400, "no such device signed in")
            acc.session = None
            return Reply(200, "logout_id:" + logout_id)
        if acc.session is not None and acc.session["mobile_uuid"] != uuid:
            s = acc.session
            return Reply(406, json.dumps({"logged in list": {"ids": [{
                "id": s["id"], "mobile_name": s["mobile_name"], "mobile_os_type": s["os"],
            }]}}), "application/json; charset=utf-8")
        acc.session = {
            "token": secrets.token_hex(20),
            "id": secrets.token_hex(6),
            "mobile_uuid": uuid,
            "mobile_name": req.get("mobile_name"),
            "os": req.get("mobile_os_type"),
            "app_ver": req.get("app_ver"),
            "time_interval": req.get("time_interval"),
        }
        acc.reset_mail_pending = False
        was_host, was_port = self._addr("was")
        gps_host, gps_port = self._addr("gps")
        return js({
            "user_token": acc.session["token"],
            "was_server": was_host,
            "was_port": str(was_port),
            "gps_server": gps_host,
            "gps_port": str(gps_port),
        })

    def init_passwd(self, req):
        email = req.need("email")
        acc = self.state.account(email)
        if acc is None:
            raise Refuse(420, "not registered")
        if acc.reset_mail_pending:
            raise Refuse(421, "reset mail already sent")
        acc.reset_mail_pending = True
        self.state.outbox.append({"to": acc.email, "kind": "password_reset",
                                  "lang": req.get("mobile_lang")})
        return Reply(200, "")

    def user_add(self, req):
        email, passwd = req.need("email", "passwd")
        if not _EMAIL.match(email) or not HEX64.match(passwd):
            raise Refuse(400, "invalid e-mail or password")
        if self.state.account(email) is not None:
            raise Refuse(472, "already registered")
        if self.state.mail_down:
            raise Refuse(500, "Error: failed to send confirm mail")
        from .scenario import Account
        acc = Account({"email": email, "passwd": passwd, "verified": False,
                       "joined_date": _utc_text(time.time())})
        self.state.accounts[email.lower()] = acc
        self.state.outbox.append({"to": email, "kind": "confirm", "lang": req.get("mobile_lang")})
        return Reply(200, "")

    def user_logout(self, req):
        acc = self._signed_in(req)
        acc.session = None
        return Reply(200, "")

    # -- camera/video host ----------------------------------------------------------------

    def device_list(self, req):
        acc = self._signed_in(req)
        cams = sorted(self.state.cameras_of(acc.email), key=lambda c: c.psn)
        return js({"device list": {"limit": acc.camera_limit,
                                   "info": [self._camera_record(c) for c in cams]}})

    def device_delete(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        cam.owner = None
        return Reply(200, "")

    def device_info(self, req):
        self._signed_in(req)
        cam = self.state.cameras.get(req.need("psn"))
        if cam is None:
            raise Refuse(400, "unknown camera")
        rec = self._camera_record(cam)
        info = {k: rec[k] for k in ("psn", "model", "active", "dev_name", "lb_server_name",
                                    "lb_http_port", "lb_rtmp_port", "share_video", "share_audio",
                                    "share_dev_name")}
        if not cam.share_dev_name and (cam.owner or "").lower() != req.get("email").lower():
            info["dev_name"] = ""
        return js({"device info": info})

    def device_register(self, req):
        acc = self._signed_in(req)
        psn, cldn = req.need("psn", "cldn")
        share_gps = req.get("share_gps")
        if share_gps not in ("on", "off"):
            raise Refuse(400, "share_gps is on or off")
        cam = self.state.cameras.get(psn)
        if cam is None:
            raise Refuse(400, "unknown camera")
        if cam.owner is not None:
            raise Refuse(420, "already registered")
        if not hmac.compare_digest(cam.cloud_code, cldn):
            raise Refuse(421, "wrong cloud code")
        if len(self.state.cameras_of(acc.email)) >= acc.camera_limit:
            if acc.camera_limit < self.state.camera_slot_max:
                raise Refuse(447, "no free camera slot")
            raise Refuse(402, "maximum number of cameras")
        cam.owner = acc.email
        cam.share_gps = share_gps == "on"
        return Reply(200, "")

    def device_change_name(self, req):
        acc = self._signed_in(req)
        psn = req.need("psn")
        name = req.get_name("dev_name")
        cam = self.state.cameras.get(psn)
        if cam is None or (cam.owner or "").lower() != acc.email.lower():
            raise Refuse(420, "psn invalid")
        if not name or _NAME_FORBIDDEN.search(name) or len(name.encode("utf-8")) > 63:
            raise Refuse(400, "name not allowed")
        cam.dev_name = name
        return Reply(200, "")

    def sharing_settings(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        values = {}
        for field, attr in (("video", "share_video"), ("audio", "share_audio"),
                            ("dev_name", "share_dev_name")):
            v = req.get(field)
            if v not in ("on", "off"):
                raise Refuse(400, "%s is on or off" % field)
            values[attr] = v == "on"
        for attr, v in values.items():
            setattr(cam, attr, v)
        return Reply(200, "")

    def gps_agree_set(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        cam.share_gps = True
        return Reply(200, "")

    def account_info(self, req):
        acc = self._signed_in(req)
        return js({
            "live_usage": acc.live_usage,
            "max_live_usage_time": acc.max_live_usage_time,
            "live_reset_time": acc.live_reset_time,
            "live_ticket_limit": acc.live_ticket_limit,
            "vod_usage": acc.vod_usage,
            "vod_limit": acc.vod_limit,
            "vod_reset_date": acc.vod_reset_date,
            "cloud_usage": self._cloud_bytes(acc),
            "cloud_limit": acc.cloud_limit,
            "camera_reg_cnt": len(self.state.cameras_of(acc.email)),
            "camera_limit": acc.camera_limit,
            "joined_date": acc.joined_date,
        })

    def user_change_passwd(self, req):
        email, old, new = req.need("email", "old_passwd", "new_passwd")
        acc = self.state.account(email)
        if acc is None or acc.session is None:
            raise Refuse(401, "not signed in")
        if not HEX64.match(new) or not hmac.compare_digest(acc.passwd, old):
            raise Refuse(400, "old password wrong")
        acc.passwd = new
        # A new token for the device that changed it; the old one stops working.
        acc.session["token"] = secrets.token_hex(20)
        return Reply(200, "user_token:" + acc.session["token"])

    def s3_filelist(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        names = sorted((n for n in cam.cloud if n.endswith(".mp4")), reverse=True)
        return js({
            "filelist": [{"filename": n, "exp": cam.cloud_exp.get(n[:-4], "")} for n in names],
            "s3_usage": "%.2f" % (self._cloud_bytes(acc) / 1024 ** 3),
            "s3_usage_limit": "%.2f" % (acc.cloud_limit / 1024 ** 3),
        })

    def presigned_url(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        fname = req.need("filename")
        if fname not in cam.cloud:
            raise Refuse(404, "no such file in cloud storage")
        expires = int(time.time()) + 600
        path = "/s3/%s/%s" % (urllib.parse.quote(cam.psn), urllib.parse.quote(fname))
        host, port = self._addr("storage")
        query = urllib.parse.urlencode({"expires": expires, "sig": self._sign(path, expires)})
        return Reply(200, "https://%s:%d%s?%s" % (host, port, path, query))

    def _sign(self, path, expires):
        msg = ("%s|%d" % (path, expires)).encode()
        return hmac.new(self.url_secret, msg, hashlib.sha256).hexdigest()

    def storage_get(self, req):
        try:
            expires = int(req.get("expires"))
        except ValueError:
            raise Refuse(403, "AccessDenied") from None
        if not hmac.compare_digest(self._sign(req.raw_path, expires), req.get("sig")):
            raise Refuse(403, "AccessDenied")
        if expires < time.time():
            raise Refuse(403, "Request has expired")
        parts = req.path.split("/")
        if len(parts) != 4:
            raise Refuse(404, "NoSuchKey")
        cam = self.state.cameras.get(parts[2])
        blob = cam.cloud.get(parts[3]) if cam else None
        if blob is None:
            raise Refuse(404, "NoSuchKey")
        return Reply(200, ctype=_ctype(parts[3]), blob=blob)

    def delete_cloud_file(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        fname = req.need("filename")
        if fname not in cam.cloud:
            raise Refuse(404, "no such file in cloud storage")
        del cam.cloud[fname]
        if fname.endswith(".mp4"):
            cam.cloud_exp.pop(fname[:-4], None)
        return Reply(200, "")

    def alarm_page(self, req):
        acc = self._signed_in(req)
        rows = "".join("<tr><td>%s</td><td>%s</td><td>%s</td></tr>" % (
            html.escape(str(a.get("time", ""))), html.escape(str(a.get("psn", ""))),
            html.escape(str(a.get("text", "")))) for a in acc.alarms)
        return _page("Notifications", "<table>%s</table>" % rows if rows else "<p>No notices.</p>")

    # -- GPS hosts --------------------------------------------------------------------------

    def _position(self, cam, viewer_email):
        own = (cam.owner or "").lower() == (viewer_email or "").lower() and viewer_email
        return {
            "psn": cam.psn,
            "dev_name": cam.dev_name if own or cam.share_dev_name else "",
            "latitude": "%.6f" % cam.latitude,
            "longitude": "%.6f" % cam.longitude,
            "speed": "%.1f" % cam.speed,
            "active": onoff(cam.active),
            "share_video": onoff(cam.share_video),
            "mode": str(cam.mode),
        }

    def _viewport(self, req):
        try:
            sw = [float(x) for x in req.need("sw").split("_")]
            ne = [float(x) for x in req.need("ne").split("_")]
            if len(sw) != 2 or len(ne) != 2:
                raise ValueError
        except ValueError:
            raise Refuse(400, "sw and ne are latitude_longitude") from None
        return sw, ne

    @staticmethod
    def _inside(cam, sw, ne):
        if not (sw[0] <= cam.latitude <= ne[0]):
            return False
        if sw[1] <= ne[1]:
            return sw[1] <= cam.longitude <= ne[1]
        return cam.longitude >= sw[1] or cam.longitude <= ne[1]  # box across 180 degrees

    def _gps_reply(self, req, cams, viewer):
        info = [self._position(c, viewer) for c in sorted(cams, key=lambda c: c.psn)]
        return js({"device list": {"info": info}}, req.flags.get("gps_trailing_comma", False))

    def gps_list(self, req):
        acc = self._signed_in(req)
        own = [c for c in self.state.cameras_of(acc.email) if c.share_gps]
        if "psn" in req.params:
            cam = self.state.cameras.get(req.get("psn"))
            if cam is None:
                raise Refuse(400, "unknown camera")
            mine = (cam.owner or "").lower() == acc.email.lower()
            cams = [cam] if cam.share_gps and (mine or cam.share_video) else []
        elif "sw" in req.params or "ne" in req.params:
            sw, ne = self._viewport(req)
            others = [c for c in self.state.cameras.values()
                      if c.share_gps and c.owner and c not in own]
            cams = [c for c in own + others if self._inside(c, sw, ne)]
        else:
            cams = own
        return self._gps_reply(req, cams, acc.email)

    def free_gps_list(self, req):
        sw, ne = self._viewport(req)
        cams = [c for c in self.state.cameras.values()
                if c.share_gps and c.owner and self._inside(c, sw, ne)]
        return self._gps_reply(req, cams, None)

    def map_tile(self, req):
        if req.method not in ("GET", "HEAD"):
            return Reply(405, "tiles are read with GET\n", headers={"Allow": "GET, HEAD"})
        tile = tiles.parse_path(req.path)
        if tile is None:
            return Reply(404, "no such tile\n")
        try:
            png = self.tiles.get(*tile)
        except Exception:
            log.exception("tile %s failed", req.path)
            return Reply(500, "simulator error\n")
        return Reply(200, png, "image/png",
                     headers={"Cache-Control": "public, max-age=%d" % tiles.MAX_AGE})

    # -- camera relay -----------------------------------------------------------------------

    def vod_list(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        self._online(cam, 409)
        names = sorted((n for n in cam.card if n.endswith(".mp4")), reverse=True)
        return js({"filelist": names})

    def vod_play_req(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        fname = req.need("filename")
        self._online(cam, 409)
        if fname not in cam.card:
            raise Refuse(404, "no such file on the camera")
        if acc.vod_usage >= acc.vod_limit:
            raise Refuse(402, "playback limit reached")
        acc.vod_usage += 1
        token = secrets.token_hex(16)
        self.vod_tokens[token] = (cam.psn, fname)
        return js({"vod_token": token})

    def vod_file(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        fname = req.need("filename")
        self._online(cam, 409)
        blob = cam.card.get(fname)
        if blob is None:
            raise Refuse(404, "no such file on the camera")
        if fname.endswith(".mp4"):
            # Recordings need the ticket from vod_play_req; companions don't.
            if self.vod_tokens.get(req.get("vod_token")) != (cam.psn, fname):
                raise Refuse(403, "vod_token not valid")
        return Reply(200, ctype=_ctype(fname), blob=blob)

    def s3_upload(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        fname = req.need("filename")
        self._online(cam, 420)
        base = fname[:-4] if fname.endswith(".mp4") else ""
        if not media.parse_name(base):
            raise Refuse(400, "not a recording name")
        if fname not in cam.card:
            raise Refuse(404, "no such file on the camera")
        if fname in cam.cloud:
            raise Refuse(420, "already in cloud storage")
        files = [n for n in media.companion_names(base) if n in cam.card]
        new_bytes = sum(cam.card[n].size for n in files if n not in cam.cloud)
        if self._cloud_bytes(acc) + new_bytes > acc.cloud_limit:
            raise Refuse(452, "cloud storage full")
        for n in files:
            cam.cloud[n] = cam.card[n]
        expiry = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=30)
        cam.cloud_exp[base] = expiry.strftime("%Y-%m-%d")
        return Reply(200, "")

    def live_direction(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        direction = req.need("direction")
        if direction not in ("1", "2") or (direction == "2" and not cam.rear):
            raise Refuse(400, "direction is 1 (front) or 2 (rear)")
        self._online(cam, 420)
        cam.direction = int(direction)
        return Reply(200, "")

    def get_config(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        fname = req.need("filename")
        self._online(cam, 420)
        if fname == "version.bin":
            return Reply(200, cam.version_bin)
        if fname == "config.ini":
            return Reply(200, cam.config_ini)
        raise Refuse(400, "no such file")

    def set_config(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        fname, data = req.need("filename", "data")
        if fname != "config.ini":
            raise Refuse(400, "only config.ini can be written")
        self._online(cam, 420)
        try:
            raw = base64.b64decode(data, validate=True)
        except (binascii.Error, ValueError):
            raise Refuse(400, "data is not Base64") from None
        # The upload carries one zero byte after the file; the rest is the file, kept as sent.
        if raw.endswith(b"\0"):
            raw = raw[:-1]
        if b"[Tab1]" not in raw:
            raise Refuse(422, "not a camera settings file")
        cam.pending_config = raw
        return Reply(200, "")

    def device_reboot(self, req):
        acc = self._signed_in(req)
        cam = self._own_camera(req, acc)
        self._online(cam, 420)
        if cam.pending_config is not None:
            cam.config_ini = cam.pending_config
            cam.pending_config = None
        cam.reboots += 1
        return Reply(200, "")

    # -- web pages --------------------------------------------------------------------------

    def license_page(self, req):
        return _page("Licence", "<p>Licence terms of the simulated service.</p>")

    def notice_page(self, req):
        items = "".join("<li>%s</li>" % html.escape(str(n)) for n in self.state.notices)
        return _page("Notices", "<ul>%s</ul>" % items if items else "<p>No notices.</p>")

    def test_bytes(self, req):
        """Generated bytes for client tests: ?size=N[&seed=s]."""
        try:
            size = int(req.get("size", "0"))
        except ValueError:
            raise Refuse(400, "size is a number") from None
        if size < 0:
            raise Refuse(400, "size is a number")
        blob = media.Blob(size, seed=req.get("seed", "bytes").encode())
        return Reply(200, ctype="application/octet-stream", blob=blob)

    def maker_version(self, req):
        return Reply(200, "v=" + self.state.maker_version)

    def maker_download(self, req):
        return _page("Download", "<p>Viewer version %s.</p>" % html.escape(
            self.state.maker_version))

    def maker_page(self, req):
        if req.path.endswith(".pdf"):
            body = b"%PDF-1.4\n% user guide of the simulated maker\n%%EOF\n"
            return Reply(200, body, "application/pdf")
        return _page("Maker", "<p>%s</p>" % html.escape(req.path))


def _page(title, body):
    text = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head>" \
           "<body><h1>%s</h1>%s</body></html>" % (title, title, body)
    return Reply(200, text, "text/html; charset=utf-8")


def _ctype(fname):
    return "video/mp4" if fname.endswith(".mp4") else "application/octet-stream"


def _utc_text(t):
    d = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
    return "%d-%d-%d %d:%d:%d" % (d.year, d.month, d.day, d.hour, d.minute, d.second)
