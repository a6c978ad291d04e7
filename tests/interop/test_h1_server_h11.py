"""HTTP/1 server side against h11, in memory: the requests an h11 client
serializes are parsed by receive_request_head and H1BodyDecoder, and the
responses we serialize are read by an h11 client."""

import h11
import pytest

from app import header_map
from h1_feed import feed_until_head, pieces, read_body
from wendrel._wendrel import H1Codec


def h11_request_bytes(method, target, headers, chunks=(), trailers=()):
    conn = h11.Connection(h11.CLIENT)
    wire = conn.send(h11.Request(method=method, target=target, headers=headers))
    for chunk in chunks:
        wire += conn.send(h11.Data(data=chunk))
    wire += conn.send(h11.EndOfMessage(headers=list(trailers)))
    return wire


def receive_request(wire, feed_size=None):
    """Our server's view of `wire`: the head, the body, the trailers and any
    bytes past the request."""
    c = H1Codec()
    head, rest = feed_until_head(c.receive_request_head, pieces(wire, feed_size))
    return (head, *read_body(c, head, rest))


REQUESTS = [
    ("get", b"GET", b"/index.html?q=1", [("Host", "example.com"), ("Accept", "*/*"), ("User-Agent", "h11")], [], []),
    ("content-length", b"POST", b"/upload", [("Host", "h"), ("Content-Length", "11"), ("Content-Type", "text/plain")], [b"hello", b" world"], []),
    ("chunked", b"PUT", b"/c", [("Host", "h"), ("Transfer-Encoding", "chunked")], [b"abc", b"x" * 5000, b"z"], []),
    ("trailers", b"POST", b"/t", [("Host", "h"), ("Transfer-Encoding", "chunked"), ("Trailer", "x-sum")], [b"part1", b"part2"], [("X-Sum", "42")]),
    ("absolute", b"OPTIONS", b"http://example.com:8080/x?y", [("Host", "example.com:8080")], [], []),
    ("connect", b"CONNECT", b"example.com:443", [("Host", "example.com:443")], [], []),
    ("expect", b"POST", b"/big", [("Host", "h"), ("Content-Length", "3"), ("Expect", "100-continue")], [b"abc"], []),
]


@pytest.mark.parametrize("name, method, target, headers, chunks, trailers", REQUESTS, ids=[r[0] for r in REQUESTS])
@pytest.mark.parametrize("feed_size", [None, 1, 7])
def test_h11_requests_parse_here(name, method, target, headers, chunks, trailers, feed_size):
    wire = h11_request_bytes(method, target, headers, chunks, trailers)
    head, body, got_trailers = receive_request(wire, feed_size)
    # h11 as a server reads the same request.
    server = h11.Connection(h11.SERVER)
    server.receive_data(wire)
    ref = server.next_event()
    assert isinstance(ref, h11.Request)
    assert head.method.encode() == ref.method
    assert head.target.encode() == ref.target
    assert head.http10 == (ref.http_version == b"1.0")
    assert head.headers.items() == [(n.decode(), v) for n, v in ref.headers]
    assert body == b"".join(chunks)
    assert got_trailers == [(n.lower(), v.encode()) for n, v in trailers]
    assert head.keep_alive
    assert head.expect_continue == (name == "expect")
    assert head.is_upgrade == (method == b"CONNECT")
    if name == "chunked" or name == "trailers":
        assert (head.body_kind, head.content_length) == ("chunked", None)


# h11 reads only the chunked coding, so no response here carries another.
# (name, request method, status, header pairs, serialize_response kwargs,
# body chunks, trailer pairs, the body h11 must see)
RESPONSES = [
    ("empty", b"GET", 200, [("server", "wendrel")], {}, [], [], b""),
    ("length", b"GET", 200, [("content-type", "text/plain"), ("x-a", "1")], {"content_length": 10}, [b"01234", b"56789"], [], b"0123456789"),
    ("chunked", b"GET", 200, [("content-type", "text/plain")], {"chunked": True}, [b"abc", b"d" * 3000], [], b"abc" + b"d" * 3000),
    ("trailers", b"POST", 201, [("trailer", "x-sum")], {"chunked": True}, [b"abc"], [("x-sum", "7"), ("x-undeclared", "8")], b"abc"),
    ("not found", b"GET", 404, [], {"content_length": 9}, [b"not found"], [], b"not found"),
    ("caller length", b"GET", 200, [("content-length", "3")], {"chunked": True}, [b"abc"], [], b"abc"),
    ("close", b"GET", 200, [("connection", "close")], {"http10": True, "chunked": True}, [b"until", b" the end"], [], b"until the end"),
    ("head", b"HEAD", 200, [("content-type", "text/html")], {"content_length": 1234}, [b"dropped"], [], b""),
    ("no content", b"DELETE", 204, [], {"content_length": 5}, [b"dropped"], [], b""),
    ("not modified", b"GET", 304, [("etag", '"x"')], {"chunked": True}, [], [], b""),
    ("reason", b"GET", 299, [], {"content_length": 2}, [b"ok"], [], b"ok"),
]


@pytest.mark.parametrize("name, method, status, pairs, kwargs, chunks, trailers, body", RESPONSES, ids=[r[0] for r in RESPONSES])
def test_our_responses_read_by_h11(name, method, status, pairs, kwargs, chunks, trailers, body):
    client = h11.Connection(h11.CLIENT)
    request = client.send(h11.Request(method=method, target="/", headers=[("Host", "h")]))
    request += client.send(h11.EndOfMessage())
    server = H1Codec()
    assert server.receive_request_head(request).method == method.decode()
    wire = server.serialize_response(status, header_map(pairs), **kwargs)
    for chunk in chunks:
        wire += server.serialize_data(chunk)
    wire += server.serialize_trailers(header_map(trailers)) if trailers else server.serialize_end()
    client.receive_data(wire)
    if kwargs.get("http10"):
        client.receive_data(b"")
    head, got_body, got_trailers = None, b"", None
    while got_trailers is None:
        event = client.next_event()
        assert event is not h11.NEED_DATA, "h11 wants more data"
        if isinstance(event, h11.Response):
            head = event
        elif isinstance(event, h11.Data):
            got_body += event.data
        elif isinstance(event, h11.EndOfMessage):
            got_trailers = [(n.decode(), v.decode()) for n, v in event.headers]
    assert head.status_code == status
    assert head.http_version == (b"1.0" if kwargs.get("http10") else b"1.1")
    names = [n.decode() for n, _ in head.headers]
    for name_, value in pairs:
        if name_ != "transfer-encoding":
            assert (name_.encode(), value.encode()) in list(head.headers)
    assert names.count("date") == 1
    assert got_body == body
    declared = {v.strip() for n, v in pairs if n == "trailer" for v in v.split(",")}
    assert got_trailers == [(n, v) for n, v in trailers if n in declared]


def test_connect_tunnel_read_by_h11():
    client = h11.Connection(h11.CLIENT)
    request = client.send(h11.Request(method="CONNECT", target="example.com:443", headers=[("Host", "example.com:443")]))
    request += client.send(h11.EndOfMessage())
    server = H1Codec()
    assert server.receive_request_head(request).is_upgrade
    client.receive_data(server.serialize_response(200) + b"tunnel bytes")
    event = client.next_event()
    assert isinstance(event, h11.Response) and event.status_code == 200
    assert not any(n in (b"content-length", b"transfer-encoding") for n, _ in event.headers)
    assert client.next_event() is h11.PAUSED
    assert client.trailing_data == (b"tunnel bytes", False)
    assert server.body_is_eof()


def test_two_exchanges_on_one_connection():
    client = h11.Connection(h11.CLIENT)
    server = H1Codec()
    for i in range(2):
        wire = client.send(h11.Request(method="GET", target=f"/{i}", headers=[("Host", "h")]))
        wire += client.send(h11.EndOfMessage())
        head = server.receive_request_head(wire)
        assert head.target == f"/{i}" and head.keep_alive
        out = server.serialize_response(200, header_map([("x-i", str(i))]), content_length=1)
        out += server.serialize_data(str(i).encode()) + server.serialize_end()
        client.receive_data(out)
        events = []
        while not isinstance(events[-1:] and events[-1], h11.EndOfMessage):
            events.append(client.next_event())
        assert events[1].data == str(i).encode()
        client.start_next_cycle()
