"""RTMP chunk streams: the reader that turns received bytes into messages and the writer.

The reader is fed bytes as they arrive and hands back whole messages; it keeps each chunk
stream's last header so that the compressed header forms (1, 2, 3) can be completed, obeys Set
Chunk Size and Abort itself, and refuses what would make it hold unbounded memory.
"""

import struct

# Message types.
SET_CHUNK_SIZE, ABORT, ACK, USER_CONTROL, WINDOW_ACK_SIZE, SET_PEER_BANDWIDTH = 1, 2, 3, 4, 5, 6
AUDIO, VIDEO, DATA_AMF3, COMMAND_AMF3, DATA_AMF0, COMMAND_AMF0 = 8, 9, 15, 17, 18, 20

DEFAULT_CHUNK_SIZE = 128
MAX_CHUNK_SIZE = 1 << 20  # larger announcements are refused, not obeyed
MAX_MESSAGE = 1 << 20  # nothing we take (commands, voice, metadata) comes near this
MAX_PENDING = 4 << 20  # bytes of unfinished messages over all chunk streams
MAX_STREAMS = 64  # chunk streams with a header on record
EXTENDED = 0xFFFFFF


class ProtocolError(ValueError):
    """The peer broke the chunk protocol or a limit; the connection must end."""


class Message:
    __slots__ = ("csid", "fmt", "timestamp", "type", "msid", "body")

    def __init__(self, csid, fmt, timestamp, mtype, msid, body):
        self.csid = csid
        self.fmt = fmt  # header form of the message's first chunk
        self.timestamp = timestamp
        self.type = mtype
        self.msid = msid
        self.body = body

    def __repr__(self):
        return "Message(csid=%d fmt=%d ts=%d type=%d msid=%d len=%d)" % (
            self.csid, self.fmt, self.timestamp, self.type, self.msid, len(self.body))


class _Stream:
    """What a chunk stream's earlier headers left behind."""

    __slots__ = ("timestamp", "delta", "length", "type", "msid", "extended", "payload", "fmt")

    def __init__(self):
        self.timestamp = 0
        self.delta = 0
        self.length = 0
        self.type = 0
        self.msid = 0
        self.extended = False
        self.payload = None  # bytearray while a message is unfinished
        self.fmt = 0


class ChunkReader:
    def __init__(self, max_chunk_size=MAX_CHUNK_SIZE, max_message=MAX_MESSAGE,
                 max_pending=MAX_PENDING):
        self.chunk_size = DEFAULT_CHUNK_SIZE
        self.max_chunk_size = max_chunk_size
        self.max_message = max_message
        self.max_pending = max_pending
        self.buf = bytearray()
        self.streams = {}
        self.pending = 0
        self.received = 0  # every byte fed, for acknowledgements

    def feed(self, data):
        """Takes received bytes; returns the messages they complete, in order."""
        self.received += len(data)
        self.buf += data
        out = []
        pos = 0
        while True:
            used, msg = self._chunk(pos)
            if used == 0:
                break
            pos += used
            if msg is not None:
                self._protocol(msg)
                out.append(msg)
        del self.buf[:pos]
        return out

    def _protocol(self, msg):
        if msg.type == SET_CHUNK_SIZE:
            if len(msg.body) < 4:
                raise ProtocolError("Set Chunk Size without its 4 bytes")
            size = struct.unpack(">I", msg.body[:4])[0] & 0x7FFFFFFF
            if size < 1 or size > self.max_chunk_size:
                raise ProtocolError("chunk size %d refused" % size)
            self.chunk_size = size
        elif msg.type == ABORT and len(msg.body) >= 4:
            st = self.streams.get(struct.unpack(">I", msg.body[:4])[0])
            if st is not None and st.payload is not None:
                self.pending -= st.length
                st.payload = None

    def _chunk(self, pos):
        """(bytes used, finished message or None); (0, None) when the chunk is incomplete."""
        buf = self.buf
        avail = len(buf) - pos
        if avail < 1:
            return 0, None
        first = buf[pos]
        fmt = first >> 6
        csid = first & 0x3F
        p = pos + 1
        if csid == 0:
            if avail < 2:
                return 0, None
            csid = 64 + buf[p]
            p += 1
        elif csid == 1:
            if avail < 3:
                return 0, None
            csid = 64 + buf[p] + 256 * buf[p + 1]
            p += 2
        header = (11, 7, 3, 0)[fmt]
        if len(buf) - p < header:
            return 0, None
        st = self.streams.get(csid)
        if st is None:
            if fmt != 0:
                raise ProtocolError("chunk stream %d starts with header form %d" % (csid, fmt))
            if len(self.streams) >= MAX_STREAMS:
                raise ProtocolError("more than %d chunk streams" % MAX_STREAMS)
            st = _Stream()
        ts_field = None
        if fmt <= 2:
            ts_field = int.from_bytes(buf[p:p + 3], "big")
        if fmt <= 1:
            length = int.from_bytes(buf[p + 3:p + 6], "big")
            mtype = buf[p + 6]
        else:
            length, mtype = st.length, st.type
        msid = struct.unpack("<I", buf[p + 7:p + 11])[0] if fmt == 0 else st.msid
        p += header
        extended = (ts_field == EXTENDED) if ts_field is not None else st.extended
        if extended:
            if len(buf) - p < 4:
                return 0, None
            ext = struct.unpack(">I", buf[p:p + 4])[0]
            p += 4
            if ts_field is not None:
                ts_field = ext
        starting = st.payload is None
        if not starting and fmt != 3:
            raise ProtocolError("chunk stream %d: new header inside a message" % csid)
        if starting and length > self.max_message:
            raise ProtocolError("message of %d bytes refused" % length)
        done = 0 if starting else len(st.payload)
        piece = min(self.chunk_size, length - done)
        if len(buf) - p < piece:
            return 0, None
        if starting and self.pending + length > self.max_pending:
            raise ProtocolError("too many unfinished messages")
        # The whole chunk is here: only now does it change the stream's state.
        self.streams[csid] = st
        if starting:
            if fmt == 0:
                st.timestamp = ts_field
                st.delta = ts_field  # a form-3 message after a form-0 one repeats it
            elif fmt in (1, 2):
                st.delta = ts_field
                st.timestamp = (st.timestamp + ts_field) & 0xFFFFFFFF
            else:
                st.timestamp = (st.timestamp + st.delta) & 0xFFFFFFFF
            st.length, st.type, st.msid, st.fmt = length, mtype, msid, fmt
            st.payload = bytearray()
            self.pending += length
        if fmt != 3:
            st.extended = extended
        st.payload += buf[p:p + piece]
        p += piece
        if len(st.payload) < st.length:
            return p - pos, None
        msg = Message(csid, st.fmt, st.timestamp, st.type, st.msid, bytes(st.payload))
        self.pending -= st.length
        st.payload = None
        return p - pos, msg


def _basic_header(fmt, csid):
    if 2 <= csid <= 63:
        return bytes([(fmt << 6) | csid])
    if 64 <= csid <= 319:
        return bytes([fmt << 6, csid - 64])
    if 64 <= csid <= 65599:
        v = csid - 64
        return bytes([(fmt << 6) | 1, v & 0xFF, v >> 8])
    raise ValueError("chunk stream id %d out of range" % csid)


class ChunkWriter:
    """Splits messages into chunks; with compress, later messages use the shorter headers."""

    def __init__(self, chunk_size=DEFAULT_CHUNK_SIZE, compress=True):
        self.chunk_size = chunk_size
        self.compress = compress
        self.last = {}  # csid -> (timestamp, delta, length, type, msid, form of the last header)

    def message(self, csid, mtype, msid, timestamp, body, fmt=None):
        """The chunks of one message. fmt forces a header form (tests of the reader use it)."""
        timestamp &= 0xFFFFFFFF
        length = len(body)
        prev = self.last.get(csid)
        delta = 0 if prev is None else (timestamp - prev[0]) & 0xFFFFFFFF
        if fmt is None:
            fmt = 0
            if self.compress and prev is not None and msid == prev[4] and \
                    timestamp >= prev[0]:
                if length == prev[2] and mtype == prev[3]:
                    # Readers differ on the delta a form-3 header repeats after a form-0 one
                    # (its timestamp, or 0): only use it where both readings agree.
                    agreed = prev[5] != 0 or prev[0] == 0
                    fmt = 3 if delta == prev[1] and agreed else 2
                else:
                    fmt = 1
        field = timestamp if fmt == 0 else delta
        if fmt == 3:
            field = prev[1]
        ext = field >= EXTENDED
        out = bytearray(_basic_header(fmt, csid))
        if fmt <= 2:
            out += min(field, EXTENDED).to_bytes(3, "big")
        if fmt <= 1:
            out += length.to_bytes(3, "big") + bytes([mtype])
        if fmt == 0:
            out += struct.pack("<I", msid)
        if ext:
            out += struct.pack(">I", field)
        self.last[csid] = (timestamp, field if fmt != 3 else prev[1], length, mtype, msid,
                           fmt if fmt != 3 else prev[5])
        pos = 0
        while True:
            piece = body[pos:pos + self.chunk_size]
            out += piece
            pos += len(piece)
            if pos >= length:
                break
            out += _basic_header(3, csid)
            if ext:
                out += struct.pack(">I", field)
        return bytes(out)


def control(mtype, value, extra=None):
    """A protocol control message body: one 32-bit value (and Set Peer Bandwidth's limit)."""
    body = struct.pack(">I", value & 0xFFFFFFFF)
    if extra is not None:
        body += bytes([extra])
    return body


def user_control(event, *values):
    return struct.pack(">H", event) + b"".join(struct.pack(">I", v & 0xFFFFFFFF)
                                               for v in values)
