"""HTTP(S) front end: one listening socket per host role, fault injection, request journal."""

import http.server
import json
import logging
import re
import socket
import socketserver
import base64
import binascii
import ssl
import threading
import time
import urllib.parse

from .service import Reply, Request

log = logging.getLogger("cloudsim")

SECRET_FIELDS = ("passwd", "old_passwd", "new_passwd", "user_token", "vod_token", "logout_id",
                 "cldn", "sig", "data")
_TOKEN_IN_BODY = re.compile(r"^(user_token:|logout_id:).*", re.S)


def mask(params):
    return {k: ("***" if k in SECRET_FIELDS and v else v) for k, v in params.items()}


def mask_text(text):
    return _TOKEN_IN_BODY.sub(lambda m: m.group(1) + "***", text)


def rule_body(rule):
    """The body a rule gives (text, or bytes from body_base64), or None."""
    if "body_base64" in rule:
        try:
            return base64.b64decode(str(rule["body_base64"]), validate=True)
        except (binascii.Error, ValueError):
            raise ValueError("body_base64 is not Base64") from None
    return rule.get("body")


class Faults:
    """Scripted replies: each rule applies to the next `times` requests of its endpoint."""

    KEYS = {"endpoint", "role", "status", "body", "delay_ms", "drop", "chunked_records",
            "chunked", "record_delay_ms", "gps_trailing_comma", "no_content_length", "headers",
            "content_type", "times", "cut_after", "piece_delay_ms", "body_base64",
            "body_fraction", "filename"}

    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []

    def add(self, rule):
        if not isinstance(rule, dict) or not rule.get("endpoint"):
            raise ValueError("a rule is an object with at least an endpoint")
        unknown = set(rule) - self.KEYS
        if unknown:
            raise ValueError("unknown rule members: %s" % ", ".join(sorted(unknown)))
        rule = dict(rule)
        rule["times"] = int(rule.get("times", 1))
        if rule["times"] < 1:
            raise ValueError("times is at least 1")
        if "status" in rule:
            rule["status"] = int(rule["status"])
        for key in ("cut_after", "piece_delay_ms"):
            if key in rule and (not isinstance(rule[key], int) or rule[key] < 0):
                raise ValueError("%s is a whole number of at least 0" % key)
        if "chunked_records" in rule and not isinstance(rule["chunked_records"], list):
            raise ValueError("chunked_records is a list of texts")
        if "body_base64" in rule:
            if "body" in rule:
                raise ValueError("body and body_base64 don't go together")
            rule_body(rule)  # refused now rather than at the request
        if "body_fraction" in rule:
            f = rule["body_fraction"]
            if isinstance(f, bool) or not isinstance(f, (int, float)) or not 0 <= f < 1:
                raise ValueError("body_fraction is a number from 0 up to (not including) 1")
        with self.lock:
            self.rules.append(rule)

    def clear(self):
        with self.lock:
            self.rules.clear()

    def take(self, role, path, params=None):
        with self.lock:
            for rule in self.rules:
                ep = rule["endpoint"]
                if rule.get("role") not in (None, role):
                    continue
                # Bound to one file of an endpoint that serves many (a track, not its video).
                if "filename" in rule and (params or {}).get("filename") != rule["filename"]:
                    continue
                if ep == "*" or path == ep or path.endswith("/" + ep.lstrip("/")):
                    rule["times"] -= 1
                    if rule["times"] <= 0:
                        self.rules.remove(rule)
                    return rule
        return None

    def pending(self):
        with self.lock:
            return [dict(r) for r in self.rules]


class Journal:
    """Every request the service roles received, for tests to read."""

    def __init__(self):
        self.lock = threading.Lock()
        self.entries = []
        self.seq = 0

    def add(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.entries.append(entry)
            if len(self.entries) > 10000:
                del self.entries[:1000]
            return entry

    def since(self, seq):
        with self.lock:
            return [dict(e) for e in self.entries if e["seq"] > seq]

    def clear(self):
        with self.lock:
            self.entries.clear()


class SeenSecrets:
    """Every secret value the service roles were sent, kept apart from the journal (which tests
    clear) so that a test run can check none of them was written where it should not be."""

    LIMIT = 20000

    def __init__(self):
        self.lock = threading.Lock()
        self.values = set()

    def note(self, params):
        with self.lock:
            for k, v in params.items():
                if k in SECRET_FIELDS and v and len(self.values) < self.LIMIT:
                    self.values.add(v)

    def all(self):
        with self.lock:
            return sorted(self.values)


def parse_params(query, body, ctype):
    params = {}
    for k, v in urllib.parse.parse_qsl(query, keep_blank_values=True, encoding="utf-8",
                                       errors="replace"):
        params[k] = v
    if body and (not ctype or ctype.startswith("application/x-www-form-urlencoded")):
        text = body.decode("utf-8", errors="replace")
        for k, v in urllib.parse.parse_qsl(text, keep_blank_values=True, encoding="utf-8",
                                           errors="replace"):
            params[k] = v
    return params


def _normalise(path):
    return re.sub(r"/{2,}", "/", path) or "/"


def _parse_range(header, size):
    m = re.fullmatch(r"\s*bytes=(\d*)-(\d*)\s*", header or "")
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    if m.group(1) == "":
        n = int(m.group(2))
        return (max(0, size - n), size) if n else None
    start = int(m.group(1))
    end = int(m.group(2)) + 1 if m.group(2) else size
    if start >= size or end <= start:
        return "unsatisfiable"
    return start, min(end, size)


class ServiceHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "cloudsim"
    sys_version = ""

    def log_message(self, fmt, *args):  # the journal and our own log line cover it
        pass

    def do_GET(self):
        self._serve()

    def do_POST(self):
        self._serve()

    def do_HEAD(self):
        self._serve(head=True)

    def _serve(self, head=False):
        sim = self.server.sim
        role = self.server.role
        split = urllib.parse.urlsplit(self.path)
        raw_path = _normalise(split.path)
        path = urllib.parse.unquote(raw_path)
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            self.send_error(400, "bad Content-Length")
            return
        body = self.rfile.read(length) if length > 0 else b""
        ctype = self.headers.get("Content-Type", "")
        params = parse_params(split.query, body, ctype)
        sim.seen_secrets.note(params)
        req = Request(role, self.command, path, params, self.headers)
        req.raw_path = raw_path
        req.raw_form = body if not ctype or ctype.startswith(
            "application/x-www-form-urlencoded") else b""
        entry = {
            "time": time.time(), "role": role, "method": self.command, "path": path,
            "query": split.query, "params": params, "content_type": ctype,
            "user_agent": self.headers.get("User-Agent", ""),
            "range": self.headers.get("Range"),
            "headers": dict(self.headers.items()),
            "body": body.decode("utf-8", errors="replace"),
        }
        rule = sim.faults.take(role, path, params)
        if rule:
            entry["fault"] = {k: v for k, v in rule.items() if k != "times"}
            if rule.get("gps_trailing_comma"):
                req.flags["gps_trailing_comma"] = True
            delay = float(rule.get("delay_ms", 0)) / 1000.0
            if delay > 0 and sim.stopping.wait(delay):
                self.close_connection = True
                return
            if rule.get("drop"):
                entry["status"] = None
                sim.journal.add(entry)
                log.info("%s %s %s -> dropped", role, self.command, path)
                self._hang_up()
                return
        if rule and "status" in rule:
            reply = Reply(rule["status"], rule_body(rule) or b"",
                          rule.get("content_type", "text/plain; charset=utf-8"))
        else:
            reply = sim.service.handle(req)
        if rule and rule_body(rule) is not None and "status" not in rule:
            reply = Reply(reply.status, rule_body(rule), reply.ctype)
        if rule and "body_fraction" in rule and reply.blob is None:
            # The front part of the real reply, announced with its own length: a complete HTTP
            # reply whose content stops half way.
            reply = Reply(reply.status, reply.body[:int(len(reply.body) * rule["body_fraction"])],
                          reply.ctype)
        if rule and rule.get("headers"):
            reply.headers.update(rule["headers"])
        entry["status"] = reply.status
        sim.journal.add(entry)
        log.info("%s %s %s %s -> %d", role, self.command, path, json.dumps(mask(params)),
                 reply.status)
        try:
            self._send(reply, rule or {}, head)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def _send(self, reply, rule, head):
        status = reply.status
        extra = dict(reply.headers)
        if rule.get("chunked_records") is not None:
            self._send_records(status, reply.ctype, rule)
            return
        if reply.blob is not None:
            size = reply.blob.size
            if rule.get("body_fraction") is not None:
                # The front part of the file, announced with its own length.
                size = int(size * rule["body_fraction"])
            start, end = 0, size
            rng = _parse_range(self.headers.get("Range"), size) if status == 200 else None
            if rng == "unsatisfiable":
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if rng:
                start, end = rng
                status = 206
                extra["Content-Range"] = "bytes %d-%d/%d" % (start, end - 1, size)
            extra.setdefault("Accept-Ranges", "bytes")
            pieces, total = reply.blob.chunks(start, end), end - start
        else:
            pieces, total = iter([reply.body]), len(reply.body)
        self.send_response(status)
        self.send_header("Content-Type", reply.ctype)
        for k, v in extra.items():
            self.send_header(k, v)
        if rule.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            if not head:
                for piece in pieces:
                    if piece:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            return
        if rule.get("no_content_length"):
            # Without a length the end of the body is the end of the connection.
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(total))
        self.end_headers()
        if not head:
            self._write_body(pieces, rule)

    def _hang_up(self):
        """Closes the connection at once, whatever the client still expects."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _write_body(self, pieces, rule):
        """The body as announced, or cut off after `cut_after` bytes (the connection then closes
        without the rest), with `piece_delay_ms` between pieces of at most 64 KiB."""
        cut = rule.get("cut_after")
        gap = float(rule.get("piece_delay_ms", 0)) / 1000.0
        sent = 0
        for piece in pieces:
            if cut is not None and sent + len(piece) >= cut:
                self.wfile.write(piece[:cut - sent])
                self.wfile.flush()
                self._hang_up()
                return
            self.wfile.write(piece)
            sent += len(piece)
            if gap > 0:
                self.wfile.flush()
                if self.server.sim.stopping.wait(gap):
                    return

    def _send_records(self, status, ctype, rule):
        """A chunked reply whose body is itself a series of size-prefixed records."""
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        gap = float(rule.get("record_delay_ms", 50)) / 1000.0
        records = [r.encode("utf-8") if isinstance(r, str) else bytes(r)
                   for r in rule["chunked_records"]]
        pieces = [b"%x\r\n%s\r\n" % (len(r), r) for r in records] + [b"0\r\n"]
        for piece in pieces:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
            if gap > 0:
                self.server.sim.stopping.wait(gap)
        self.wfile.write(b"0\r\n\r\n")


class ControlHandler(http.server.BaseHTTPRequestHandler):
    """Plain-HTTP control interface on loopback: faults, journal, state."""

    protocol_version = "HTTP/1.1"
    server_version = "cloudsim-control"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    def _json(self, status, obj):
        body = json.dumps(obj, ensure_ascii=False, indent=1).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        if not raw:
            return None
        return json.loads(raw.decode("utf-8"))

    def do_GET(self):
        sim = self.server.sim
        split = urllib.parse.urlsplit(self.path)
        q = dict(urllib.parse.parse_qsl(split.query))
        if split.path == "/control/requests":
            try:
                since = int(q.get("since", "0"))
            except ValueError:
                return self._json(400, {"error": "since is a number"})
            return self._json(200, sim.journal.since(since))
        if split.path == "/control/secrets":
            return self._json(200, sim.seen_secrets.all())
        if split.path == "/control/state":
            with sim.service.lock:
                return self._json(200, sim.state.public())
        if split.path == "/control/next":
            return self._json(200, sim.faults.pending())
        if split.path == "/control/info":
            return self._json(200, sim.info)
        if split.path == "/control/rtmp/messages":
            try:
                since = int(q.get("since", "0"))
            except ValueError:
                return self._json(400, {"error": "since is a number"})
            return self._json(200, sim.relay_rtmps.recorder.since(since))
        if split.path == "/control/rtmp/refuse":
            return self._json(200, sim.relay_rtmps.refusals.pending())
        if split.path == "/control/rtmp/sessions":
            return self._json(200, sim.relay_rtmps.describe())
        if split.path == "/control/rtmp/live":
            try:
                return self._json(200, sim.live_settings(q.get("psn")))
            except ValueError as e:
                return self._json(400, {"error": str(e)})
        self._json(404, {"error": "unknown control path"})

    def do_DELETE(self):
        sim = self.server.sim
        split = urllib.parse.urlsplit(self.path)
        if split.path == "/control/rtmp/live":
            try:
                sim.reset_live(dict(urllib.parse.parse_qsl(split.query)).get("psn"))
            except ValueError as e:
                return self._json(400, {"error": str(e)})
            return self._json(200, sim.live_settings())
        if self.path == "/control/requests":
            sim.journal.clear()
            return self._json(200, {})
        if self.path == "/control/next":
            sim.faults.clear()
            return self._json(200, {})
        if self.path == "/control/rtmp/messages":
            sim.relay_rtmps.recorder.clear()
            return self._json(200, {})
        if self.path == "/control/rtmp/refuse":
            sim.relay_rtmps.refusals.clear()
            return self._json(200, {})
        self._json(404, {"error": "unknown control path"})

    def do_POST(self):
        sim = self.server.sim
        try:
            body = self._body()
        except (ValueError, UnicodeDecodeError) as e:
            return self._json(400, {"error": "body is not JSON: %s" % e})
        try:
            if self.path == "/control/next":
                for rule in body if isinstance(body, list) else [body]:
                    sim.faults.add(rule)
                return self._json(200, sim.faults.pending())
            if self.path == "/control/camera":
                return self._json(200, sim.update_camera(body))
            if self.path == "/control/account":
                return self._json(200, sim.update_account(body))
            if self.path == "/control/rtmp/refuse":
                for rule in body if isinstance(body, list) else [body]:
                    sim.relay_rtmps.refusals.add(rule)
                return self._json(200, sim.relay_rtmps.refusals.pending())
            if self.path == "/control/rtmp/live":
                return self._json(200, sim.set_live(body))
            if self.path == "/control/rtmp/drop":
                body = body if isinstance(body, dict) else {}
                if body.get("mode") not in (None, "play", "publish"):
                    return self._json(400, {"error": "mode is play or publish"})
                dropped = sim.relay_rtmps.drop(body.get("psn"), body.get("mode"))
                if not dropped:
                    return self._json(409, {"error": "no such connection"})
                return self._json(200, {"dropped": dropped})
            if self.path == "/control/rtmp/unpublish":
                psn = body.get("psn") if isinstance(body, dict) else None
                sent = sim.relay_rtmps.unpublish(psn)
                if not sent:
                    return self._json(409, {"error": "no publishing connection"})
                return self._json(200, {"sent": sent})
        except (ValueError, TypeError, KeyError) as e:
            return self._json(400, {"error": str(e)})
        self._json(404, {"error": "unknown control path"})


class RoleServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """One listening socket. TLS handshakes run on the connection's own thread."""

    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, handler, sim, role, ssl_context=None):
        self.sim = sim
        self.role = role
        self.ssl_context = ssl_context
        super().__init__(addr, handler)

    def server_bind(self):
        socketserver.TCPServer.server_bind(self)  # skips HTTPServer's reverse name lookup
        self.server_name, self.server_port = self.server_address[:2]

    def finish_request(self, request, client_address):
        if self.ssl_context is None:
            return super().finish_request(request, client_address)
        request.settimeout(30)
        try:
            tls = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            log.info("%s: TLS handshake from %s failed: %s", self.role, client_address[0], e)
            return
        try:
            tls.settimeout(120)
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        log.debug("%s: connection from %s ended with an error", self.role, client_address[0],
                  exc_info=True)


def tls_context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    return ctx
