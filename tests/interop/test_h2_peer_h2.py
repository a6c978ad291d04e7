"""A whole connection of our frames, fed in memory to h2's H2Connection as
the peer, in both roles: it must take every frame without a protocol error
and report the events our frames mean."""
import random

import h2.config
import h2.connection
import h2.events as ev
import pytest

from app import header_map
from wendrel._wendrel import H2Codec

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"


def peer(client_side):
    conn = h2.connection.H2Connection(
        h2.config.H2Configuration(client_side=client_side, header_encoding=None)
    )
    conn.initiate_connection()
    conn.data_to_send()
    return conn


def events_of(conn, wire, chunk):
    """Feeds `wire` in pieces of `chunk` bytes, so frames also arrive cut."""
    out = []
    for i in range(0, len(wire), chunk):
        out += conn.receive_data(wire[i : i + chunk])
    return [e for e in out if not isinstance(e, ev.SettingsAcknowledged)]


def body_frames(codec, stream_id, body, size, end_stream):
    pieces = [body[i : i + size] for i in range(0, len(body), size)]
    return b"".join(
        codec.serialize_data(stream_id, p, end_stream=end_stream and i == len(pieces) - 1)
        for i, p in enumerate(pieces)
    )


REQUEST_FIELDS = [("user-agent", "wendrel-test"), ("accept", "*/*"), ("x-many", "1"), ("x-many", "2"),
                  ("cookie", "a=b"), ("cookie", "c=d")]


@pytest.mark.parametrize("chunk", [1, 7, 1 << 20])
def test_h2_server_takes_our_client_connection(chunk):
    c = H2Codec("client")
    body = random.Random(1).randbytes(40000)
    big_value = "v" * 20000  # a header block that needs CONTINUATION frames
    wire = b"".join([
        PREFACE,
        c.serialize_settings(enable_push=False, initial_window_size=1 << 20, max_header_list_size=1 << 16),
        c.serialize_window_update(0, 1 << 20),
        c.serialize_request_headers(1, "GET", "https://example.org/a?b=c", header_map(REQUEST_FIELDS),
                                    end_stream=True),
        c.serialize_request_headers(3, "POST", "https://example.org/upload",
                                    header_map([("content-type", "application/octet-stream")])),
        body_frames(c, 3, body, 16384, end_stream=False),
        c.serialize_trailers(3, header_map([("x-checksum", "abc")])),
        c.serialize_request_headers(5, "GET", "https://example.org/big", header_map([("x-big", big_value)])),
        c.serialize_ping(b"pingpong"),
        c.serialize_window_update(5, 1000),
        c.serialize_rst_stream(5, 8),
        c.serialize_settings_ack(),
        c.serialize_go_away(3, 0, b"bye"),
    ])
    got = events_of(peer(client_side=False), wire, chunk)
    kinds = [type(e) for e in got]
    assert kinds == [
        ev.RemoteSettingsChanged, ev.WindowUpdated,
        ev.RequestReceived, ev.StreamEnded,
        ev.RequestReceived, *[ev.DataReceived] * 3, ev.TrailersReceived, ev.StreamEnded,
        ev.RequestReceived, ev.PingReceived, ev.WindowUpdated, ev.StreamReset,
        ev.ConnectionTerminated,
    ], kinds
    req1, req3, req5 = (e for e in got if isinstance(e, ev.RequestReceived))
    # h2 joins the cookie crumbs back into one field.
    assert req1.headers == [(b":method", b"GET"), (b":scheme", b"https"), (b":authority", b"example.org"),
                            (b":path", b"/a?b=c")] + [
        (n.encode(), v.encode()) for n, v in REQUEST_FIELDS if n != "cookie"] + [(b"cookie", b"a=b; c=d")]
    assert req3.stream_id == 3 and (b":method", b"POST") in req3.headers
    assert b"".join(e.data for e in got if isinstance(e, ev.DataReceived)) == body
    assert next(e for e in got if isinstance(e, ev.TrailersReceived)).headers == [(b"x-checksum", b"abc")]
    assert (b"x-big", big_value.encode()) in req5.headers
    assert next(e for e in got if isinstance(e, ev.PingReceived)).ping_data == b"pingpong"
    reset = next(e for e in got if isinstance(e, ev.StreamReset))
    assert (reset.stream_id, reset.error_code) == (5, 8)
    end = got[-1]
    assert (end.last_stream_id, end.error_code, end.additional_data) == (3, 0, b"bye")


@pytest.mark.parametrize("chunk", [1, 1 << 20])
def test_h2_client_takes_our_server_connection(chunk):
    client = peer(client_side=True)
    for sid in (1, 3, 5):
        client.send_headers(sid, [(":method", "GET"), (":scheme", "http"), (":authority", "a"),
                                  (":path", f"/{sid}")], end_stream=True)
    client.data_to_send()
    s = H2Codec("server")
    body = random.Random(2).randbytes(60000)
    wire = b"".join([
        s.serialize_settings(max_concurrent_streams=100, header_table_size=8192),
        s.serialize_settings_ack(),
        s.serialize_response_headers(1, 200, header_map([("content-type", "text/plain"),
                                                         ("content-length", str(len(body)))])),
        body_frames(s, 1, body, 16384, end_stream=False),
        s.serialize_trailers(1, header_map([("grpc-status", "0")])),
        s.serialize_response_headers(3, 204, None, end_stream=True),
        s.serialize_response_headers(5, 404, header_map([("x-big", "w" * 30000)]), end_stream=True),
        s.serialize_ping_ack(b"\0" * 8),
        s.serialize_go_away(0, 0),
    ])
    got = events_of(client, wire, chunk)
    kinds = [type(e) for e in got]
    assert kinds == [
        ev.RemoteSettingsChanged,
        ev.ResponseReceived, *[ev.DataReceived] * 4, ev.TrailersReceived, ev.StreamEnded,
        ev.ResponseReceived, ev.StreamEnded,
        ev.ResponseReceived, ev.StreamEnded,
        ev.PingAckReceived, ev.ConnectionTerminated,
    ], kinds
    r1, r3, r5 = (e for e in got if isinstance(e, ev.ResponseReceived))
    assert r1.headers == [(b":status", b"200"), (b"content-type", b"text/plain"),
                          (b"content-length", str(len(body)).encode())]
    assert b"".join(e.data for e in got if isinstance(e, ev.DataReceived)) == body
    assert r3.headers == [(b":status", b"204")]
    assert r5.headers == [(b":status", b"404"), (b"x-big", b"w" * 30000)]
