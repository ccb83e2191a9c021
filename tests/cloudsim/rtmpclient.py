"""A small RTMPS client for the relay tests: it sends exactly what a test tells it to."""

import os
import socket
import ssl
import struct
import time
import urllib.parse

from cloudsim import amf0
from cloudsim.rtmpchunk import ChunkReader, ChunkWriter, control

COMMAND, DATA, AUDIO, VIDEO = 20, 18, 8, 9


def app_query(email, token, psn, voice=False):
    return "email=%s&user_token=%s&psn=%s&%s" % (
        urllib.parse.quote(email, safe=""), token, psn, "mode=audio" if voice else "direction=1")


class RtmpClient:
    def __init__(self, port, ca_file, timeout=10):
        ctx = ssl.create_default_context(cafile=ca_file)
        raw = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.sock = ctx.wrap_socket(raw, server_hostname="localhost")
        self.port = port
        self.reader = ChunkReader()
        self.writer = ChunkWriter(128)
        self.inbox = []
        self.txn = 0

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- bytes ----------------------------------------------------------------------------

    def send_raw(self, data):
        self.sock.sendall(data)

    def recv_exact(self, n):
        out = b""
        while len(out) < n:
            piece = self.sock.recv(n - len(out))
            if not piece:
                raise ConnectionError("closed after %d of %d bytes" % (len(out), n))
            out += piece
        return out

    def handshake(self):
        c1 = struct.pack(">I", 0) + bytes(4) + os.urandom(1528)
        self.send_raw(b"\x03" + c1)
        s0 = self.recv_exact(1)
        s1 = self.recv_exact(1536)
        s2 = self.recv_exact(1536)
        self.send_raw(s1)
        return s0, s1, s2, c1

    def closed_by_peer(self, timeout=5):
        """True when the relay ends the connection within the time (whatever it sends first)."""
        end = time.monotonic() + timeout
        self.sock.settimeout(0.5)
        try:
            while time.monotonic() < end:
                try:
                    data = self.sock.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    return True
                self.inbox += self.reader.feed(data)
        except (ssl.SSLError, ConnectionError):
            return True
        return False

    # -- messages -------------------------------------------------------------------------

    def send(self, csid, mtype, msid, body, timestamp=0, fmt=None):
        self.send_raw(self.writer.message(csid, mtype, msid, timestamp, body, fmt))

    def set_chunk_size(self, size):
        self.send(2, 1, 0, control(1, size))
        self.writer.chunk_size = size

    def command(self, name, *args, msid=0, csid=3, txn=None):
        if txn is None:
            self.txn += 1
            txn = self.txn
        self.send(csid, COMMAND, msid, amf0.encode_all(name, float(txn), *args))
        return txn

    def next_message(self, timeout=10):
        end = time.monotonic() + timeout
        while not self.inbox:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message from the relay")
            self.sock.settimeout(left)
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("relay closed the connection")
            self.inbox += self.reader.feed(data)
        return self.inbox.pop(0)

    def wait_for(self, accept, timeout=10):
        """Reads messages until accept(msg, values) is true; returns (msg, values, seen)."""
        seen = []
        end = time.monotonic() + timeout
        while True:
            msg = self.next_message(max(0.01, end - time.monotonic()))
            values = amf0.decode_all(msg.body) if msg.type in (COMMAND, DATA) else None
            seen.append((msg, values))
            if accept(msg, values):
                return msg, values, seen

    def wait_command(self, *names, timeout=10):
        return self.wait_for(lambda m, v: m.type == COMMAND and v[0] in names, timeout)

    def wait_status(self, timeout=10):
        msg, values, _ = self.wait_command("onStatus", timeout=timeout)
        return msg, values[3]

    # -- sessions -------------------------------------------------------------------------

    def connect(self, query, chunk_size=4096):
        """Handshake, Set Chunk Size and connect; returns the reply's values."""
        self.handshake()
        if chunk_size:
            self.set_chunk_size(chunk_size)
        app = "live?" + query
        tc_url = "rtmps://localhost:%d/%s" % (self.port, app)
        self.command("connect", {"app": app, "flashVer": "WIN 11,0,0,0", "tcUrl": tc_url,
                                 "fpad": False, "capabilities": 15.0, "audioCodecs": 3191.0,
                                 "videoCodecs": 252.0, "videoFunction": 1.0})
        _, values, _ = self.wait_command("_result", "_error")
        return values

    def create_stream(self):
        txn = self.command("createStream", None)
        _, values, _ = self.wait_for(
            lambda m, v: m.type == COMMAND and v[0] == "_result" and v[1] == txn)
        return int(values[3])

    def play(self):
        sid = self.create_stream()
        self.command("play", None, "tamsorin", msid=sid, csid=8, txn=0)
        return sid

    def publish(self):
        self.command("releaseStream", None, "tamsorin")
        self.command("FCPublish", None, "tamsorin")
        sid = self.create_stream()
        self.command("publish", None, "tamsorin", "live", msid=sid, csid=8, txn=0)
        return sid
