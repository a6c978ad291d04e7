"""Small builders of HTTP/2 frames and HPACK representations for the tests."""
import struct

DATA, HEADERS, PRIORITY, RST_STREAM, SETTINGS, PUSH_PROMISE, PING, GOAWAY, WINDOW_UPDATE, \
    CONTINUATION = range(10)
END_STREAM = ACK = 0x1
END_HEADERS = 0x4
PADDED = 0x8
PRIORITY_FLAG = 0x20


def frame(kind, flags=0, stream=0, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + \
        struct.pack(">I", stream) + payload


def h(text):
    return bytes.fromhex(text)


def literal(name, value):
    """A literal header field without indexing, with a literal name."""
    assert len(name) < 127 and len(value) < 127
    return b"\x00" + bytes([len(name)]) + name + bytes([len(value)]) + value


def literal_long(name, value):
    """The same with a value of any length (the 7-bit prefix integer)."""
    n = len(value)
    if n < 127:
        length = bytes([n])
    else:
        length, n = bytearray([127]), n - 127
        while n >= 128:
            length.append(0x80 | (n & 0x7F))
            n >>= 7
        length.append(n)
        length = bytes(length)
    return b"\x00" + bytes([len(name)]) + name + length + value


def setting(ident, value):
    return struct.pack(">HI", ident, value)


# A request block: :method GET, :scheme http, :path /, :authority x (the
# last added to the dynamic table).
REQUEST_BLOCK = h("82 86 84 41 01 78")
# :status 200.
STATUS_200 = h("88")
