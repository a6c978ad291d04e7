"""H2Codec serializers: the control and DATA frames and the header blocks,
byte for byte, and every argument check with its text."""
import threading

import hpack
import pytest

from wendrel._wendrel import H2Codec, H2UserError, HeaderMap

PING = bytes(range(1, 9))


def frames(*hex_parts):
    return bytes.fromhex("".join(hex_parts))


FRAMES = [
    ("serialize_settings", (), {}, "000000 04 00 00000000"),
    (
        "serialize_settings",
        (),
        {"initial_window_size": 65535, "enable_push": False},
        "00000c 04 00 00000000 0002 00000000 0004 0000ffff",
    ),
    (
        "serialize_settings",
        (),
        {
            "max_header_list_size": 0xFFFFFFFF,
            "max_frame_size": 16777215,
            "initial_window_size": 2147483647,
            "max_concurrent_streams": 0,
            "enable_push": True,
            "header_table_size": 0,
        },
        "000024 04 00 00000000 0001 00000000 0002 00000001 0003 00000000"
        " 0004 7fffffff 0005 00ffffff 0006 ffffffff",
    ),
    (
        "serialize_settings",
        (),
        {"max_frame_size": 16384, "header_table_size": None},
        "000006 04 00 00000000 0005 00004000",
    ),
    ("serialize_settings_ack", (), {}, "000000 04 01 00000000"),
    ("serialize_data", (1, b"hi"), {"end_stream": True}, "000002 00 01 00000001 6869"),
    ("serialize_data", (1, b"hi"), {"end_stream": False}, "000002 00 00 00000001 6869"),
    ("serialize_data", (0x7FFFFFFF, b""), {}, "000000 00 00 7fffffff"),
    ("serialize_window_update", (0, 65535), {}, "000004 08 00 00000000 0000ffff"),
    ("serialize_window_update", (3, 0), {}, "000004 08 00 00000003 00000000"),
    ("serialize_window_update", (1, 0x80000000), {}, "000004 08 00 00000001 80000000"),
    ("serialize_ping", (PING,), {}, "000008 06 00 00000000 0102030405060708"),
    ("serialize_ping_ack", (PING,), {}, "000008 06 01 00000000 0102030405060708"),
    ("serialize_go_away", (5, 0), {}, "000008 07 00 00000000 00000005 00000000"),
    ("serialize_go_away", (5, 0, None), {}, "000008 07 00 00000000 00000005 00000000"),
    (
        "serialize_go_away",
        (0x7FFFFFFF, 0xFFFFFFFF),
        {"debug_data": b"abc"},
        "00000b 07 00 00000000 7fffffff ffffffff 616263",
    ),
    ("serialize_rst_stream", (3, 8), {}, "000004 03 00 00000003 00000008"),
    ("serialize_rst_stream", (0, 0xFFFFFFFF), {}, "000004 03 00 00000000 ffffffff"),
]


@pytest.mark.parametrize("method,args,kwargs,wire", FRAMES)
def test_frames_byte_for_byte(method, args, kwargs, wire):
    out = getattr(H2Codec(), method)(*args, **kwargs)
    assert type(out) is bytes
    assert out == frames(wire)


class BytesSub(bytes):
    pass


@pytest.mark.parametrize("payload", [b"x" * 16384, BytesSub(b"abc")])
def test_data_payload_copied_after_the_head(payload):
    out = H2Codec().serialize_data(7, payload)
    assert out[:9] == len(payload).to_bytes(3, "big") + b"\x00\x00" + (7).to_bytes(4, "big")
    assert out[9:] == payload


def test_data_bounded_by_the_peers_frame_size():
    c = H2Codec()
    with pytest.raises(H2UserError) as e:
        c.serialize_data(1, b"x" * 16385)
    assert e.value.args == ("payload_too_big", "DATA payload 16385 exceeds SETTINGS_MAX_FRAME_SIZE 16384")
    c.set_send_max_frame_size(16385)
    assert len(c.serialize_data(1, b"x" * 16385)) == 16394
    c.set_send_max_frame_size(100)
    with pytest.raises(H2UserError) as e:
        c.serialize_data(1, b"x" * 101)
    assert e.value.args[1] == "DATA payload 101 exceeds SETTINGS_MAX_FRAME_SIZE 100"
    assert c.serialize_data(1, b"x" * 100)[:3] == b"\x00\x00\x64"


# The peer's frame size is kept as given; frames are cut at what it allows,
# and never past what a frame head can announce.
@pytest.mark.parametrize("size, limit", [
    (0, 0), (1, 1), (16777215, 16777215), (16777216, 16777215), (2**32 - 1, 16777215),
])
def test_data_limit_for_every_frame_size(size, limit):
    c = H2Codec()
    c.set_send_max_frame_size(size)
    assert len(c.serialize_data(1, b"x" * limit)) == 9 + limit
    with pytest.raises(H2UserError) as e:
        c.serialize_data(1, b"x" * (limit + 1))
    assert e.value.args[1] == f"DATA payload {limit + 1} exceeds SETTINGS_MAX_FRAME_SIZE {limit}"


MSB = "invalid stream ID -- MSB is set"
ZERO = "invalid stream ID -- 0 is the connection, not a stream"
NOT_BYTES = "'bytearray' object is not an instance of 'bytes'"
OUT_OF_RANGE = "out of range integral type conversion attempted"

# (method, args, kwargs, exception, message, note or None)
ERRORS = [
    ("serialize_settings", (), {"max_frame_size": 16383}, ValueError,
     "max_frame_size must be in [16384, 16777215], got 16383", None),
    ("serialize_settings", (), {"max_frame_size": 16777216}, ValueError,
     "max_frame_size must be in [16384, 16777215], got 16777216", None),
    ("serialize_settings", (), {"initial_window_size": 2147483648}, ValueError,
     "initial_window_size must be <= 2147483647, got 2147483648", None),
    ("serialize_settings", (), {"initial_window_size": 2147483648, "max_frame_size": 1}, ValueError,
     "max_frame_size must be in [16384, 16777215], got 1", None),
    ("serialize_settings", (), {"header_table_size": -1}, OverflowError, OUT_OF_RANGE,
     "while processing 'header_table_size'"),
    ("serialize_settings", (), {"max_header_list_size": 2**32}, OverflowError, OUT_OF_RANGE,
     "while processing 'max_header_list_size'"),
    ("serialize_settings", (), {"enable_push": 1}, TypeError,
     "'int' object is not an instance of 'bool'", "while processing 'enable_push'"),
    ("serialize_settings", (), {"max_concurrent_streams": "1", "enable_push": 1}, TypeError,
     "'int' object is not an instance of 'bool'", "while processing 'enable_push'"),
    ("serialize_settings", (4096,), {}, TypeError,
     "H2Codec.serialize_settings() takes 0 positional arguments but 1 was given", None),
    ("serialize_settings", (), {"max_header_list": 1}, TypeError,
     "H2Codec.serialize_settings() got an unexpected keyword argument 'max_header_list'", None),
    ("serialize_settings_ack", (1,), {}, TypeError,
     "H2Codec.serialize_settings_ack() takes 0 positional arguments but 1 was given", None),
    ("serialize_data", (2**31, b""), {}, ValueError, MSB, "while processing 'stream_id'"),
    ("serialize_data", (0, b"x"), {}, ValueError, ZERO, "while processing 'stream_id'"),
    ("serialize_data", (0, b"", True), {}, ValueError, ZERO, "while processing 'stream_id'"),
    ("serialize_data", (2**32, b""), {}, OverflowError, OUT_OF_RANGE, "while processing 'stream_id'"),
    ("serialize_data", (-1, b""), {}, OverflowError, OUT_OF_RANGE, "while processing 'stream_id'"),
    ("serialize_data", (1.0, b""), {}, TypeError,
     "'float' object cannot be interpreted as an integer", "while processing 'stream_id'"),
    ("serialize_data", (2**31, bytearray()), {}, TypeError, NOT_BYTES, "while processing 'data'"),
    ("serialize_data", (2**31, b"", 1), {}, TypeError,
     "'int' object is not an instance of 'bool'", "while processing 'end_stream'"),
    ("serialize_data", (1,), {}, TypeError,
     "H2Codec.serialize_data() missing 1 required positional argument: 'data'", None),
    ("serialize_data", (1, b""), {"stream_id": 1}, TypeError,
     "H2Codec.serialize_data() got multiple values for argument 'stream_id'", None),
    ("serialize_window_update", (2**31, 1), {}, ValueError, MSB,
     "while processing 'stream_id'"),
    ("serialize_window_update", (2**31, 2**32), {}, OverflowError, OUT_OF_RANGE,
     "while processing 'increment'"),
    ("serialize_ping", (b"1234567",), {}, ValueError, "ping payload must be exactly 8 bytes", None),
    ("serialize_ping", (b"123456789",), {}, ValueError, "ping payload must be exactly 8 bytes", None),
    ("serialize_ping", (bytearray(8),), {}, TypeError, NOT_BYTES, "while processing 'payload'"),
    ("serialize_ping_ack", (b"",), {}, ValueError, "ping payload must be exactly 8 bytes", None),
    ("serialize_ping_ack", (None,), {}, TypeError, "'None' is not an instance of 'bytes'",
     "while processing 'payload'"),
    ("serialize_go_away", (2**31, 0), {}, ValueError, MSB, "while processing 'last_stream_id'"),
    ("serialize_go_away", (2**31, 2**32), {}, OverflowError, OUT_OF_RANGE,
     "while processing 'error_code'"),
    ("serialize_go_away", (2**31, 0, "x"), {}, TypeError, "'str' object is not an instance of 'bytes'",
     "while processing 'debug_data'"),
    ("serialize_rst_stream", (2**31, 8), {}, ValueError, MSB, "while processing 'stream_id'"),
    ("serialize_rst_stream", (1, -1), {}, OverflowError, OUT_OF_RANGE,
     "while processing 'error_code'"),
]


@pytest.mark.parametrize("method,args,kwargs,exc,message,note", ERRORS)
def test_argument_checks(method, args, kwargs, exc, message, note):
    c = H2Codec()
    with pytest.raises(exc) as e:
        getattr(c, method)(*args, **kwargs)
    assert type(e.value) is exc
    assert str(e.value) == message
    assert getattr(e.value, "__notes__", None) == ([note] if note else None)
    # A refused call leaves the codec usable.
    assert c.serialize_data(1, b"ok") == frames("000002 00 00 00000001 6f6b")


def test_go_away_debug_data_not_bounded_by_frame_size():
    out = H2Codec().serialize_go_away(1, 2, b"d" * 20000)
    assert out[:3] == (20008).to_bytes(3, "big") and out[17:] == b"d" * 20000


@pytest.mark.parametrize(
    "method,doc",
    [
        ("serialize_ping", "for keep-alive"),
        ("serialize_go_away", "connection-shutdown frame on stream 0"),
        ("serialize_rst_stream", "ends one stream abruptly"),
    ],
)
def test_docs_say_what_the_frame_is_for(method, doc):
    assert doc in getattr(H2Codec, method).__doc__


# --- header blocks ------------------------------------------------------------------------

def split_frames(wire):
    """(type, flags, stream, payload) of each frame in `wire`, which must hold
    whole frames only."""
    out = []
    while wire:
        n = int.from_bytes(wire[:3], "big")
        assert len(wire) >= 9 + n
        out.append((wire[3], wire[4], int.from_bytes(wire[5:9], "big"), wire[9 : 9 + n]))
        wire = wire[9 + n :]
    return out


def block_of(wire):
    """The header block of one HEADERS frame and its CONTINUATION frames."""
    return b"".join(f[3] for f in split_frames(wire))


HEADER_FRAMES = [
    ("serialize_response_headers", (1, 200), {}, "000001 01 04 00000001 88"),
    ("serialize_response_headers", (1, 200), {"end_stream": True}, "000001 01 05 00000001 88"),
    ("serialize_trailers", (3, HeaderMap()), {}, "000000 01 05 00000003"),
    ("serialize_request_headers", (1, "GET", "/"), {}, "000002 01 04 00000001 8284"),
    ("serialize_request_headers", (1, "GET", "/", None, False), {}, "000002 01 04 00000001 8284"),
    ("serialize_request_headers", (5, "OPTIONS", "*"), {},
     "00000c 01 04 00000005 4287d5af7e4d5a777f0481f9"),
    ("serialize_request_headers", (1, "get", "/"), {}, "000005 01 04 00000001 4282 98a984"),
]


@pytest.mark.parametrize("method,args,kwargs,wire", HEADER_FRAMES)
def test_header_frames_byte_for_byte(method, args, kwargs, wire):
    assert getattr(H2Codec(), method)(*args, **kwargs) == frames(wire)


@pytest.mark.parametrize("end_stream,first_flags", [(False, 0x00), (True, 0x01)])
def test_header_block_cut_by_the_peers_frame_size(end_stream, first_flags):
    c = H2Codec()
    c.set_send_max_frame_size(2)
    out = c.serialize_request_headers(1, "GET", "http://a/", end_stream=end_stream)
    assert out == frames(
        f"000002 01 {first_flags:02x} 00000001 8286",
        "000002 09 00 00000001 4181",
        "000002 09 04 00000001 1f84",
    )


def decoded(wire, decoder=None):
    return (decoder or hpack.Decoder()).decode(block_of(wire), raw=True)


@pytest.mark.parametrize(
    "method,url,expected",
    [
        ("OPTIONS", "example.org:8443", [(b":method", b"OPTIONS"), (b":authority", b"example.org:8443"), (b":path", b"*")]),
        ("GET", "example.org:8443", [(b":method", b"GET"), (b":authority", b"example.org:8443"), (b":path", b"/")]),
        ("CONNECT", "example.org:443", [(b":method", b"CONNECT"), (b":authority", b"example.org:443")]),
        ("CONNECT", "https://proxy:8443/x?y", [(b":method", b"CONNECT"), (b":authority", b"proxy:8443")]),
        ("POST", "https://u:pw@h/a?b#c", [(b":method", b"POST"), (b":scheme", b"https"), (b":authority", b"h"), (b":path", b"/a?b")]),
        ("GET", "http://h?q", [(b":method", b"GET"), (b":scheme", b"http"), (b":authority", b"h"), (b":path", b"/?q")]),
        ("M-SEARCH", "/", [(b":method", b"M-SEARCH"), (b":path", b"/")]),
    ],
)
def test_request_pseudo_header_fields(method, url, expected):
    assert decoded(H2Codec().serialize_request_headers(1, method, url)) == expected


def test_fields_follow_the_pseudo_header_fields_in_map_order():
    m = HeaderMap()
    m.add("x-b", "1")
    m.add("accept", "a")
    m.add("x-b", "2")
    wire = H2Codec().serialize_response_headers(1, 404, m)
    assert decoded(wire) == [(b":status", b"404"), (b"x-b", b"1"), (b"x-b", b"2"), (b"accept", b"a")]
    assert list(m.items()) == [("x-b", b"1"), ("x-b", b"2"), ("accept", b"a")]


def test_block_of_exactly_one_frame_and_beyond():
    def wire(n):
        m = HeaderMap()
        m.add("cookie", "a" * n)  # never indexed; 5 bits a letter in Huffman code
        return H2Codec().serialize_response_headers(1, 200, m)

    # Around 26200 letters the block passes 16384 octets, one octet at a time.
    lengths = {n: len(wire(n)) - 9 for n in range(26150, 26260)}
    exact = [n for n, length in lengths.items() if length == 16384]
    assert exact
    assert [(t, f, len(p)) for t, f, _, p in split_frames(wire(exact[0]))] == [(1, 4, 16384)]
    over = max(lengths)
    assert lengths[over] > 16384
    cut = split_frames(wire(over))
    assert [(t, f, s) for t, f, s, _ in cut] == [(1, 0, 1), (9, 4, 1)]
    assert len(cut[0][3]) == 16384
    assert decoded(wire(over)) == [(b":status", b"200"), (b"cookie", b"a" * over)]


BAD_METHOD = "invalid method: invalid HTTP method"
BAD_STATUS = "invalid status: invalid status code"

HEADER_ERRORS = [
    ("serialize_request_headers", (1, "", "/"), ValueError, BAD_METHOD, None),
    ("serialize_request_headers", (1, "GE T", "/"), ValueError, BAD_METHOD, None),
    ("serialize_request_headers", (1, "GET", ""), ValueError, "invalid url: empty string", None),
    ("serialize_request_headers", (1, "GET", "/a b"), ValueError, "invalid url: invalid uri character", None),
    ("serialize_request_headers", (1, "GET", "http://"), ValueError, "invalid url: authority missing", None),
    ("serialize_request_headers", (1, "GET", "/" * 65535), ValueError, "invalid url: uri too long", None),
    ("serialize_request_headers", (1, "", ""), ValueError, BAD_METHOD, None),
    ("serialize_request_headers", (0x80000001, "", "/"), ValueError, BAD_METHOD, None),
    ("serialize_request_headers", (0x80000001, "GET", ""), ValueError, "invalid url: empty string", None),
    ("serialize_request_headers", (0x80000001, "GET", "/"), ValueError, MSB, "while processing 'stream_id'"),
    ("serialize_request_headers", (2**32, "", ""), OverflowError, OUT_OF_RANGE, "while processing 'stream_id'"),
    ("serialize_request_headers", (1, b"GET", "/"), TypeError, "'bytes' object is not an instance of 'str'", "while processing 'method'"),
    ("serialize_request_headers", (1, "", None), TypeError, "'None' is not an instance of 'str'", "while processing 'url'"),
    ("serialize_request_headers", (1, "", "", {}), TypeError, "'dict' object is not an instance of 'HeaderMap'", "while processing 'headers'"),
    ("serialize_request_headers", (1, "", "", None, 0), TypeError, "'int' object is not an instance of 'bool'", "while processing 'end_stream'"),
    ("serialize_request_headers", (1, "GET"), TypeError,
     "H2Codec.serialize_request_headers() missing 1 required positional argument: 'url'", None),
    ("serialize_response_headers", (1, 99), ValueError, BAD_STATUS, None),
    ("serialize_response_headers", (1, 1000), ValueError, BAD_STATUS, None),
    ("serialize_response_headers", (0x80000000, 1000), ValueError, BAD_STATUS, None),
    ("serialize_response_headers", (0x80000000, 200), ValueError, MSB, "while processing 'stream_id'"),
    ("serialize_response_headers", (1, 70000), OverflowError, OUT_OF_RANGE, "while processing 'status'"),
    ("serialize_response_headers", (1, "200"), TypeError, "'str' object cannot be interpreted as an integer", "while processing 'status'"),
    ("serialize_response_headers", (1, 99, [("a", "b")]), TypeError, "'list' object is not an instance of 'HeaderMap'", "while processing 'headers'"),
    ("serialize_trailers", (3, None), TypeError, "'None' is not an instance of 'HeaderMap'", "while processing 'trailers'"),
    ("serialize_trailers", (0x80000000, HeaderMap()), ValueError, MSB, "while processing 'stream_id'"),
    ("serialize_trailers", (-1, HeaderMap()), OverflowError, OUT_OF_RANGE, "while processing 'stream_id'"),
    # Stream 0 is the connection: no HEADERS frame goes there.
    ("serialize_request_headers", (0, "GET", "/"), ValueError, ZERO, "while processing 'stream_id'"),
    ("serialize_request_headers", (0, "", "/"), ValueError, BAD_METHOD, None),
    ("serialize_response_headers", (0, 200), ValueError, ZERO, "while processing 'stream_id'"),
    ("serialize_response_headers", (0, 99), ValueError, BAD_STATUS, None),
    ("serialize_trailers", (0, HeaderMap()), ValueError, ZERO, "while processing 'stream_id'"),
]


def hm(*pairs):
    m = HeaderMap()
    for name, value in pairs:
        m.add(name, value)
    return m


def header_call(method, fields, stream_id=1):
    """A call of one header serializer with `fields` as its map."""
    if method == "serialize_request_headers":
        return lambda c: c.serialize_request_headers(stream_id, "GET", "/", hm(*fields))
    if method == "serialize_response_headers":
        return lambda c: c.serialize_response_headers(stream_id, 200, hm(*fields))
    return lambda c: c.serialize_trailers(stream_id, hm(*fields))


HEADER_SERIALIZERS = ["serialize_request_headers", "serialize_response_headers", "serialize_trailers"]
CONNECTION_SPECIFIC = "connection-specific header field not allowed in HTTP/2: "


@pytest.mark.parametrize("method", HEADER_SERIALIZERS)
@pytest.mark.parametrize("fields, name", [
    ([("connection", "close")], "connection"),
    ([("Connection", "keep-alive")], "connection"),
    ([("keep-alive", "timeout=5")], "keep-alive"),
    ([("proxy-connection", "keep-alive")], "proxy-connection"),
    ([("transfer-encoding", "chunked")], "transfer-encoding"),
    ([("upgrade", "websocket")], "upgrade"),
    ([("te", "gzip")], "te"),
    ([("te", "trailers, gzip")], "te"),
    ([("te", "Trailers")], "te"),
    ([("te", "trailers"), ("te", "gzip")], "te"),
    ([("x-a", "1"), ("upgrade", "h2c"), ("connection", "upgrade")], "upgrade"),
])
def test_connection_specific_fields_are_refused(method, fields, name):
    c = H2Codec()
    c.set_send_header_table_size(256)  # a pending size update that a failed call keeps
    with pytest.raises(ValueError) as e:
        header_call(method, fields)(c)
    assert str(e.value) == CONNECTION_SPECIFIC + name
    param = "trailers" if method == "serialize_trailers" else "headers"
    assert e.value.__notes__ == [f"while processing '{param}'"]
    # The encoder is untouched: the next block is encoded as on a fresh codec.
    fresh = H2Codec()
    fresh.set_send_header_table_size(256)
    call = header_call(method, [("x-a", "1"), ("te", "trailers")])
    assert call(c) == call(fresh)


@pytest.mark.parametrize("method", HEADER_SERIALIZERS)
def test_stream_zero_checked_before_the_fields(method):
    with pytest.raises(ValueError) as e:
        header_call(method, [("connection", "close")], stream_id=0)(H2Codec())
    assert str(e.value) == ZERO


@pytest.mark.parametrize("method,args,exc,message,note", HEADER_ERRORS)
def test_header_argument_checks_leave_the_encoder_untouched(method, args, exc, message, note):
    c = H2Codec()
    c.set_send_header_table_size(256)  # a pending size update that a failed call keeps
    with pytest.raises(exc) as e:
        getattr(c, method)(*args)
    assert type(e.value) is exc and str(e.value) == message
    assert getattr(e.value, "__notes__", None) == ([note] if note else None)
    fresh = H2Codec()
    fresh.set_send_header_table_size(256)
    m = HeaderMap()
    m.add("x-a", "1")
    wire = [[x.serialize_request_headers(1, "GET", "http://a/", m) for _ in range(2)] for x in (c, fresh)]
    assert wire[0] == wire[1]


@pytest.mark.parametrize("status", [100, 999])
def test_status_range_ends(status):
    assert decoded(H2Codec().serialize_response_headers(1, status)) == [(b":status", str(status).encode())]


def test_trailers_doc():
    assert "no pseudo-header fields and END_STREAM" in H2Codec.serialize_trailers.__doc__


@pytest.mark.parametrize(
    "sizes,prefix",
    [
        ([4096], ""),  # the table's size already: nothing to announce
        ([8192], "3fe13f"),
        ([8192, 1024], "3fe107"),
        ([8192, 1024, 2048], "3fe107 3fe10f"),  # shrink then grow: both announced
        ([8192, 1024, 2048, 512], "3fe103"),
        ([0], "20"),
    ],
)
def test_pending_table_size_update_opens_the_next_block(sizes, prefix):
    c = H2Codec()
    for size in sizes:
        c.set_send_header_table_size(size)
    assert block_of(c.serialize_response_headers(1, 200)) == bytes.fromhex(prefix.replace(" ", "") + "88")
    # Announced once: the next block carries no update.
    assert block_of(c.serialize_response_headers(3, 200)) == b"\x88"


def test_concurrent_header_blocks_are_whole():
    # With a table of size 0 every block stands alone, so each result can be
    # checked by itself whatever order the calls took the codec's lock in;
    # exactly one block carries the size update.
    c = H2Codec()
    c.set_send_header_table_size(0)
    c.set_send_max_frame_size(256)  # larger blocks go on in CONTINUATION frames
    results = [[] for _ in range(8)]

    def work(t):
        m = HeaderMap()
        m.add("x-thread", str(t))
        m.add("x-value", "v" * (t * 100))
        for i in range(100):
            results[t].append(c.serialize_request_headers(2 * i + 1, "GET", f"/t{t}/{i}", m))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(8)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    updates = 0
    for t, blocks in enumerate(results):
        assert len(blocks) == 100
        for i, wire in enumerate(blocks):
            assert [f[2] for f in split_frames(wire)] == [2 * i + 1] * len(split_frames(wire))
            block = block_of(wire)
            if block[:1] == b"\x20":
                updates += 1
                block = block[1:]
            assert hpack.Decoder().decode(block, raw=True) == [
                (b":method", b"GET"), (b":path", f"/t{t}/{i}".encode()),
                (b"x-thread", str(t).encode()), (b"x-value", b"v" * (t * 100)),
            ]
    assert updates == 1
