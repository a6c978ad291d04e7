"""What h2 writes, as client and as server, and odd frames that hyperframe
builds become the events that independent peers read in the same bytes;
fed whole, one byte at a time or at random splits, the events are the same."""
import random

import h2.config
import h2.connection
import pytest
from hyperframe import frame as hf

from wendrel._wendrel import H2Codec
from h2_peer_view import our_view, peer_view

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
BIG = "v" * 40000  # needs CONTINUATION frames at the default frame size


def client_bytes():
    c = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    c.initiate_connection()
    c.send_headers(1, [(":method", "POST"), (":scheme", "https"), (":path", "/upload?x=1"),
                       (":authority", "example.com"), ("user-agent", "peer"), ("x-big", BIG),
                       ("accept", "*/*")])
    c.send_data(1, b"body bytes", pad_length=7)
    c.send_data(1, b"", end_stream=True, pad_length=0)
    c.send_headers(3, [(":method", "GET"), (":scheme", "https"), (":path", "/"),
                       (":authority", "example.com"), ("user-agent", "peer")], end_stream=True)
    c.prioritize(5, weight=32, depends_on=1, exclusive=True)
    c.ping(b"pingpong")
    c.increment_flow_control_window(1000)
    c.increment_flow_control_window(77, stream_id=1)
    c.reset_stream(3, error_code=8)
    c.close_connection(error_code=0, additional_data=b"bye", last_stream_id=3)
    data = c.data_to_send()
    assert data.startswith(PREFACE)
    return data[len(PREFACE):]


def server_bytes():
    client = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    client.initiate_connection()
    client.send_headers(1, [(":method", "GET"), (":scheme", "https"), (":path", "/"),
                            (":authority", "example.com")], end_stream=True)
    s = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
    s.initiate_connection()
    s.receive_data(client.data_to_send())
    s.send_headers(1, [(":status", "200"), ("content-type", "text/plain"), ("x-big", BIG),
                       ("set-cookie", "a=1"), ("set-cookie", "b=2")])
    s.send_data(1, b"x" * 10000, pad_length=255)
    s.send_data(1, b"y" * 16383, pad_length=0)
    s.send_headers(1, [("x-trailer", "done")], end_stream=True)
    s.ping(b"12345678")
    s.increment_flow_control_window(5)
    s.close_connection(error_code=2)
    return s.data_to_send()


def raw_frame(kind, flags, stream, payload):
    return len(payload).to_bytes(3, "big") + bytes([kind, flags]) + stream.to_bytes(4, "big") \
        + payload


def odd_frames():
    """Odd shapes built with hyperframe, plus raw heads for what it cannot
    build (reserved bits, unknown flags on known types)."""
    enc = __import__("hpack").Encoder()
    frames = []
    for pad in (0, 1, 254):
        f = hf.DataFrame(1, data=b"d" * 3, pad_length=pad, flags=["PADDED"])
        frames.append(f.serialize())
    hdr = hf.HeadersFrame(3, data=enc.encode([(":status", "204"), ("x-a", "1")]),
                          pad_length=9, depends_on=1, stream_weight=200, exclusive=True,
                          flags=["PADDED", "PRIORITY", "END_HEADERS", "END_STREAM"])
    frames.append(hdr.serialize())
    frames.append(hf.PriorityFrame(7, depends_on=0, stream_weight=0).serialize())
    # Unknown types: hyperframe reads them as extension frames (its writer
    # of those leaves the length out, so they are written here).
    frames.append(raw_frame(0xEE, 0xFF, 1, b"unknown payload"))
    frames.append(raw_frame(0x20, 0, 0, b""))
    ping = bytearray(hf.PingFrame(0, opaque_data=b"ABCDEFGH").serialize())
    ping[4] = 0xFE  # every flag but ACK
    frames.append(bytes(ping))
    wu = bytearray(hf.WindowUpdateFrame(9, window_increment=10).serialize())
    wu[5] |= 0x80  # the reserved bit of the stream
    frames.append(bytes(wu))
    data = bytearray(hf.DataFrame(5, data=b"r").serialize())
    data[5] |= 0x80
    data[4] = 0xF6  # unknown flags, neither END_STREAM nor PADDED
    frames.append(bytes(data))
    frames.append(hf.GoAwayFrame(0, last_stream_id=2**31 - 1, error_code=2**32 - 1).serialize())
    return b"".join(frames)


def feed(codec, data, sizes):
    events, at = [], 0
    for n in sizes:
        events += codec.receive(data[at:at + n])
        at += n
    assert at >= len(data)
    assert codec.buffered() == 0
    return our_view(events)


SOURCES = [("h2 client", client_bytes, "server"), ("h2 server", server_bytes, "client"),
           ("hyperframe odd frames", odd_frames, "client")]


@pytest.mark.parametrize("make, role", [s[1:] for s in SOURCES], ids=[s[0] for s in SOURCES])
def test_peer_bytes_become_the_peers_events(make, role):
    data = make()
    expected = peer_view(data)
    assert len(expected) >= 8
    whole = feed(H2Codec(role), data, [len(data)])
    assert whole == expected
    assert feed(H2Codec(role), data, [1] * len(data)) == expected
    rng = random.Random(len(data))
    for _ in range(20):
        sizes = []
        while sum(sizes) < len(data):
            sizes.append(rng.choice([1, 2, 9, 10, 100, 4000, 17000]))
        assert feed(H2Codec(role), data, sizes) == expected


def test_the_big_header_block_needed_continuation():
    data = client_bytes()
    kinds = []
    at = 0
    while at < len(data):
        f, length = hf.Frame.parse_frame_header(memoryview(data[at:at + 9]))
        kinds.append(type(f).__name__)
        at += 9 + length
    assert "ContinuationFrame" in kinds and "PriorityFrame" in kinds


def test_odd_frames_read_as_expected():
    events = our_view(H2Codec().receive(odd_frames()))
    assert events == [
        ("data", 1, False, b"ddd", 4), ("data", 1, False, b"ddd", 5),
        ("data", 1, False, b"ddd", 258),
        ("headers", 3, True, None, None, None, None, 204, [("x-a", b"1")]),
        ("priority", 7), ("ping", False, b"ABCDEFGH"), ("window_update", 9, 10),
        ("data", 5, False, b"r", 1), ("go_away", 2**31 - 1, 2**32 - 1, b""),
    ]
