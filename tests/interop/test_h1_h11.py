"""HTTP/1 client side against h11, in memory: the requests we serialize are
parsed by an h11 server connection, and the responses h11 serializes are
parsed by receive_head and H1BodyDecoder."""

import h11
import pytest

from app import header_map
from h1_feed import feed_until_head, pieces, read_body
from wendrel._wendrel import H1Codec


def h11_parse_request(wire):
    """Everything an h11 server sees in `wire`: the request, the body, the trailers."""
    conn = h11.Connection(h11.SERVER)
    conn.receive_data(wire)
    request, body, trailers = None, b"", []
    while True:
        event = conn.next_event()
        if isinstance(event, h11.Request):
            request = event
        elif isinstance(event, h11.Data):
            body += event.data
        elif isinstance(event, h11.EndOfMessage):
            trailers = list(event.headers)
            return request, body, trailers
        else:
            raise AssertionError(f"unexpected event {event!r}")


# (method, url, header pairs, serialize kwargs, body chunks, trailer pairs or None)
REQUESTS = [
    ("GET", "/index.html?q=1", [("host", "example.com"), ("accept", "*/*")], {}, [], None),
    ("POST", "/upload", [("host", "h"), ("content-type", "text/plain")], {"content_length": 11}, [b"hello", b" world"], None),
    ("PUT", "/c", [("host", "h")], {"chunked": True}, [b"abc", b"x" * 5000, b"z"], None),
    ("POST", "/t", [("host", "h"), ("trailer", "x-sum")], {"chunked": True}, [b"part1", b"part2"], [("x-sum", "42"), ("x-no", "1")]),
    ("POST", "/t", [("host", "h")], {"chunked": True, "trailer_fields": ["X-Check"]}, [b"data"], [("x-check", "ok")]),
    ("POST", "/old", [("host", "h")], {"http10": True, "content_length": 4}, [b"ab", b"cd"], None),
    ("GET", "http://example.com/abs", [("host", "example.com")], {"http10": True}, [], None),
]


@pytest.mark.parametrize("method, url, pairs, kwargs, chunks, trailers", REQUESTS)
def test_requests_parse_in_h11(method, url, pairs, kwargs, chunks, trailers):
    c = H1Codec()
    wire = c.serialize_request(method, url, header_map(pairs), **kwargs)
    for chunk in chunks:
        wire += c.serialize_data(chunk)
    wire += c.serialize_trailers(header_map(trailers)) if trailers else c.serialize_end()
    request, body, got_trailers = h11_parse_request(wire)
    assert request.method == method.encode()
    assert request.target == url.encode()
    assert request.http_version == (b"1.0" if kwargs.get("http10") else b"1.1")
    for name, value in pairs:
        assert (name.encode(), value.encode()) in list(request.headers)
    assert body == b"".join(chunks)
    declared = {n.lower() for n in kwargs.get("trailer_fields", [])} or {
        v.strip() for n, v in pairs if n == "trailer" for v in v.split(",")
    }
    expected_trailers = [(n.encode(), v.encode()) for n, v in (trailers or []) if n in declared]
    assert got_trailers == expected_trailers


def h11_response(events, request_method=b"GET", http10_request=False):
    """The bytes an h11 server writes for `events`, after a request."""
    conn = h11.Connection(h11.SERVER)
    version = "1.0" if http10_request else "1.1"
    conn.receive_data(f"{request_method.decode()} / HTTP/{version}\r\nHost: h\r\n\r\n".encode())
    assert isinstance(conn.next_event(), h11.Request)
    conn.next_event()  # EndOfMessage
    return b"".join(conn.send(e) or b"" for e in events)


def receive_all(wire, method="GET", feed_size=None, close=False):
    """Parses a response with our codec and decoder; feeds in pieces of `feed_size`."""
    c = H1Codec()
    c.serialize_request(method, "/")
    head, rest = feed_until_head(c.receive_head, pieces(wire, feed_size))
    return (head, *read_body(c, head, rest, close))


RESPONSES = [
    ("length", [h11.Response(status_code=200, headers=[("Content-Length", "10"), ("X-A", "1")]), h11.Data(data=b"0123456789"), h11.EndOfMessage()], {}),
    ("chunked trailers", [h11.Response(status_code=200, headers=[("Transfer-Encoding", "chunked"), ("Trailer", "x-sum")]), h11.Data(data=b"abc"), h11.Data(data=b"d" * 3000), h11.EndOfMessage(headers=[("X-Sum", "7"), ("X-More", "8")])], {}),
    ("close", [h11.Response(status_code=200, headers=[("Connection", "close")]), h11.Data(data=b"until the end"), h11.EndOfMessage()], {"close": True}),
    ("interim", [h11.InformationalResponse(status_code=100, headers=[]), h11.InformationalResponse(status_code=103, headers=[("Link", "</s>")]), h11.Response(status_code=201, headers=[("Content-Length", "2")]), h11.Data(data=b"ok"), h11.EndOfMessage()], {}),
    ("http10", [h11.Response(status_code=404, headers=[("X-B", "2")]), h11.Data(data=b"not here"), h11.EndOfMessage()], {"http10_request": True, "close": True}),
    ("no content", [h11.Response(status_code=204, headers=[]), h11.EndOfMessage()], {}),
]


def h11_client_view(wire, method=b"GET", close=False):
    """What an h11 client makes of `wire`: the final head, body and trailers."""
    conn = h11.Connection(h11.CLIENT)
    conn.send(h11.Request(method=method, target="/", headers=[("Host", "h")]))
    conn.send(h11.EndOfMessage())
    conn.receive_data(wire)
    if close:
        conn.receive_data(b"")
    head, body = None, b""
    while True:
        event = conn.next_event()
        if isinstance(event, h11.Response):
            head = event
        elif isinstance(event, h11.Data):
            body += event.data
        elif isinstance(event, h11.EndOfMessage):
            return head, body, [(n.decode(), v) for n, v in event.headers]
        elif event is h11.NEED_DATA:
            raise AssertionError("h11 wants more data")


@pytest.mark.parametrize("name, events, opts", RESPONSES, ids=[r[0] for r in RESPONSES])
@pytest.mark.parametrize("feed_size", [None, 1, 7])
def test_h11_responses_parse_here(name, events, opts, feed_size):
    close = opts.get("close", False)
    wire = h11_response(events, http10_request=opts.get("http10_request", False))
    head, body, trailers = receive_all(wire, feed_size=feed_size, close=close)
    ref_head, ref_body, ref_trailers = h11_client_view(wire, close=close)
    assert head.status == ref_head.status_code
    assert head.http10 == (ref_head.http_version == b"1.0")
    assert head.headers.items() == [(n.decode(), v) for n, v in ref_head.headers]
    assert body == ref_body == b"".join(e.data for e in events if isinstance(e, h11.Data))
    assert trailers == ref_trailers
    assert head.keep_alive == (not close)


def test_head_request_response_has_no_body():
    wire = h11_response([h11.Response(status_code=200, headers=[("Content-Length", "100")]), h11.EndOfMessage()], request_method=b"HEAD")
    head, body, _ = receive_all(wire, method="HEAD")
    assert (head.body_kind, head.content_length, body) == ("empty", 0, b"")


# h11 answers in HTTP/1.1 only; HTTP/1.0 responses as servers of that age
# write them, read by both sides.
RAW_HTTP10 = [
    (b"HTTP/1.0 200 OK\r\nContent-Length: 3\r\nServer: old\r\n\r\nabc", False),
    (b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nbody until the close", True),
]


@pytest.mark.parametrize("wire, close", RAW_HTTP10)
def test_http10_responses_as_h11_reads_them(wire, close):
    head, body, trailers = receive_all(wire, close=close)
    ref_head, ref_body, _ = h11_client_view(wire, close=close)
    assert head.http10 and ref_head.http_version == b"1.0"
    assert head.status == ref_head.status_code
    assert head.headers.items() == [(n.decode(), v) for n, v in ref_head.headers]
    assert body == ref_body
    assert head.keep_alive is False
