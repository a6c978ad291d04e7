"""Every frame we serialize parses in hyperframe (an independent HTTP/2
frame parser) to the fields we serialized."""
import random

import hpack
import pytest
from hyperframe import frame as hf

from wendrel._wendrel import H2Codec, HeaderMap


def parse(wire):
    """One whole frame: hyperframe's head and body parsers, which must use
    every byte."""
    f, length = hf.Frame.parse_frame_header(memoryview(wire[:9]))
    assert length == len(wire) - 9
    f.parse_body(memoryview(wire[9:]))
    return f


STREAMS = [1, 3, 0x7FFFFFFF, 2**30 + 1]
SETTINGS = [
    ({}, {}),
    ({"header_table_size": 0}, {hf.SettingsFrame.HEADER_TABLE_SIZE: 0}),
    (
        {
            "header_table_size": 65536,
            "enable_push": False,
            "max_concurrent_streams": 100,
            "initial_window_size": 2**31 - 1,
            "max_frame_size": 2**24 - 1,
            "max_header_list_size": 2**32 - 1,
        },
        {
            hf.SettingsFrame.HEADER_TABLE_SIZE: 65536,
            hf.SettingsFrame.ENABLE_PUSH: 0,
            hf.SettingsFrame.MAX_CONCURRENT_STREAMS: 100,
            hf.SettingsFrame.INITIAL_WINDOW_SIZE: 2**31 - 1,
            hf.SettingsFrame.MAX_FRAME_SIZE: 2**24 - 1,
            hf.SettingsFrame.MAX_HEADER_LIST_SIZE: 2**32 - 1,
        },
    ),
    ({"enable_push": True, "max_frame_size": 16384}, {2: 1, 5: 16384}),
]


@pytest.mark.parametrize("kwargs,expected", SETTINGS)
def test_settings(kwargs, expected):
    f = parse(H2Codec().serialize_settings(**kwargs))
    assert isinstance(f, hf.SettingsFrame) and f.stream_id == 0
    assert f.flags == set() and dict(f.settings) == expected


def test_settings_ack():
    f = parse(H2Codec().serialize_settings_ack())
    assert isinstance(f, hf.SettingsFrame) and f.flags == {"ACK"} and not f.settings


@pytest.mark.parametrize("stream_id", STREAMS)
@pytest.mark.parametrize("size", [0, 1, 1000, 16384])
@pytest.mark.parametrize("end_stream", [False, True])
def test_data(stream_id, size, end_stream):
    payload = random.Random(size).randbytes(size)
    f = parse(H2Codec().serialize_data(stream_id, payload, end_stream=end_stream))
    assert isinstance(f, hf.DataFrame)
    assert (f.stream_id, f.data) == (stream_id, payload)
    assert f.flags == ({"END_STREAM"} if end_stream else set())
    assert f.flow_controlled_length == size


@pytest.mark.parametrize("size", [16385, 100000, 2**24 - 1])
def test_data_up_to_the_largest_frame(size):
    c = H2Codec()
    c.set_send_max_frame_size(2**24 - 1)
    payload = random.Random(size).randbytes(size)
    f = parse(c.serialize_data(5, payload))
    assert f.data == payload


@pytest.mark.parametrize("stream_id", [0] + STREAMS)
@pytest.mark.parametrize("increment", [1, 65535, 2**31 - 1])
def test_window_update(stream_id, increment):
    f = parse(H2Codec().serialize_window_update(stream_id, increment))
    assert isinstance(f, hf.WindowUpdateFrame)
    assert (f.stream_id, f.window_increment) == (stream_id, increment)


@pytest.mark.parametrize("ack", [False, True])
@pytest.mark.parametrize("seed", range(4))
def test_ping(ack, seed):
    payload = random.Random(seed).randbytes(8)
    c = H2Codec()
    f = parse(c.serialize_ping_ack(payload) if ack else c.serialize_ping(payload))
    assert isinstance(f, hf.PingFrame) and f.stream_id == 0
    assert f.opaque_data == payload and f.flags == ({"ACK"} if ack else set())


@pytest.mark.parametrize("last_stream_id", [0] + STREAMS)
@pytest.mark.parametrize("error_code", [0, 2, 13, 2**32 - 1])
@pytest.mark.parametrize("debug_data", [None, b"", b"shutting down", bytes(range(256)) * 100])
def test_go_away(last_stream_id, error_code, debug_data):
    f = parse(H2Codec().serialize_go_away(last_stream_id, error_code, debug_data))
    assert isinstance(f, hf.GoAwayFrame) and f.stream_id == 0
    assert (f.last_stream_id, f.error_code) == (last_stream_id, error_code)
    assert f.additional_data == (debug_data or b"")


@pytest.mark.parametrize("stream_id", STREAMS)
@pytest.mark.parametrize("error_code", [0, 8, 2**32 - 1])
def test_rst_stream(stream_id, error_code):
    f = parse(H2Codec().serialize_rst_stream(stream_id, error_code))
    assert isinstance(f, hf.RstStreamFrame)
    assert (f.stream_id, f.error_code) == (stream_id, error_code)


def frames_of(wire):
    out = []
    while wire:
        n = int.from_bytes(wire[:3], "big")
        out.append(parse(wire[: 9 + n]))
        wire = wire[9 + n :]
    return out


@pytest.mark.parametrize("frame_size", [2, 100, 16384])
@pytest.mark.parametrize("end_stream", [False, True])
def test_header_frames(frame_size, end_stream):
    c = H2Codec()
    c.set_send_max_frame_size(frame_size)
    fields = HeaderMap()
    for i in range(40):
        fields.add(f"x-field-{i}", "v" * (i * 37))
    wire = c.serialize_request_headers(7, "POST", "https://example.org/a", fields, end_stream=end_stream)
    got = frames_of(wire)
    assert isinstance(got[0], hf.HeadersFrame)
    assert all(isinstance(f, hf.ContinuationFrame) for f in got[1:])
    assert all(f.stream_id == 7 for f in got)
    assert all(len(f.data) == frame_size for f in got[:-1]) and 0 < len(got[-1].data) <= frame_size
    assert ("END_STREAM" in got[0].flags) == end_stream
    assert [("END_HEADERS" in f.flags) for f in got] == [False] * (len(got) - 1) + [True]
    assert hpack.Decoder().decode(b"".join(f.data for f in got), raw=True) == [
        (b":method", b"POST"), (b":scheme", b"https"), (b":authority", b"example.org"), (b":path", b"/a"),
    ] + [(n.encode(), v) for n, v in fields.items()]
