"""H2Codec serializers: the control and DATA frames, byte for byte, and every
argument check with its text."""
import pytest

from wendrel._wendrel import H2Codec, H2UserError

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


MSB = "invalid stream ID -- MSB is set"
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
