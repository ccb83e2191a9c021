"""AMF0, the value encoding of RTMP commands and data messages.

Strings decode with surrogateescape, so a string that is not UTF-8 (the relay's GPS samples are
raw bytes) encodes back to the same bytes; bytes values encode as they are.
"""

import struct

NUMBER, BOOLEAN, STRING, OBJECT, NULL, UNDEFINED_MARKER = 0, 1, 2, 3, 5, 6
ECMA_ARRAY, OBJECT_END, STRICT_ARRAY, LONG_STRING = 8, 9, 10, 12

MAX_DEPTH = 32


class DecodeError(ValueError):
    pass


class _Undefined:
    def __repr__(self):
        return "UNDEFINED"


UNDEFINED = _Undefined()


class EcmaArray(dict):
    """An associative array; a plain dict encodes as an object."""


def _text(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    return value.encode("utf-8", "surrogateescape")


def _key(name):
    raw = _text(name)
    if len(raw) > 0xFFFF:
        raise ValueError("object key longer than 65535 bytes")
    return struct.pack(">H", len(raw)) + raw


def _members(d):
    return b"".join(_key(k) + encode(v) for k, v in d.items()) + b"\x00\x00\x09"


def encode(value):
    if value is None:
        return bytes([NULL])
    if value is UNDEFINED:
        return bytes([UNDEFINED_MARKER])
    if isinstance(value, bool):
        return bytes([BOOLEAN, 1 if value else 0])
    if isinstance(value, (int, float)):
        return bytes([NUMBER]) + struct.pack(">d", float(value))
    if isinstance(value, (str, bytes, bytearray)):
        raw = _text(value)
        if len(raw) <= 0xFFFF:
            return bytes([STRING]) + struct.pack(">H", len(raw)) + raw
        return bytes([LONG_STRING]) + struct.pack(">I", len(raw)) + raw
    if isinstance(value, EcmaArray):
        return bytes([ECMA_ARRAY]) + struct.pack(">I", len(value)) + _members(value)
    if isinstance(value, dict):
        return bytes([OBJECT]) + _members(value)
    if isinstance(value, (list, tuple)):
        return bytes([STRICT_ARRAY]) + struct.pack(">I", len(value)) + b"".join(
            encode(v) for v in value)
    raise TypeError("no AMF0 form for %r" % type(value).__name__)


def encode_all(*values):
    return b"".join(encode(v) for v in values)


class _Reader:
    def __init__(self, data):
        self.data = bytes(data)
        self.pos = 0

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise DecodeError("AMF0 value cut short at byte %d" % self.pos)
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def string(self, size_bytes):
        fmt = ">H" if size_bytes == 2 else ">I"
        (n,) = struct.unpack(fmt, self.take(size_bytes))
        return self.take(n).decode("utf-8", "surrogateescape")

    def members(self, into, depth):
        while True:
            key = self.string(2)
            if key == "" and self.data[self.pos:self.pos + 1] == bytes([OBJECT_END]):
                self.pos += 1
                return into
            into[key] = self.value(depth + 1)

    def value(self, depth=0):
        if depth > MAX_DEPTH:
            raise DecodeError("AMF0 values nested too deeply")
        marker = self.take(1)[0]
        if marker == NUMBER:
            return struct.unpack(">d", self.take(8))[0]
        if marker == BOOLEAN:
            return self.take(1)[0] != 0
        if marker == STRING:
            return self.string(2)
        if marker == LONG_STRING:
            return self.string(4)
        if marker == OBJECT:
            return self.members({}, depth)
        if marker == NULL:
            return None
        if marker == UNDEFINED_MARKER:
            return UNDEFINED
        if marker == ECMA_ARRAY:
            self.take(4)  # the count is a hint; the end marker ends the array
            return self.members(EcmaArray(), depth)
        if marker == STRICT_ARRAY:
            (count,) = struct.unpack(">I", self.take(4))
            # Every element takes at least one byte: a count beyond the data is a lie.
            if count > len(self.data) - self.pos:
                raise DecodeError("strict array of %d elements in %d bytes" % (
                    count, len(self.data) - self.pos))
            return [self.value(depth + 1) for _ in range(count)]
        raise DecodeError("AMF0 marker %d not supported" % marker)


def decode_all(data):
    """Every value in data, in order; DecodeError for broken or unsupported input."""
    r = _Reader(data)
    values = []
    while r.pos < len(r.data):
        values.append(r.value())
    return values


def decode_one(data):
    """The first value and the bytes it took."""
    r = _Reader(data)
    return r.value(), r.pos
