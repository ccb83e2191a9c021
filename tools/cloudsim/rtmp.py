"""The relay's RTMPS side: live view (play) and two-way voice (publish) over TLS.

One thread per connection. The thread both reads the peer and paces the live media, so the TLS
object is never used by two threads at once; the control port only leaves requests (DoUnpublish)
for the connection's thread to send.
"""

import base64
import collections
import hmac
import itertools
import logging
import os
import select
import socket
import ssl
import struct
import threading
import time
import urllib.parse

from . import amf0, httpd, livemedia
from .rtmpchunk import (ACK, AUDIO, COMMAND_AMF0, COMMAND_AMF3, DATA_AMF0, SET_CHUNK_SIZE,
                        SET_PEER_BANDWIDTH, USER_CONTROL, VIDEO, WINDOW_ACK_SIZE, ChunkReader,
                        ChunkWriter, ProtocolError, control, user_control)

log = logging.getLogger("cloudsim")

CHUNK_SIZE = 4096
WINDOW = 2500000
HANDSHAKE_SIZE = 1536
STREAM_NAME = "tamsorin"
# Chunk streams of what the relay sends.
CS_CONTROL, CS_COMMAND, CS_AUDIO, CS_STATUS, CS_VIDEO = 2, 3, 4, 5, 6
# User control events.
STREAM_BEGIN, PING_REQUEST, PING_RESPONSE = 0, 6, 7

REASONS = {
    "usage_limit": "The usage limit of the account or camera is reached.",
    "server_error": "The relay can't serve the stream.",
    "rejected": "Connection rejected.",
    # Not a connect refusal: the next publish is answered as for an offline camera.
    "bad_name": "The camera is offline.",
}
RECORD_LIMIT = 2000
LEAD = 0.2  # seconds of media sent ahead of the clock


class Closed(Exception):
    """The connection is over (peer gone, refusal sent, protocol broken)."""


def query_of(text):
    """The query of an application name or tcUrl: live?email=..&psn=.. -> {email: .., ..}."""
    if not isinstance(text, str) or "?" not in text:
        return {}
    query = text.split("?", 1)[1]
    return dict(urllib.parse.parse_qsl(query, keep_blank_values=True, errors="replace"))


def command_values(msg):
    """The AMF0 values of a command or data message; AMF3 commands start with one zero byte."""
    body = msg.body[1:] if msg.type == COMMAND_AMF3 and msg.body[:1] == b"\x00" else msg.body
    return amf0.decode_all(body)


def _json_safe(value):
    if value is amf0.UNDEFINED:
        return None
    if isinstance(value, dict):
        return {str(k): _json_safe(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_json_safe(v) for v in value]
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
    return value


def tls_context(cert, key):
    ctx = httpd.tls_context(cert, key)
    # No TLS 1.3 session tickets: librtmp over GnuTLS fails its handshake on the tickets that
    # arrive after the TLS handshake, and nobody resumes a relay session anyway.
    ctx.num_tickets = 0
    return ctx


class Refusals:
    """Refusals asked for by tests: each rule answers the next `count` matching connects."""

    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []

    def add(self, rule):
        if not isinstance(rule, dict):
            raise ValueError("a refusal is a JSON object")
        unknown = set(rule) - {"reason", "count", "mode", "psn"}
        if unknown:
            raise ValueError("unknown refusal members: %s" % ", ".join(sorted(unknown)))
        if rule.get("reason") not in REASONS:
            raise ValueError("reason is one of %s" % ", ".join(sorted(REASONS)))
        if rule.get("mode") not in (None, "play", "publish"):
            raise ValueError("mode is play or publish")
        rule = dict(rule)
        rule["count"] = int(rule.get("count", 1))
        if rule["count"] < 1:
            raise ValueError("count is at least 1")
        with self.lock:
            self.rules.append(rule)

    def take(self, mode, psn, at_publish=False):
        """The reason of the first rule for a connect (or, at_publish, for a publish)."""
        with self.lock:
            for rule in self.rules:
                if rule.get("mode") not in (None, mode) or rule.get("psn") not in (None, psn):
                    continue
                if (rule["reason"] == "bad_name") != at_publish:
                    continue
                rule["count"] -= 1
                if rule["count"] <= 0:
                    self.rules.remove(rule)
                return rule["reason"]
        return None

    def pending(self):
        with self.lock:
            return [dict(r) for r in self.rules]

    def clear(self):
        with self.lock:
            self.rules.clear()


class Recorder:
    """The messages publishing connections sent, newest RECORD_LIMIT kept."""

    def __init__(self, limit=RECORD_LIMIT):
        self.lock = threading.Lock()
        self.entries = collections.deque(maxlen=limit)
        self.seq = 0

    def add(self, conn, psn, msg):
        entry = {"connection": conn, "psn": psn, "type": msg.type, "csid": msg.csid,
                 "fmt": msg.fmt, "timestamp": msg.timestamp, "msid": msg.msid,
                 "length": len(msg.body), "body": base64.b64encode(msg.body).decode("ascii")}
        if msg.type in (COMMAND_AMF0, COMMAND_AMF3, DATA_AMF0):
            try:
                entry["values"] = _json_safe(command_values(msg))
            except amf0.DecodeError:
                pass
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.entries.append(entry)

    def since(self, seq):
        with self.lock:
            return [dict(e) for e in self.entries if e["seq"] > seq]

    def clear(self):
        with self.lock:
            self.entries.clear()


class RelayServer:
    """The listening socket of the relay_rtmps role and its connections."""

    def __init__(self, sim, sock, ssl_context, media):
        self.sim = sim
        self.sock = sock
        self.ssl_context = ssl_context
        self.media = media
        self.refusals = Refusals()
        self.recorder = Recorder()
        self.lock = threading.Lock()
        self.sessions = {}
        self.ids = itertools.count(1)
        self.stopping = threading.Event()
        self.thread = None

    def start(self):
        self.sock.listen(16)
        self.sock.settimeout(0.1)
        self.thread = threading.Thread(target=self._accept, name="cloudsim-relay_rtmps",
                                       daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping.set()
        if self.thread is not None:
            self.thread.join()
        self.sock.close()
        with self.lock:
            sessions = list(self.sessions.values())
        for s in sessions:
            s.thread.join(5)

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, addr = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                if self.stopping.is_set():
                    return
                time.sleep(0.1)
                continue
            session = Session(self, conn, addr, next(self.ids))
            session.thread = threading.Thread(target=session.run, daemon=True,
                                              name="cloudsim-rtmp-%d" % session.id)
            with self.lock:
                self.sessions[session.id] = session
            session.thread.start()

    def ended(self, session):
        with self.lock:
            self.sessions.pop(session.id, None)

    def describe(self):
        with self.lock:
            return [s.describe() for s in self.sessions.values()]

    def drop(self, psn=None, mode=None):
        """Cuts connections (of one camera, of one kind) off without a word, as a lost network
        would: how many."""
        with self.lock:
            targets = [s for s in self.sessions.values()
                       if psn in (None, s.psn) and mode in (None, s.mode)]
        for s in targets:
            try:
                # A duplicate of the descriptor: the TLS socket stays with its own thread.
                fd = (s.sock or s.raw).fileno()
                with socket.fromfd(fd, socket.AF_INET, socket.SOCK_STREAM) as dup:
                    dup.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        return len(targets)

    def unpublish(self, psn=None):
        """Asks the publishing connections (of one camera) to send DoUnpublish; how many."""
        with self.lock:
            targets = [s for s in self.sessions.values()
                       if s.publishing is not None and psn in (None, s.psn)]
        for s in targets:
            s.unpublish_wanted.set()
        return len(targets)


class Session:
    """One connection. Its fields belong to its own thread; other threads only read them
    (describe) or set unpublish_wanted."""

    def __init__(self, server, conn, addr, sid):
        self.server = server
        self.sim = server.sim
        self.raw = conn
        self.addr = addr
        self.id = sid
        self.sock = None
        self.thread = None
        self.inbuf = bytearray()
        self.reader = ChunkReader()
        self.writer = ChunkWriter()  # 128 until our Set Chunk Size has gone out
        self.query = {}
        self.psn = None
        self.mode = None  # "play" or "publish" once connect named it
        self.connected = False
        self.next_stream = 1
        self.streams = set()
        self.publishing = None  # message stream id of the published stream
        self.playing = None
        self.backlog = []  # messages before the connection's kind is known
        self.recording = False
        self.unpublish_wanted = threading.Event()
        self.own = False  # the account owns the camera (only owners publish)
        self.peer_window = 0
        self.acked = 0
        self.feed = None
        self.feed_item = None
        self.play_start = 0.0
        self.next_check = 0.0

    def describe(self):
        return {"connection": self.id, "psn": self.psn, "mode": self.mode,
                "playing": self.playing is not None, "publishing": self.publishing is not None}

    # -- connection -----------------------------------------------------------------------

    def run(self):
        try:
            self.raw.settimeout(30)
            self.sock = self.server.ssl_context.wrap_socket(self.raw, server_side=True)
            self._handshake()
            self._send(CS_CONTROL, SET_CHUNK_SIZE, 0, control(SET_CHUNK_SIZE, CHUNK_SIZE))
            self.writer.chunk_size = CHUNK_SIZE
            self._loop()
        except Closed as e:
            if str(e):
                log.info("relay_rtmps #%d: %s", self.id, e)
        except ProtocolError as e:
            log.info("relay_rtmps #%d: closed, %s", self.id, e)
        except (ssl.SSLError, OSError) as e:
            log.info("relay_rtmps #%d: connection ended: %s", self.id, e)
        except Exception:  # a fault of ours ends this connection only
            log.exception("relay_rtmps #%d failed", self.id)
        finally:
            self.server.ended(self)
            try:
                (self.sock or self.raw).close()
            except OSError:
                pass

    def _recv_exact(self, n):
        while len(self.inbuf) < n:
            data = self.sock.recv(65536)
            if not data:
                raise Closed("peer closed during the handshake")
            self.inbuf += data
        piece = bytes(self.inbuf[:n])
        del self.inbuf[:n]
        return piece

    def _handshake(self):
        c0 = self._recv_exact(1)
        if c0[0] != 3:
            raise Closed("handshake version %d refused" % c0[0])
        c1 = self._recv_exact(HANDSHAKE_SIZE)
        # S1 with a zero version field: clients then skip the digest check.
        s1 = struct.pack(">I", int(time.monotonic() * 1000) & 0xFFFFFFFF) + bytes(4) + \
            os.urandom(HANDSHAKE_SIZE - 8)
        self.sock.sendall(b"\x03" + s1 + c1)
        self._recv_exact(HANDSHAKE_SIZE)  # C2: the echo of S1, not checked
        self.reader.received = 0

    def _loop(self):
        deadline = time.monotonic() + 30
        if self.inbuf:
            self._received(bytes(self.inbuf))
            self.inbuf.clear()
        while not self.server.stopping.is_set():
            now = time.monotonic()
            if not self.connected and now > deadline:
                raise Closed("no connect command within 30 s")
            wait = 0.1
            if self.feed_item is not None:
                due = self.play_start + self.feed_item[0] / 1000.0 - LEAD
                wait = min(wait, max(0.0, due - now))
            if self.sock.pending() or select.select([self.sock], [], [], wait)[0]:
                data = self.sock.recv(65536)
                if not data:
                    raise Closed("")
                self._received(data)
            if self.unpublish_wanted.is_set():
                self.unpublish_wanted.clear()
                self._do_unpublish()
            self._pump()

    def _received(self, data):
        for msg in self.reader.feed(data):
            self._message(msg)
        if self.peer_window and self.reader.received - self.acked >= self.peer_window:
            self.acked = self.reader.received
            self._send(CS_CONTROL, ACK, 0, control(ACK, self.acked))

    def _send(self, csid, mtype, msid, body, timestamp=0):
        self.sock.sendall(self.writer.message(csid, mtype, msid, timestamp, body))

    def _status(self, msid, level, code, description):
        info = {"level": level, "code": code, "description": description}
        self._send(CS_STATUS, COMMAND_AMF0, msid, amf0.encode_all("onStatus", 0, None, info))

    # -- messages -------------------------------------------------------------------------

    def _message(self, msg):
        if self.recording:
            self.server.recorder.add(self.id, self.psn, msg)
        elif self.mode is None and len(self.backlog) < 64:
            self.backlog.append(msg)
        if msg.type == WINDOW_ACK_SIZE and len(msg.body) >= 4:
            self.peer_window = struct.unpack(">I", msg.body[:4])[0]
        elif msg.type == USER_CONTROL and len(msg.body) >= 6:
            event = struct.unpack(">H", msg.body[:2])[0]
            if event == PING_REQUEST:
                stamp = struct.unpack(">I", msg.body[2:6])[0]
                self._send(CS_CONTROL, USER_CONTROL, 0, user_control(PING_RESPONSE, stamp))
        elif msg.type in (COMMAND_AMF0, COMMAND_AMF3):
            try:
                values = command_values(msg)
            except amf0.DecodeError as e:
                raise Closed("broken command: %s" % e) from None
            if not values or not isinstance(values[0], str):
                raise Closed("command without a name")
            self._command(msg, values)

    def _start_recording(self):
        self.recording = True
        for m in self.backlog:
            self.server.recorder.add(self.id, self.psn, m)
        self.backlog = []

    def _command(self, msg, values):
        name = values[0]
        txn = values[1] if len(values) > 1 and isinstance(values[1], float) else 0
        args = values[3:]
        if name == "connect":
            obj = values[2] if len(values) > 2 and isinstance(values[2], dict) else {}
            self._connect(txn, obj)
            return
        if not self.connected:
            raise Closed("%s before connect" % name)
        if name == "createStream":
            sid = self.next_stream
            self.next_stream += 1
            self.streams.add(sid)
            self._result(txn, None, float(sid))
        elif name in ("releaseStream", "FCPublish", "FCUnpublish"):
            if txn:
                self._result(txn, None, amf0.UNDEFINED)
        elif name == "publish":
            self._publish(msg.msid)
        elif name == "play":
            self._play(msg.msid)
        elif name in ("deleteStream", "closeStream"):
            sid = int(args[0]) if args and isinstance(args[0], float) else msg.msid
            self._stream_closed(sid if name == "deleteStream" else msg.msid)
        else:
            log.info("relay_rtmps #%d: %s ignored", self.id, name)

    def _result(self, txn, *values):
        self._send(CS_COMMAND, COMMAND_AMF0, 0, amf0.encode_all("_result", txn, *values))

    def _connect(self, txn, obj):
        if self.connected:
            raise Closed("second connect")
        self.query = query_of(obj.get("app")) or query_of(obj.get("tcUrl"))
        self.psn = self.query.get("psn")
        self.mode = "publish" if self.query.get("mode") == "audio" else "play"
        if self.mode == "publish":
            self._start_recording()
        else:
            self.backlog = []
        reason = self._authorise()
        if reason is not None:
            info = {"level": "error", "code": "NetConnection.Connect.Rejected",
                    "description": REASONS[reason]}
            if reason != "rejected":
                info["reason"] = reason
            self._send(CS_COMMAND, COMMAND_AMF0, 0, amf0.encode_all("_error", txn, None, info))
            raise Closed("connect of %s refused: %s" % (self.psn, reason))
        self._send(CS_CONTROL, WINDOW_ACK_SIZE, 0, control(WINDOW_ACK_SIZE, WINDOW))
        self._send(CS_CONTROL, SET_PEER_BANDWIDTH, 0, control(SET_PEER_BANDWIDTH, WINDOW, 2))
        self.connected = True
        self._result(txn, {"fmsVer": "FMS/3,5,7,7009", "capabilities": 31.0, "mode": 1.0},
                     {"level": "status", "code": "NetConnection.Connect.Success",
                      "description": "Connection succeeded.", "objectEncoding": 0.0})
        log.info("relay_rtmps #%d: %s connected for %s", self.id, self.psn, self.mode)

    def _authorise(self):
        """None, or the refusal: a test's scripted one first, then the session rules."""
        scripted = self.server.refusals.take(self.mode, self.psn)
        if scripted:
            return scripted
        service = self.sim.service
        with service.lock:
            acc = self.sim.state.account(self.query.get("email"))
            token = self.query.get("user_token", "")
            if acc is None or acc.session is None or not token or \
                    not hmac.compare_digest(acc.session["token"], token):
                return "rejected"
            cam = self.sim.state.cameras.get(self.psn or "")
            if cam is None or not cam.owner:
                return "rejected"
            own = cam.owner.lower() == acc.email.lower()
            if not own and (self.mode == "publish" or not cam.share_video):
                return "rejected"
            self.own = own
        # The first play may wait here for the sources to be made.
        if self.mode == "play" and self.server.media.get() is None:
            return "server_error"
        return None

    def _camera(self):
        return self.sim.state.cameras.get(self.psn)

    def _publish(self, msid):
        if not self.recording:
            self._start_recording()
        with self.sim.service.lock:
            cam = self._camera()
            online = cam is not None and cam.active
        if not online or self.server.refusals.take("publish", self.psn, at_publish=True):
            self._status(msid, "error", "NetStream.Publish.BadName", "The camera is offline.")
            raise Closed("publish to offline camera %s" % self.psn)
        if not self.own:
            self._status(msid, "error", "NetStream.Publish.Denied", "Not a camera of yours.")
            raise Closed("publish to %s denied" % self.psn)
        self._send(CS_CONTROL, USER_CONTROL, 0, user_control(STREAM_BEGIN, msid))
        self._status(msid, "status", "NetStream.Publish.Start", "Publishing %s." % STREAM_NAME)
        self.publishing = msid

    def _play(self, msid):
        with self.sim.service.lock:
            cam = self._camera()
            online = cam is not None and cam.active
            direction = self.query.get("direction")
            if online and direction in ("1", "2") and (direction == "1" or cam.rear):
                cam.direction = int(direction)  # the address names the lens to start with
            settings = dict(cam.live) if online else None
        if not online:
            self._status(msid, "error", "NetStream.Play.StreamNotFound", "The camera is offline.")
            raise Closed("play of offline camera %s" % self.psn)
        # A variant's first play may wait here while ffmpeg makes it.
        sources = self.server.media.for_play(settings)
        if sources is None:
            self._status(msid, "error", "NetStream.Play.Failed", "No live media.")
            raise Closed("no live media")
        self._send(CS_CONTROL, USER_CONTROL, 0, user_control(STREAM_BEGIN, msid))
        self._status(msid, "status", "NetStream.Play.Reset", "Playing and resetting.")
        self._status(msid, "status", "NetStream.Play.Start", "Started playing.")
        self._send(CS_STATUS, DATA_AMF0, msid, amf0.encode_all("|RtmpSampleAccess", True, True))
        self.playing = msid
        start_ms = int(time.time() * 1000)
        gps = (lambda s: self._gps(start_ms, s)) if settings["gps"] else (lambda s: None)
        period = settings["size_period"] * 1000 if "front_alt" in sources else None
        self.feed = livemedia.Feed(sources, lambda ms: self._source_at(ms, period), gps)
        self.feed_item = self.feed.next()
        self.play_start = time.monotonic()

    def _source_at(self, ms, size_period_ms):
        """Which of the play's sources to show at that time of the stream: the camera's lens,
        and for a front lens that changes its size, every other period the other size."""
        with self.sim.service.lock:
            cam = self._camera()
            if cam.rear and cam.direction == 2:
                return "rear"
        if size_period_ms and (ms // size_period_ms) % 2:
            return "front_alt"
        return "front"

    def _gps(self, start_ms, second):
        with self.sim.service.lock:
            cam = self._camera()
            lat, lon = livemedia.route_point(cam.latitude, cam.longitude, cam.speed, second)
            return livemedia.gps_sample(start_ms + second * 1000, lat, lon, cam.speed,
                                        fix=cam.gps_fix, parked=cam.mode != 0)

    def _pump(self):
        if self.feed_item is None:
            return
        now = time.monotonic()
        if now >= self.next_check:
            self.next_check = now + 1
            with self.sim.service.lock:
                online = self._camera().active
            if not online:
                self._status(self.playing, "status", "NetStream.Play.UnpublishNotify",
                             "The camera went offline.")
                raise Closed("camera %s went offline" % self.psn)
        while self.feed_item is not None and \
                self.play_start + self.feed_item[0] / 1000.0 - LEAD <= now:
            ts, ttype, body = self.feed_item
            csid = {AUDIO: CS_AUDIO, VIDEO: CS_VIDEO}.get(ttype, CS_STATUS)
            self._send(csid, ttype, self.playing, body, ts)
            self.feed_item = self.feed.next()

    def _stream_closed(self, sid):
        if sid == self.playing:
            self.playing = None
            self.feed = self.feed_item = None
        if sid == self.publishing:
            self.publishing = None
        self.streams.discard(sid)

    def _do_unpublish(self):
        if self.publishing is None:
            return
        self._send(CS_COMMAND, COMMAND_AMF0, self.publishing,
                   amf0.encode_all("DoUnpublish", 0, None, STREAM_NAME))
        log.info("relay_rtmps #%d: DoUnpublish sent", self.id)
