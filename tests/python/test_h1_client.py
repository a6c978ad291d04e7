"""H1Codec, client side: request heads and their framing, the body methods,
and response heads."""

import sys

import pytest

from h1_wire import CONNECTION_VALUES, CRLF, connection_lines, head, hm
from wendrel._wendrel import H1Codec, H1ResponseHead, HeaderMap


# --- serialize_request: framing ---------------------------------------------------

# (method, url, header pairs, kwargs, expected head lines after the request
# line, expected framing) -- framing: ("length", n), ("chunked",) or
# ("none",), a body of unknown length that the request cannot carry
FRAMING = [
    ("GET", "/", [], {}, [], ("length", 0)),
    ("GET", "/", [], {"chunked": True}, [], ("none",)),
    ("HEAD", "/", [], {"chunked": True}, [], ("none",)),
    ("CONNECT", "host:443", [], {"chunked": True}, [], ("none",)),
    ("POST", "/", [], {"chunked": True}, [b"transfer-encoding: chunked"], ("chunked",)),
    ("get", "/", [], {"chunked": True}, [b"transfer-encoding: chunked"], ("chunked",)),
    ("POST", "/", [], {"chunked": True, "content_length": 5}, [b"transfer-encoding: chunked"], ("chunked",)),
    ("GET", "/", [], {"content_length": 0}, [b"content-length: 0"], ("length", 0)),
    ("POST", "/", [("content-length", "10")], {"content_length": 5}, [b"content-length: 10"], ("length", 10)),
    ("POST", "/", [("content-length", "10, 10")], {"content_length": 5}, [b"content-length: 10, 10"], ("length", 10)),
    ("POST", "/", [("a", "1"), ("content-length", "abc"), ("b", "2")], {"content_length": 5},
     [b"a: 1", b"content-length: 5", b"b: 2"], ("length", 5)),
    ("POST", "/", [("content-length", "7")], {}, [b"content-length: 7"], ("length", 0)),
    ("POST", "/", [("transfer-encoding", "gzip"), ("content-length", "3")], {"content_length": 3},
     [b"transfer-encoding: gzip, chunked"], ("chunked",)),
    ("POST", "/", [("transfer-encoding", "gzip"), ("content-length", "x")], {"content_length": 3},
     [b"transfer-encoding: gzip, chunked", b"content-length: x"], ("chunked",)),
    ("POST", "/", [("transfer-encoding", "a"), ("transfer-encoding", "chunked")], {"content_length": 3},
     [b"transfer-encoding: a", b"transfer-encoding: chunked"], ("chunked",)),
    ("POST", "/", [("transfer-encoding", "chunked"), ("transfer-encoding", "br")], {"chunked": True},
     [b"transfer-encoding: chunked", b"transfer-encoding: br, chunked"], ("chunked",)),
    ("POST", "/", [("transfer-encoding", "x"), ("a", "1"), ("b", "2")], {}, [b"b: 2", b"a: 1"], ("length", 0)),
    ("POST", "/", [("transfer-encoding", "chunked")], {"http10": True, "chunked": True}, [], ("none",)),
    ("POST", "/", [], {"http10": True, "content_length": 4}, [b"content-length: 4"], ("length", 4)),
    ("POST", "/", [("content-length", "6")], {"http10": True, "content_length": 4}, [b"content-length: 6"], ("length", 6)),
]


@pytest.mark.parametrize("method, url, pairs, kwargs, lines, framing", FRAMING)
def test_request_framing(method, url, pairs, kwargs, lines, framing):
    c = H1Codec()
    version = b"HTTP/1.0" if kwargs.get("http10") else b"HTTP/1.1"
    request_line = method.encode() + b" " + url.encode() + b" " + version
    assert c.serialize_request(method, url, hm(*pairs), **kwargs) == head(request_line, *lines)
    if framing[0] == "chunked":
        assert not c.body_is_eof()
        assert c.serialize_data(b"0123456789") == b"A\r\n0123456789\r\n"
        assert c.serialize_end() == b"0\r\n\r\n"
    elif framing[0] == "none":
        assert c.body_is_eof()
        assert c.serialize_data(b"xyz") == b""
        assert c.serialize_end() == b""
    else:
        n = framing[1]
        assert c.body_is_eof() == (n == 0)
        with pytest.raises(ValueError, match="^request body longer than declared Content-Length$"):
            c.serialize_data(b"x" * (n + 1))
        assert c.serialize_data(b"x" * n) == b"x" * n
        assert c.body_is_eof()
        assert c.serialize_end() == b""


@pytest.mark.parametrize(
    "url, target",
    [
        ("http://example.com/x?y=1", b"http://example.com/x?y=1"),
        ("http://example.com", b"http://example.com/"),
        ("/a?b", b"/a?b"),
        ("host:443", b"host:443"),
        ("*", b"*"),
    ],
)
def test_request_target(url, target):
    c = H1Codec()
    assert c.serialize_request("POST", url, content_length=0) == head(
        b"POST " + target + b" HTTP/1.1", b"content-length: 0"
    )


def test_caller_map_is_not_changed():
    m = hm(("transfer-encoding", "gzip"), ("content-length", "3"))
    before = m.items()
    H1Codec().serialize_request("POST", "/", m, content_length=3)
    assert m.items() == before


# --- trailers -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "pairs, fields, trailers, expected",
    [
        ([("trailer", "x-a")], ..., [("x-a", "1"), ("x-b", "2")], b"0\r\nx-a: 1\r\n\r\n"),
        ([("trailer", "x-a")], ["X-B"], [("x-a", "1"), ("x-b", "2")], b"0\r\nx-b: 2\r\n\r\n"),
        ([], ["x-sum"], [("x-sum", "1"), ("x-other", "2")], b"0\r\nx-sum: 1\r\n\r\n"),
        ([], ["x-sum"], [("x-sum", "1"), ("x-sum", "2")], b"0\r\nx-sum: 2\r\n\r\n"),
        ([], ["content-length"], [("content-length", "1")], b"0\r\n\r\n"),
        ([], ..., [("x-sum", "1")], b"0\r\n\r\n"),
        ([("trailer", "x-b, bad name, x-a")], ..., [("x-a", "1"), ("x-b", "2")], b"0\r\nx-a: 1\r\nx-b: 2\r\n\r\n"),
    ],
)
def test_serialize_trailers(pairs, fields, trailers, expected):
    c = H1Codec()
    kwargs = {} if fields is ... else {"trailer_fields": fields}
    c.serialize_request("POST", "/", hm(*pairs), chunked=True, **kwargs)
    assert c.serialize_trailers(hm(*trailers)) == expected
    assert c.serialize_trailers(hm(*trailers)) == b""


def test_trailer_fields_without_chunked_are_ignored():
    c = H1Codec()
    c.serialize_request("POST", "/", content_length=1, trailer_fields=["X-Sum"])
    assert c.serialize_data(b"a") == b"a"
    assert c.serialize_trailers(hm(("x-sum", "1"))) == b""


def test_no_trailer_field_is_added_to_head():
    c = H1Codec()
    got = c.serialize_request("POST", "/", chunked=True, trailer_fields=["x-a"])
    assert got == head(b"POST / HTTP/1.1", b"transfer-encoding: chunked")


# --- body methods ------------------------------------------------------------------


def test_no_request_in_flight():
    c = H1Codec()
    assert c.serialize_data(b"") == b""
    with pytest.raises(ValueError) as exc:
        c.serialize_data(b"x")
    assert str(exc.value) == "serialize_data with no request in flight"
    assert c.serialize_end() == b""
    assert c.serialize_trailers(HeaderMap()) == b""
    assert c.body_is_eof()


@pytest.mark.parametrize("finish", ["end", "trailers"])
def test_body_shorter_than_declared(finish):
    c = H1Codec()
    c.serialize_request("POST", "/", content_length=5)
    assert c.serialize_data(b"ab") == b"ab"
    with pytest.raises(ValueError) as exc:
        if finish == "end":
            c.serialize_end()
        else:
            c.serialize_trailers(HeaderMap())
    assert str(exc.value) == "request body shorter than declared Content-Length"
    assert c.serialize_end() == b""


def declared_two(side):
    """A codec that has just serialized a head declaring a body of two bytes."""
    c = H1Codec()
    if side == "request":
        c.serialize_request("POST", "/", content_length=2)
    else:
        c.serialize_response(200, content_length=2)
    return c


@pytest.mark.parametrize("side", ["request", "response"])
@pytest.mark.parametrize("sent, refused", [
    ([], b"abc"),
    ([b"a"], b"bc"),
    ([b"ab"], b"c"),
    ([b"a", b"b"], b"xyz"),
])
def test_body_longer_than_declared(side, sent, refused):
    c = declared_two(side)
    for piece in sent:
        assert c.serialize_data(piece) == piece
    with pytest.raises(ValueError) as exc:
        c.serialize_data(refused)
    assert str(exc.value) == f"{side} body longer than declared Content-Length"
    # Nothing was written and the encoder is where it was: the right bytes
    # still go out and end the body.
    rest = b"xy"[len(b"".join(sent)):]
    assert c.body_is_eof() == (rest == b"")
    assert c.serialize_data(rest) == rest
    assert c.body_is_eof()
    assert c.serialize_end() == b""


@pytest.mark.parametrize("size, line", [(10, b"A"), (255, b"FF"), (4096, b"1000")])
def test_chunk_size_lines(size, line):
    c = H1Codec()
    c.serialize_request("PUT", "/", chunked=True)
    assert c.serialize_data(b"z" * size) == line + CRLF + b"z" * size + CRLF


def test_second_request_replaces_framing():
    c = H1Codec()
    c.serialize_request("POST", "/", content_length=5)
    c.serialize_request("POST", "/", chunked=True)
    assert c.serialize_data(b"ab") == b"2\r\nab\r\n"


# --- serialize_request: errors -------------------------------------------------------


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (("", "/"), {}, "invalid method: invalid HTTP method"),
        (("G T", "/"), {}, "invalid method: invalid HTTP method"),
        (("GET", ""), {}, "invalid url: empty string"),
        (("GET", "/" + "a" * 65534), {}, "invalid url: uri too long"),
        (("GET", "http://"), {}, "invalid url: authority missing"),
        (("GET", "/a b"), {}, "invalid url: invalid uri character"),
        (("GET", "/"), {"trailer_fields": ["bad name"]}, "invalid trailer field name: invalid HTTP header name"),
        (("GET", "/"), {"trailer_fields": ["ok", ""]}, "invalid trailer field name: invalid HTTP header name"),
    ],
)
def test_request_value_errors_leave_codec_unchanged(args, kwargs, message):
    c = H1Codec()
    c.serialize_request("POST", "/", chunked=True)
    with pytest.raises(ValueError) as exc:
        c.serialize_request(*args, **kwargs)
    assert str(exc.value) == message
    assert c.serialize_data(b"ab") == b"2\r\nab\r\n"


@pytest.mark.parametrize(
    "kwargs, exc_type, note, message",
    [
        ({"method": 1}, TypeError, "method", "'int' object is not an instance of 'str'"),
        ({"url": b"/"}, TypeError, "url", "'bytes' object is not an instance of 'str'"),
        ({"headers": {}}, TypeError, "headers", "'dict' object is not an instance of 'HeaderMap'"),
        ({"http10": 1}, TypeError, "http10", "'int' object is not an instance of 'bool'"),
        ({"content_length": -1}, OverflowError, "content_length", None),
        ({"content_length": 2**64}, OverflowError, "content_length", None),
        ({"chunked": None}, TypeError, "chunked", "'None' is not an instance of 'bool'"),
        ({"trailer_fields": "X-Sum"}, TypeError, "trailer_fields", None),
        ({"trailer_fields": None}, TypeError, "trailer_fields", "'None' is not an instance of 'Sequence'"),
        ({"trailer_fields": {"a": 1}}, TypeError, "trailer_fields", "'dict' object is not an instance of 'Sequence'"),
        ({"trailer_fields": [1]}, TypeError, "trailer_fields", None),
        ({"method": "\ud800"}, UnicodeEncodeError, "method", None),
    ],
)
def test_request_argument_errors(kwargs, exc_type, note, message):
    args = {"method": "GET", "url": "/"}
    args.update(kwargs)
    with pytest.raises(exc_type) as exc:
        H1Codec().serialize_request(**args)
    assert exc.value.__notes__ == [f"while processing '{note}'"]
    if message is not None:
        assert str(exc.value) == message


def test_content_length_bounds():
    c = H1Codec()
    assert c.serialize_request("POST", "/", content_length=2**64 - 1) == head(
        b"POST / HTTP/1.1", b"content-length: 18446744073709551615"
    )


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c: c.serialize_data(bytearray(b"x")), "'bytearray' object is not an instance of 'bytes'"),
        (lambda c: c.serialize_data(None), "'None' is not an instance of 'bytes'"),
        (lambda c: c.serialize_trailers(None), "'None' is not an instance of 'HeaderMap'"),
        (lambda c: c.serialize_trailers({}), "'dict' object is not an instance of 'HeaderMap'"),
    ],
)
def test_body_argument_errors_leave_encoder(call, message):
    c = H1Codec()
    c.serialize_request("POST", "/", chunked=True, trailer_fields=["x"])
    with pytest.raises(TypeError) as exc:
        call(c)
    assert str(exc.value) == message
    assert not c.body_is_eof()


def test_codec_surface():
    assert H1Codec.__text_signature__ == "()"
    assert H1Codec.__doc__.endswith("A synchronous HTTP/1 client codec.")
    assert H1Codec.serialize_request.__text_signature__ == (
        "($self, method, url, headers=None, *, http10=False, content_length=None, "
        "chunked=False, trailer_fields=...)"
    )
    with pytest.raises(TypeError):
        H1Codec(1)


# --- receive_head ---------------------------------------------------------------------

MALFORMED = "malformed HTTP/1 response: "


def receive(wire, method=None):
    c = H1Codec()
    if method is not None:
        c.serialize_request(method, "host:443" if method == "CONNECT" else "/")
    return c, c.receive_head(wire)


# (wire, method, status, body_kind, content_length, keep_alive, is_upgrade, http10)
RESPONSES = [
    (head(b"HTTP/1.1 200 OK", b"Content-Length: 5"), None, 200, "length", 5, True, False, False),
    (head(b"HTTP/1.1 200 OK", b"Content-Length: 10"), "HEAD", 200, "empty", 0, True, False, False),
    (head(b"HTTP/1.1 204 No Content", b"Transfer-Encoding: chunked"), None, 204, "empty", 0, True, False, False),
    (head(b"HTTP/1.1 304 Not Modified", b"Transfer-Encoding: chunked"), None, 304, "empty", 0, True, False, False),
    (head(b"HTTP/1.1 200 Connection established"), "CONNECT", 200, "empty", 0, False, True, False),
    (head(b"HTTP/1.1 407 Proxy", b"Content-Length: 3"), "CONNECT", 407, "length", 3, True, False, False),
    (head(b"HTTP/1.1 101 Switching Protocols", b"Upgrade: ws"), None, 101, "empty", 0, False, True, False),
    (head(b"HTTP/1.0 200 OK"), None, 200, "close", None, False, False, True),
    # A body that ends with the connection: no exchange can follow it.
    (head(b"HTTP/1.0 200 OK", b"Connection: keep-alive"), None, 200, "close", None, False, False, True),
    (head(b"HTTP/1.1 200 OK", b"Transfer-Encoding: gzip"), None, 200, "close", None, False, False, False),
    # The last Transfer-Encoding line decides, and every Content-Length
    # element must agree.
    (head(b"HTTP/1.1 200 OK", b"Transfer-Encoding: chunked", b"Transfer-Encoding: gzip"), None, 200, "close", None, False, False, False),
    (head(b"HTTP/1.1 200 OK", b"Transfer-Encoding: gzip", b"Transfer-Encoding: chunked"), None, 200, "chunked", None, True, False, False),
    (head(b"HTTP/1.1 200 OK", b"Content-Length: 7", b"Content-Length: 7, 7"), None, 200, "length", 7, True, False, False),
    # Both framing fields, Transfer-Encoding deciding: the connection is not
    # reused; where neither decides (HEAD, 304) nothing changes.
    (head(b"HTTP/1.1 200 OK", b"Transfer-Encoding: gzip, chunked", b"Content-Length: 9"), None, 200, "chunked", None, False, False, False),
    (head(b"HTTP/1.1 200 OK", b"Content-Length: 9", b"Transfer-Encoding: chunked"), None, 200, "chunked", None, False, False, False),
    (head(b"HTTP/1.1 200 OK", b"Content-Length: 9", b"Transfer-Encoding: gzip"), None, 200, "close", None, False, False, False),
    (head(b"HTTP/1.1 200 OK", b"Transfer-Encoding: chunked", b"Content-Length: 9"), "HEAD", 200, "empty", 0, True, False, False),
    (head(b"HTTP/1.1 304 Not Modified", b"Transfer-Encoding: chunked", b"Content-Length: 9"), None, 304, "empty", 0, True, False, False),
    (head(b"HTTP/1.1 200 OK", b"Content-Length: 0"), None, 200, "empty", 0, True, False, False),
    (head(b"HTTP/1.1 200 OK", b"Content-Length: 5, 5"), None, 200, "length", 5, True, False, False),
    (head(b"HTTP/1.1 200 OK", b"Content-Length: 18446744073709551613"), None, 200, "length", 2**64 - 3, True, False, False),
    (b"\r\n\n" + head(b"HTTP/1.1 200", b"Content-Length: 1"), None, 200, "length", 1, True, False, False),
    (head(b"HTTP/1.1 999 Whatever"), None, 999, "close", None, False, False, False),
]


@pytest.mark.parametrize("wire, method, status, kind, length, keep_alive, upgrade, http10", RESPONSES)
def test_response_heads(wire, method, status, kind, length, keep_alive, upgrade, http10):
    c, r = receive(wire, method)
    assert (r.status, r.body_kind, r.content_length) == (status, kind, length)
    assert (r.keep_alive, r.is_upgrade, r.http10) == (keep_alive, upgrade, http10)
    assert c.buffered() == 0


@pytest.mark.parametrize("values, http11, http10", CONNECTION_VALUES)
@pytest.mark.parametrize("version", [b"HTTP/1.1", b"HTTP/1.0"])
@pytest.mark.parametrize("framing, kind", [
    ([b"Content-Length: 1"], "length"),
    ([b"Content-Length: 0"], "empty"),
    ([], "close"),
])
def test_response_connection_values(values, http11, http10, version, framing, kind):
    _, r = receive(head(version + b" 200 OK", *connection_lines(values), *framing))
    assert r.body_kind == kind
    # A body that ends with the connection is never followed by another
    # exchange, whatever the Connection values ask.
    persists = http10 if version == b"HTTP/1.0" else http11
    assert r.keep_alive == (persists and kind != "close")


@pytest.mark.parametrize(
    "wire, debug, kept",
    [
        (head(b"HTTP/1.0 200 OK", b"Transfer-Encoding: chunked"), "Header(TransferEncodingUnexpected)", False),
        (head(b"HTTP/1.1 099 Low"), "Status", True),
        (head(b"HTTP/1.1 20x OK"), "Status", True),
        (head(b"HTTP/1.1 200 OK", b"Content-Length: 5", b"Content-Length: 6"), "Header(ContentLengthInvalid)", False),
        (head(b"HTTP/1.1 200 OK", b"Content-Length: 5,6"), "Header(ContentLengthInvalid)", False),
        (head(b"HTTP/1.1 200 OK", b"Content-Length: 18446744073709551614"), "TooLarge", False),
        (head(b"HTTP/1.1 200 OK", b"Content-Length: 18446744073709551616"), "Header(ContentLengthInvalid)", False),
        (head(b"HTTP/1.1 200 OK", *[b"X-%d: v" % i for i in range(101)]), "TooLarge", True),
        (head(b"HTTP/1.1 200 OK", b"X" * 65536 + b": v"), "TooLarge", True),
        (head(b"HTTP/1.2 200 OK"), "Version", True),
        (head(b"http/1.1 200 OK"), "Version", True),
        (head(b"HTTP/1.1 200 OK", b"Bad Name: v"), "Header(Token)", True),
        (head(b"HTTP/1.1 200 OK", b"X: a\x01b"), "Header(Token)", True),
        (head(b"HTTP/1.1 200 OK", b" folded"), "Header(Token)", True),
        (b"HTTP/1.1 200 OK\r\nX: 1\rY\r\n\r\n", "Header(Token)", True),
        (b"\rHTTP/1.1 200 OK\r\n\r\n", "Header(Token)", True),
    ],
)
def test_response_head_errors(wire, debug, kept):
    c = H1Codec()
    with pytest.raises(ValueError) as exc:
        c.receive_head(wire)
    assert str(exc.value) == MALFORMED + debug
    if not kept:
        # Found once the head was cut off: the head is gone.
        assert c.buffered() == 0
    else:
        # Found in the head itself: it stays, and so does the failure.
        assert c.buffered() == len(wire)
        with pytest.raises(ValueError):
            c.receive_head(b"")


def test_exactly_100_header_lines():
    _, r = receive(head(b"HTTP/1.1 200 OK", *[b"X-%d: v" % i for i in range(100)]))
    assert len(r.headers) == 100


def test_error_after_cut_removes_head():
    c = H1Codec()
    with pytest.raises(ValueError):
        c.receive_head(head(b"HTTP/1.1 200 OK", b"Content-Length: x") + b"rest")
    assert c.take_body() == b"rest"
    assert c.receive_head(head(b"HTTP/1.1 204 No Content")).status == 204


def test_interim_heads_are_skipped():
    c = H1Codec()
    wire = head(b"HTTP/1.1 100 Continue") + head(b"HTTP/1.1 200 OK", b"Content-Length: 5") + b"hello"
    r = c.receive_head(wire)
    assert (r.status, r.body_kind, r.content_length) == (200, "length", 5)
    assert c.buffered() == 5
    assert c.take_body() == b"hello"
    assert c.buffered() == 0


def test_interim_head_alone_then_final():
    c = H1Codec()
    assert c.receive_head(head(b"HTTP/1.1 100 Continue")) is None
    assert c.buffered() == 0
    partial = b"HTTP/1.1 200 OK\r\nContent-Le"
    assert c.receive_head(head(b"HTTP/1.1 103 Early Hints", b"Link: </a>") + partial) is None
    assert c.buffered() == len(partial)
    assert c.receive_head(b"ngth: 0\r\n\r\n").status == 200


def test_head_cut_anywhere_waits():
    wire = head(b"HTTP/1.1 200 OK", b"Content-Length: 3", b"X-A: " + b"a" * 100)
    for cut in range(len(wire)):
        c = H1Codec()
        assert c.receive_head(wire[:cut]) is None
        assert c.buffered() == cut


WIRES = [
    head(b"HTTP/1.1 200 OK", b"Content-Length: 3", b"X-Long: " + b"v" * 64, b"x-short: 1") + b"abc",
    head(b"HTTP/1.1 100 Continue") + head(b"HTTP/1.0 404 Not Found", b"Connection: keep-alive"),
    b"\n\r\n" + head(b"HTTP/1.1 200 OK", b"Transfer-Encoding: chunked", b"Set-Cookie: a", b"set-cookie: b"),
    head(b"HTTP/1.1 200 OK", b"Content-Length: 1", b"Content-Length: 2"),
    head(b"HTTP/1.1 200 OK", b"X: \x01"),
]


def outcome(c, pieces):
    result = None
    for piece in pieces:
        try:
            result = c.receive_head(piece)
        except ValueError as exc:
            return ("error", str(exc), c.buffered())
        if result is not None:
            break
    if result is None:
        return None
    return (result.status, result.body_kind, result.content_length, result.keep_alive,
            result.http10, result.headers.items(), c.take_body())


@pytest.mark.parametrize("wire", WIRES)
def test_byte_at_a_time_equals_one_feed(wire):
    whole = outcome(H1Codec(), [wire])
    split = outcome(H1Codec(), [wire[i : i + 1] for i in range(len(wire))])
    assert whole is not None
    if whole[0] == "error":
        assert split[:2] == whole[:2]
    else:
        # The byte feed stops at the head: the body bytes were never sent.
        assert split[:6] == whole[:6]


def test_head_values_keep_exact_bytes():
    _, r = receive(head(b"HTTP/1.1 200 OK", b"X-A:   spaced  value \t", b"X-B:", b"X-C: \xe9\xff"))
    assert r.headers.get_all("x-a") == [b"spaced  value"]
    assert r.headers.get_all("x-b") == [b""]
    assert r.headers.get_all("x-c") == [b"\xe9\xff"]


def test_response_head_surface():
    _, r = receive(head(b"HTTP/1.1 200 OK", b"Content-Length: 5"))
    assert repr(r) == "H1ResponseHead(status=200, body_kind=length, keep_alive=true)"
    assert r.headers is r.headers
    assert H1ResponseHead.__doc__ == "A parsed HTTP/1 response head (the event `receive_head` yields)."
    with pytest.raises(TypeError):
        H1ResponseHead()
    with pytest.raises(AttributeError):
        r.status = 1
    with pytest.raises(TypeError) as exc:
        H1Codec().receive_head(bytearray(b"x"))
    assert exc.value.__notes__ == ["while processing 'data'"]


def test_bytes_after_a_head_are_viewed_until_taken_or_fed_past():
    # The codec keeps the caller's bytes object instead of a copy of a rest
    # that is at least half of it, and lets it go once it no longer needs it.
    c = H1Codec()
    next_head = b"HTTP/1.1 200 OK\r\ncontent-length: 5\r\n"
    first = b"".join([head(b"HTTP/1.1 204 No Content"), next_head])
    before = sys.getrefcount(first)
    assert c.receive_head(first).status == 204
    assert (c.buffered(), sys.getrefcount(first)) == (len(next_head), before + 1)
    # A later feed copies the viewed bytes before appending to them.
    r = c.receive_head(b"".join([b"\r\nhello"]))
    assert (r.status, r.content_length, sys.getrefcount(first)) == (200, 5, before)
    assert c.take_body() == b"hello"

    body = b"".join([head(b"HTTP/1.1 200 OK", b"Content-Length: 100"), b"b" * 100])
    before = sys.getrefcount(body)
    c.receive_head(body)
    assert sys.getrefcount(body) == before + 1
    assert c.take_body() == b"b" * 100
    assert sys.getrefcount(body) == before

    # A short rest is copied: the object is not kept for it.
    short = b"".join([head(b"HTTP/1.1 200 OK", b"Content-Length: 3"), b"abc"])
    before = sys.getrefcount(short)
    c.receive_head(short)
    assert sys.getrefcount(short) == before
    assert c.take_body() == b"abc"


def test_take_body_before_any_head():
    c = H1Codec()
    assert c.receive_head(b"HTTP/1.1 2") is None
    assert c.take_body() == b"HTTP/1.1 2"
    assert c.buffered() == 0
    assert c.receive_head(head(b"HTTP/1.1 204 No Content")).status == 204


@pytest.fixture(scope="module")
def full_map():
    m = HeaderMap()
    i = 0
    while True:
        try:
            m.add(f"x-{i}", "v")
        except ValueError:
            return m
        i += 1


@pytest.mark.parametrize(
    "kwargs, fails",
    [
        ({}, False),  # no body: nothing to add
        ({"content_length": 3}, True),
        ({"chunked": True}, True),
        ({"http10": True, "chunked": True}, False),
        ({"http10": True, "content_length": 3}, True),
    ],
)
def test_full_header_map(full_map, kwargs, fails):
    c = H1Codec()
    if fails:
        with pytest.raises(ValueError) as exc:
            c.serialize_request("POST", "/", full_map, **kwargs)
        assert "header map is full" in str(exc.value)
        assert c.body_is_eof()
    else:
        assert c.serialize_request("POST", "/", full_map, **kwargs).startswith(b"POST / HTTP/1.")
