"""H1Codec, server side: request heads (framing, smuggling shapes, flags,
limits, feeding) and response heads."""

import re

import pytest

from h1_wire import CONNECTION_VALUES, CRLF, connection_lines, head, hm
from wendrel._wendrel import H1BodyDecoder, H1Codec, H1RequestHead


def parse(wire):
    c = H1Codec()
    return c, c.receive_request_head(wire)


def malformed(kind):
    return f"malformed HTTP/1 request: {kind}"


# --- receive_request_head: framing and request smuggling -----------------------------

# (header lines after "POST / HTTP/1.x", http10, expected (body_kind,
# content_length) or the debug name of the failure, the content-length
# values left in the event's headers)
FRAMING = [
    ([], False, ("empty", 0), []),
    ([b"Content-Length: 5"], False, ("length", 5), [b"5"]),
    ([b"Content-Length: 0"], False, ("empty", 0), [b"0"]),
    ([b"Content-Length: 007"], False, ("length", 7), [b"007"]),
    ([b"Transfer-Encoding: chunked"], False, ("chunked", None), []),
    ([b"Transfer-Encoding: gzip, chunked"], False, ("chunked", None), []),
    ([b"Transfer-Encoding: gzip"], False, "Header(TransferEncodingInvalid)", None),
    ([b"Transfer-Encoding: chunked", b"Transfer-Encoding: gzip"], False, "Header(TransferEncodingInvalid)", None),
    ([b"Transfer-Encoding: gzip", b"Transfer-Encoding: chunked"], False, ("chunked", None), []),
    ([b"Transfer-Encoding: chunked, gzip"], False, "Header(TransferEncodingInvalid)", None),
    # Content-Length and Transfer-Encoding, in both orders: chunked wins, and a
    # Content-Length after it never reaches the headers.
    ([b"Content-Length: 5", b"Transfer-Encoding: chunked"], False, ("chunked", None), [b"5"]),
    ([b"Transfer-Encoding: chunked", b"Content-Length: 5"], False, ("chunked", None), []),
    ([b"Transfer-Encoding: chunked", b"Content-Length: x"], False, ("chunked", None), []),
    ([b"Content-Length: 5", b"Transfer-Encoding: gzip"], False, "Header(TransferEncodingInvalid)", None),
    # Duplicate and list Content-Length.
    ([b"Content-Length: 5", b"Content-Length: 5"], False, ("length", 5), [b"5"]),
    ([b"Content-Length: 5", b"Content-Length: 6"], False, "Header(ContentLengthInvalid)", None),
    ([b"Content-Length: 5, 5"], False, "Header(ContentLengthInvalid)", None),
    ([b"Content-Length: 5,6"], False, "Header(ContentLengthInvalid)", None),
    ([b"Content-Length: +5"], False, "Header(ContentLengthInvalid)", None),
    ([b"Content-Length: 5 5"], False, "Header(ContentLengthInvalid)", None),
    ([b"Content-Length: "], False, "Header(ContentLengthInvalid)", None),
    ([b"Content-Length: 0x10"], False, "Header(ContentLengthInvalid)", None),
    ([b"Content-Length: 18446744073709551613"], False, ("length", 18446744073709551613), [b"18446744073709551613"]),
    ([b"Content-Length: 18446744073709551614"], False, "TooLarge", None),
    ([b"Content-Length: 18446744073709551615"], False, "TooLarge", None),
    ([b"Content-Length: 18446744073709551616"], False, "Header(ContentLengthInvalid)", None),
    # Transfer-Encoding in HTTP/1.0.
    ([b"Transfer-Encoding: chunked"], True, "Header(TransferEncodingUnexpected)", None),
    ([b"Content-Length: 3", b"Transfer-Encoding: chunked"], True, "Header(TransferEncodingUnexpected)", None),
    ([b"Content-Length: 3"], True, ("length", 3), [b"3"]),
    # Obsolete line folding and bare CR are refused by the tokenizer.
    ([b"Content-Length: 5", b" 6"], False, "Header(Token)", None),
    ([b"Transfer-Encoding: gzip", b"\tchunked"], False, "Header(Token)", None),
    ([b"X-A: 1\rContent-Length: 5"], False, "Header(Token)", None),
    ([b"Content-Length: 5\r"], False, "Header(Token)", None),
    ([b"Content-Length : 5"], False, "Header(Token)", None),
    ([b"X-A: a\x00b"], False, "Header(Token)", None),
]


@pytest.mark.parametrize("lines, http10, expected, lengths", FRAMING)
def test_request_framing(lines, http10, expected, lengths):
    version = b"HTTP/1.0" if http10 else b"HTTP/1.1"
    wire = head(b"POST / " + version, b"Host: h", *lines)
    c = H1Codec()
    if isinstance(expected, str):
        with pytest.raises(ValueError) as exc:
            c.receive_request_head(wire)
        assert str(exc.value) == malformed(expected)
        assert type(exc.value) is ValueError
        return
    r = c.receive_request_head(wire)
    assert (r.body_kind, r.content_length) == expected
    assert r.headers.get_all("content-length") == lengths


def test_bare_cr_before_the_request_line():
    with pytest.raises(ValueError, match=re.escape(malformed("Header(Token)"))):
        H1Codec().receive_request_head(b"\rGET / HTTP/1.1\r\n\r\n")


# --- receive_request_head: the request line ----------------------------------------------

@pytest.mark.parametrize(
    "line, method, target",
    [
        (b"GET / HTTP/1.1", "GET", "/"),
        (b"GET /index.html?q=1&r=%20 HTTP/1.1", "GET", "/index.html?q=1&r=%20"),
        (b"get / HTTP/1.1", "get", "/"),
        (b"PURGE /x HTTP/1.1", "PURGE", "/x"),
        (b"OPTIONS * HTTP/1.1", "OPTIONS", "*"),
        (b"GET http://Example.com HTTP/1.1", "GET", "http://Example.com/"),
        (b"GET HTTP://example.com:8080/a?b HTTP/1.1", "GET", "http://example.com:8080/a?b"),
        (b"GET /caf\xc3\xa9 HTTP/1.1", "GET", "/caf\u00e9"),
        (b"GET /a#frag HTTP/1.1", "GET", "/a"),
        (b"GET /a?b#c?d HTTP/1.1", "GET", "/a?b"),
        (b"GET /a#b?c HTTP/1.1", "GET", "/a"),
        (b"GET /a? HTTP/1.1", "GET", "/a?"),
        (b"GET /" + b"long/" * 8 + b"#x HTTP/1.1", "GET", "/" + "long/" * 8),
    ],
)
def test_request_line(line, method, target):
    _, r = parse(head(line, b"Host: h"))
    assert (r.method, r.target) == (method, target)
    assert r.target is r.target  # made once, on the first read


@pytest.mark.parametrize(
    "wire, kind",
    [
        (b"G@T / HTTP/1.1\r\n\r\n", "Method"),
        (b" GET / HTTP/1.1\r\n\r\n", "Method"),
        (b"GET  / HTTP/1.1\r\n\r\n", "Uri"),
        (b"GET /\x01 HTTP/1.1\r\n\r\n", "Uri"),
        (b"GET /\xff HTTP/1.1\r\n\r\n", "Uri"),  # not UTF-8
        (b"GET a/b HTTP/1.1\r\n\r\n", "Uri"),  # refused by the URI parser
        (b"GET / HTTP/1.2\r\n\r\n", "Version"),
        (b"GET / http/1.1\r\n\r\n", "Version"),
        (b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", "Version"),
        (b"GET / HTTP/1.1 \r\n\r\n", "Header(Token)"),
    ],
)
def test_request_line_failures(wire, kind):
    with pytest.raises(ValueError) as exc:
        H1Codec().receive_request_head(wire)
    assert str(exc.value) == malformed(kind)


def test_target_limit():
    _, r = parse(head(b"GET /" + b"a" * 65533 + b" HTTP/1.1"))
    assert len(r.target) == 65534
    c = H1Codec()
    assert c.receive_request_head(b"GET /" + b"a" * 65534 + b" HTTP/1.1\r\n") is None
    with pytest.raises(ValueError, match=re.escape(malformed("UriTooLong"))):
        c.receive_request_head(b"\r\n")


def test_header_limits():
    lines = [b"X-%d: v" % i for i in range(100)]
    _, r = parse(head(b"GET / HTTP/1.1", *lines))
    assert len(r.headers) == 100
    with pytest.raises(ValueError, match=re.escape(malformed("TooLarge"))):
        parse(head(b"GET / HTTP/1.1", *lines, b"X-100: v"))
    _, r = parse(head(b"GET / HTTP/1.1", b"x" * 65535 + b": v"))
    assert r.headers.get("x" * 65535) == b"v"
    with pytest.raises(ValueError, match=re.escape(malformed("TooLarge"))):
        parse(head(b"GET / HTTP/1.1", b"x" * 65536 + b": v"))


# --- receive_request_head: connection, expect, upgrade --------------------------------

@pytest.mark.parametrize(
    "line, lines, keep_alive, expect_continue, is_upgrade",
    [
        (b"GET / HTTP/1.1", [], True, False, False),
        (b"GET / HTTP/1.0", [], False, False, False),
        (b"POST / HTTP/1.1", [b"Expect: 100-continue"], True, True, False),
        (b"POST / HTTP/1.1", [b"Expect: 100-Continue"], True, True, False),
        (b"POST / HTTP/1.1", [b"Expect: 100-continue, x-more"], True, False, False),
        (b"POST / HTTP/1.1", [b"Expect: 100-continue", b"Expect: other"], True, False, False),
        (b"POST / HTTP/1.1", [b"Expect: other", b"Expect: 100-continue"], True, True, False),
        (b"CONNECT host:443 HTTP/1.1", [], True, False, True),
        (b"CONNECT host:443 HTTP/1.0", [b"Upgrade: x"], False, False, False),
        (b"CONNECT host:443 HTTP/1.0", [], False, False, True),
        (b"GET / HTTP/1.1", [b"Connection: upgrade", b"Upgrade: websocket"], True, False, True),
        (b"GET / HTTP/1.0", [b"Upgrade: websocket"], False, False, False),
        # Both framing fields (a smuggling shape): chunked frames the request,
        # and the connection must close after the response, whatever
        # Connection says.
        (b"POST / HTTP/1.1", [b"Transfer-Encoding: chunked", b"Content-Length: 5"], False, False, False),
        (b"POST / HTTP/1.1", [b"Content-Length: 5", b"Transfer-Encoding: chunked"], False, False, False),
        (b"POST / HTTP/1.1", [b"Transfer-Encoding: chunked", b"Content-Length: x"], False, False, False),
        (b"POST / HTTP/1.1", [b"Connection: keep-alive", b"Transfer-Encoding: chunked", b"Content-Length: 0"],
         False, False, False),
        (b"POST / HTTP/1.1", [b"Transfer-Encoding: chunked"], True, False, False),
        (b"POST / HTTP/1.1", [b"Content-Length: 5", b"Content-Length: 5"], True, False, False),
    ],
)
def test_request_flags(line, lines, keep_alive, expect_continue, is_upgrade):
    _, r = parse(head(line, b"Host: h", *lines))
    assert (r.keep_alive, r.expect_continue, r.is_upgrade) == (keep_alive, expect_continue, is_upgrade)
    assert r.http10 == line.endswith(b"1.0")


@pytest.mark.parametrize("values, http11, http10", CONNECTION_VALUES)
@pytest.mark.parametrize("version", [b"HTTP/1.1", b"HTTP/1.0"])
@pytest.mark.parametrize("framing", [[], [b"Content-Length: 1"]])
def test_request_connection_values(values, http11, http10, version, framing):
    _, r = parse(head(b"POST / " + version, b"Host: h", *connection_lines(values), *framing))
    assert r.keep_alive == (http10 if version == b"HTTP/1.0" else http11)


def test_connect_request():
    _, r = parse(head(b"CONNECT host:443 HTTP/1.1", b"Host: host:443"))
    assert (r.method, r.target, r.body_kind, r.content_length, r.is_upgrade) == ("CONNECT", "host:443", "empty", 0, True)


def test_event():
    c, r = parse(head(b"GET / HTTP/1.1", b"Host: example.com", b"X-Long: " + b"v" * 40, b"X-Tab: a\tb  "))
    assert (r.method, r.target, r.body_kind, r.content_length) == ("GET", "/", "empty", 0)
    assert (r.keep_alive, r.expect_continue, r.is_upgrade, r.http10) == (True, False, False, False)
    assert list(r.headers.items()) == [("host", b"example.com"), ("x-long", b"v" * 40), ("x-tab", b"a\tb")]
    assert r.headers is r.headers
    assert repr(r) == "H1RequestHead(method=GET, target=/, body_kind=empty)"
    assert H1RequestHead.__doc__ == "A parsed HTTP/1 request head (the event `receive_request_head` yields)."
    with pytest.raises(TypeError):
        H1RequestHead()
    with pytest.raises(AttributeError):
        r.method = "POST"
    assert c.buffered() == 0


def test_receive_request_head_argument():
    c = H1Codec()
    for bad, text in [("GET", "'str' object is not an instance of 'bytes'"),
                      (bytearray(b"GET"), "'bytearray' object is not an instance of 'bytes'"),
                      (None, "'None' is not an instance of 'bytes'")]:
        with pytest.raises(TypeError) as exc:
            c.receive_request_head(bad)
        assert str(exc.value) == text
        assert exc.value.__notes__ == ["while processing 'data'"]
    assert c.buffered() == 0


# --- receive_request_head: feeding, buffering and the recorded method ---------------------

def test_body_bytes_stay_buffered():
    c = H1Codec()
    r = c.receive_request_head(head(b"POST /upload HTTP/1.1", b"Content-Length: 5") + b"hello")
    assert (r.body_kind, r.content_length) == ("length", 5)
    assert c.buffered() == 5
    assert c.take_body() == b"hello"
    assert c.receive_request_head(b"") is None
    # The body decoder takes the framing of the head.
    d = H1BodyDecoder(r.body_kind, r.content_length)
    d.feed(b"hello")
    assert d.decode() == b"hello" and d.is_complete


def test_leading_empty_lines_are_skipped():
    c = H1Codec()
    r = c.receive_request_head(b"\r\n\n" + head(b"GET /x HTTP/1.1") + b"rest")
    assert r.target == "/x"
    assert c.take_body() == b"rest"


def test_one_byte_feeds_give_the_same_head():
    wire = head(b"POST /p?q HTTP/1.1", b"Host: h", *[b"X-%d: %s" % (i, b"v" * i) for i in range(60)],
                b"Transfer-Encoding: chunked", b"Expect: 100-continue")
    _, whole = parse(wire + b"5\r\n")
    c = H1Codec()
    results = [c.receive_request_head(wire[i:i + 1]) for i in range(len(wire))]
    assert results[:-1] == [None] * (len(wire) - 1)
    r = results[-1]
    for attr in ("method", "target", "keep_alive", "body_kind", "content_length", "expect_continue", "is_upgrade", "http10"):
        assert getattr(r, attr) == getattr(whole, attr)
    assert list(r.headers.items()) == list(whole.headers.items())
    assert c.buffered() == 0


def test_failures_and_the_buffer():
    # A tokenizer failure leaves the head buffered and fails again the same way.
    c = H1Codec()
    for _ in range(2):
        with pytest.raises(ValueError, match=re.escape(malformed("Version"))):
            c.receive_request_head(b"GET / HTTP/9.9\r\n\r\n" if c.buffered() == 0 else b"")
    assert c.buffered() == len(b"GET / HTTP/9.9\r\n\r\n")
    # A framing failure removes the head; the bytes after it stay.
    c = H1Codec()
    with pytest.raises(ValueError, match=re.escape(malformed("Header(TransferEncodingInvalid)"))):
        c.receive_request_head(head(b"POST / HTTP/1.1", b"Transfer-Encoding: gzip") + b"xyz")
    assert c.take_body() == b"xyz"
    r = c.receive_request_head(head(b"GET /next HTTP/1.1"))
    assert r.target == "/next"


def test_recorded_method():
    c = H1Codec()
    c.receive_request_head(head(b"HEAD / HTTP/1.1", b"Host: h"))
    # A later response head on the same codec is bodiless.
    r = c.receive_head(head(b"HTTP/1.1 200 OK", b"Content-Length: 10"))
    assert (r.body_kind, r.content_length) == ("empty", 0)
    # A failing request head leaves the recorded method alone.
    with pytest.raises(ValueError):
        c.receive_request_head(head(b"GET / HTTP/1.1", b"Content-Length: x"))
    r = c.receive_head(head(b"HTTP/1.1 200 OK", b"Content-Length: 10"))
    assert r.body_kind == "empty"


# --- serialize_response -------------------------------------------------------------------

DATE = re.compile(rb"date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                  rb"\d{4} \d\d:\d\d:\d\d GMT\r\n\r\n$")


def codec_after(method):
    """A codec whose recorded method is `method` (None: no request seen)."""
    c = H1Codec()
    if method is not None:
        target = b"host:443" if method == "CONNECT" else b"/"
        assert c.receive_request_head(head(method.encode() + b" " + target + b" HTTP/1.1")) is not None
    return c


def split_head(wire):
    """(status line, header lines, whether an automatic date line ended it)."""
    auto_date = DATE.search(wire) is not None
    if auto_date:
        wire = wire[:DATE.search(wire).start()] + CRLF
    assert wire.endswith(CRLF + CRLF) or wire.endswith(CRLF)
    lines = wire[:-2].split(CRLF)[:-1]
    return lines[0], lines[1:], auto_date


UNEXPECTED = "failed to encode response: user sent unexpected header"

# (recorded method, status, header pairs, kwargs, expected header lines or the
# failure text, framing: ("length", n), ("chunked",), ("close",) or ("none",),
# a response that carries no body)
RESPONSES = [
    (None, 200, [], {}, [b"content-length: 0"], ("length", 0)),
    ("GET", 200, [], {}, [b"content-length: 0"], ("length", 0)),
    ("GET", 200, [], {"chunked": True}, [b"transfer-encoding: chunked"], ("chunked",)),
    ("GET", 200, [], {"chunked": True, "http10": True}, [], ("close",)),
    ("GET", 200, [], {"http10": True}, [b"content-length: 0"], ("length", 0)),
    ("GET", 200, [], {"http10": True, "content_length": 3}, [b"content-length: 3"], ("length", 3)),
    ("GET", 404, [], {"content_length": 9}, [b"content-length: 9"], ("length", 9)),
    ("GET", 404, [], {"content_length": 9, "chunked": True}, [b"transfer-encoding: chunked"], ("chunked",)),
    ("GET", 200, [], {"content_length": 0}, [b"content-length: 0"], ("length", 0)),
    ("GET", 101, [], {}, [], ("none",)),
    ("GET", 101, [], {"content_length": 5}, [], ("none",)),
    ("GET", 101, [("transfer-encoding", "chunked")], {}, [], ("none",)),
    # HEAD: a length may be announced, nothing is framed.
    ("HEAD", 200, [], {"content_length": 5}, [b"content-length: 5"], ("none",)),
    ("HEAD", 200, [], {}, [], ("none",)),
    ("HEAD", 200, [], {"chunked": True}, [], ("none",)),
    ("HEAD", 200, [("content-length", "7")], {}, [b"content-length: 7"], ("none",)),
    ("HEAD", 200, [("content-length", "7"), ("content-length", "7")], {}, UNEXPECTED, None),
    ("HEAD", 200, [("content-length", "7")], {"content_length": 5}, [b"content-length: 7"], ("none",)),
    ("HEAD", 200, [("transfer-encoding", "chunked")], {}, [], ("none",)),
    # 204 and 304.
    ("GET", 204, [], {"content_length": 5}, [], ("none",)),
    ("GET", 204, [("transfer-encoding", "chunked")], {"chunked": True}, [], ("none",)),
    ("GET", 304, [("transfer-encoding", "gzip"), ("etag", "x")], {}, [b"etag: x"], ("none",)),
    ("GET", 304, [("trailer", "x-a")], {"chunked": True}, [], ("none",)),
    # CONNECT: a 2xx answer is a tunnel, other statuses are framed as usual.
    ("CONNECT", 200, [], {}, [], ("none",)),
    ("CONNECT", 200, [], {"content_length": 5}, [], ("none",)),
    ("CONNECT", 200, [("content-length", "0")], {}, UNEXPECTED, None),
    ("CONNECT", 200, [("transfer-encoding", "chunked")], {}, UNEXPECTED, None),
    ("CONNECT", 407, [], {"content_length": 4}, [b"content-length: 4"], ("length", 4)),
    ("CONNECT", 407, [("transfer-encoding", "chunked")], {}, [b"transfer-encoding: chunked"], ("chunked",)),
    # A caller content-length with a known length: it must agree (mended: the
    # head may not announce one length while the body is framed with another).
    ("GET", 200, [("content-length", "5")], {"content_length": 5}, [b"content-length: 5"], ("length", 5)),
    ("GET", 200, [("content-length", "005")], {"content_length": 5}, [b"content-length: 005"], ("length", 5)),
    ("GET", 200, [("content-length", "5"), ("content-length", "7")], {"content_length": 5}, [b"content-length: 5"], ("length", 5)),
    ("GET", 200, [("content-length", "7")], {"content_length": 5}, UNEXPECTED, None),
    ("GET", 200, [("content-length", "abc")], {"content_length": 5}, UNEXPECTED, None),
    ("GET", 200, [("content-length", "5, 5")], {"content_length": 5}, UNEXPECTED, None),
    ("GET", 200, [("content-length", "7")], {"content_length": 5, "http10": True}, UNEXPECTED, None),
    # A caller content-length without a length argument is dropped.
    ("GET", 200, [("content-length", "7"), ("x-a", "1")], {}, [b"x-a: 1", b"content-length: 0"], ("length", 0)),
    # With chunked: the caller's numbers decide when they agree.
    ("GET", 200, [("content-length", "007"), ("content-length", "7")], {"chunked": True}, [b"content-length: 007"], ("length", 7)),
    ("GET", 200, [("content-length", "7"), ("content-length", "8")], {"chunked": True}, UNEXPECTED, None),
    ("GET", 200, [("content-length", "7, 7")], {"chunked": True}, UNEXPECTED, None),
    ("GET", 200, [("content-length", " 7")], {"chunked": True}, UNEXPECTED, None),
    ("GET", 200, [("content-length", "")], {"chunked": True}, UNEXPECTED, None),
    ("GET", 200, [("content-length", "18446744073709551616")], {"chunked": True}, UNEXPECTED, None),
    # Transfer-encoding from the caller.
    ("GET", 200, [("transfer-encoding", "gzip")], {}, [b"transfer-encoding: gzip, chunked"], ("chunked",)),
    ("GET", 200, [("transfer-encoding", "gzip"), ("transfer-encoding", "chunked")], {}, [b"transfer-encoding: gzip, chunked"], ("chunked",)),
    ("GET", 200, [("transfer-encoding", "chunked"), ("transfer-encoding", "gzip")], {}, [b"transfer-encoding: chunked, gzip, chunked"], ("chunked",)),
    ("GET", 200, [("transfer-encoding", "gzip"), ("connection", "close")], {"content_length": 3},
     [b"transfer-encoding: gzip, chunked", b"connection: close"], ("chunked",)),
    ("GET", 200, [("transfer-encoding", "chunked"), ("content-length", "3")], {}, UNEXPECTED, None),
    ("GET", 200, [("content-length", "3"), ("transfer-encoding", "chunked")], {"content_length": 3}, UNEXPECTED, None),
    ("GET", 200, [("transfer-encoding", "chunked")], {"http10": True, "content_length": 3}, [b"content-length: 3"], ("length", 3)),
    ("GET", 200, [("transfer-encoding", "chunked")], {"http10": True, "chunked": True}, [], ("close",)),
    # Connection values are written, not interpreted.
    ("GET", 200, [("connection", "close"), ("connection", "upgrade")], {}, [b"connection: close, upgrade", b"content-length: 0"], ("length", 0)),
    ("GET", 200, [], {"keep_alive": False}, [b"content-length: 0"], ("length", 0)),
    # Trailer declarations.
    ("GET", 200, [("trailer", "X-Sum, bad name")], {"chunked": True},
     [b"trailer: X-Sum, bad name", b"transfer-encoding: chunked"], ("chunked",)),
    ("GET", 200, [("trailer", "X-Sum")], {}, [b"trailer: X-Sum", b"content-length: 0"], ("length", 0)),
    ("GET", 200, [("trailer", "X-Sum")], {"chunked": True, "http10": True}, [], ("close",)),
    # Other fields keep their order and bytes; names are lower case.
    ("GET", 200, [("Server", "wendrel"), ("X-Multi", "a"), ("x-multi", b"\xe9 b")], {"content_length": 2},
     [b"server: wendrel", b"x-multi: a", b"x-multi: \xe9 b", b"content-length: 2"], ("length", 2)),
]


@pytest.mark.parametrize("method, status, pairs, kwargs, expected, framing", RESPONSES)
def test_response_framing(method, status, pairs, kwargs, expected, framing):
    c = codec_after(method)
    if isinstance(expected, str):
        with pytest.raises(ValueError) as exc:
            c.serialize_response(status, hm(*pairs), **kwargs)
        assert str(exc.value) == expected
        assert c.body_is_eof()  # no encoder was stored
        return
    wire = c.serialize_response(status, hm(*pairs), **kwargs)
    status_line, lines, auto_date = split_head(wire)
    version = b"HTTP/1.0" if kwargs.get("http10") else b"HTTP/1.1"
    assert status_line.startswith(version + b" %d " % status)
    assert lines == expected
    assert auto_date
    if framing[0] == "length":
        n = framing[1]
        assert c.body_is_eof() == (n == 0)
        with pytest.raises(ValueError, match="^response body longer than declared Content-Length$"):
            c.serialize_data(b"x" * (n + 1))
        assert c.serialize_data(b"x" * n) == b"x" * n
        assert c.serialize_end() == b""
    elif framing[0] == "none":
        assert c.body_is_eof()
        assert c.serialize_data(b"x" * 5) == b""
        assert c.serialize_end() == b""
    elif framing[0] == "close":
        assert not c.body_is_eof()
        assert c.serialize_data(b"x" * 100) == b"x" * 100
        assert c.serialize_end() == b""
    else:
        assert not c.body_is_eof()
        assert c.serialize_data(b"0123456789") == b"A\r\n0123456789\r\n"
        assert c.serialize_end() == b"0\r\n\r\n"


@pytest.mark.parametrize(
    "status, http10, line",
    [
        (200, False, b"HTTP/1.1 200 OK"),
        (200, True, b"HTTP/1.0 200 OK"),
        (101, False, b"HTTP/1.1 101 Switching Protocols"),
        (203, False, b"HTTP/1.1 203 Non Authoritative Information"),
        (299, False, b"HTTP/1.1 299 <none>"),
        (418, False, b"HTTP/1.1 418 I'm a teapot"),
        (451, False, b"HTTP/1.1 451 Unavailable For Legal Reasons"),
        (511, False, b"HTTP/1.1 511 Network Authentication Required"),
        (999, True, b"HTTP/1.0 999 <none>"),
    ],
)
def test_status_line(status, http10, line):
    wire = H1Codec().serialize_response(status, http10=http10)
    assert wire.split(CRLF)[0] == line


@pytest.mark.parametrize(
    "status, message",
    [
        (99, "failed to encode response: invalid status code"),
        (1000, "failed to encode response: invalid status code"),
        (0, "failed to encode response: invalid status code"),
        (100, "failed to encode response: response has 1xx status code, not supported by server"),
        (102, "failed to encode response: response has 1xx status code, not supported by server"),
        (199, "failed to encode response: response has 1xx status code, not supported by server"),
    ],
)
def test_status_failures(status, message):
    with pytest.raises(ValueError) as exc:
        H1Codec().serialize_response(status)
    assert str(exc.value) == message


def test_date_line():
    import email.utils
    import time
    c = H1Codec()
    before = time.time()
    wire = c.serialize_response(200)
    after = time.time()
    m = DATE.search(wire)
    assert m is not None
    stamp = email.utils.parsedate_to_datetime(wire[m.start() + 6:m.end() - 4].decode()).timestamp()
    assert int(before) - 1 <= stamp <= after
    # Two heads within the same second carry the same value (nearly always:
    # retry across a second boundary).
    for _ in range(3):
        a, b = c.serialize_response(200), c.serialize_response(200)
        if a == b:
            break
    assert a == b
    # A caller date stands where it is in the map, and no date is added.
    wire = c.serialize_response(200, hm(("date", "x"), ("server", "s"), ("date", "y")))
    assert wire == head(b"HTTP/1.1 200 OK", b"date: x", b"date: y", b"server: s", b"content-length: 0")


def test_declared_trailers():
    c = H1Codec()
    c.serialize_response(200, hm(("trailer", "X-Sum, bad name"), ("trailer", "x-other")), chunked=True)
    sent = c.serialize_trailers(hm(("x-sum", "1"), ("x-other", "2"), ("x-undeclared", "3")))
    assert sent == b"0\r\nx-sum: 1\r\nx-other: 2\r\n\r\n"
    # Without a chunked body the declaration is written and its names are discarded.
    c.serialize_response(200, hm(("trailer", "x-sum")), chunked=True, http10=True)
    assert c.serialize_trailers(hm(("x-sum", "1"))) == b""


def test_failure_keeps_the_encoder_in_flight():
    c = H1Codec()
    c.serialize_response(200, chunked=True)
    with pytest.raises(ValueError):
        c.serialize_response(102)
    with pytest.raises(ValueError):
        c.serialize_response(200, hm(("content-length", "1"), ("transfer-encoding", "chunked")), content_length=1)
    assert c.serialize_data(b"abc") == b"3\r\nabc\r\n"
    c.serialize_response(200, content_length=2)
    assert c.serialize_data(b"ab") == b"ab"


def test_caller_map_is_not_changed():
    m = hm(("transfer-encoding", "gzip"), ("content-length", "3"))
    before = list(m.items())
    with pytest.raises(ValueError):
        H1Codec().serialize_response(200, m)
    H1Codec().serialize_response(200, m, http10=True)
    assert list(m.items()) == before


@pytest.mark.parametrize(
    "kwargs, exc_type, note, text",
    [
        ({"status": "200"}, TypeError, "status", None),
        ({"status": -1}, OverflowError, "status", "out of range integral type conversion attempted"),
        ({"status": 65536}, OverflowError, "status", "out of range integral type conversion attempted"),
        ({"headers": {}}, TypeError, "headers", "'dict' object is not an instance of 'HeaderMap'"),
        ({"keep_alive": 1}, TypeError, "keep_alive", "'int' object is not an instance of 'bool'"),
        ({"http10": None}, TypeError, "http10", "'None' is not an instance of 'bool'"),
        ({"content_length": -1}, OverflowError, "content_length", None),
        ({"content_length": 2**64}, OverflowError, "content_length", None),
        ({"chunked": 0}, TypeError, "chunked", "'int' object is not an instance of 'bool'"),
    ],
)
def test_serialize_response_arguments(kwargs, exc_type, note, text):
    args = {"status": 200, **kwargs}
    c = H1Codec()
    c.serialize_response(200, chunked=True)
    with pytest.raises(exc_type) as exc:
        c.serialize_response(**args)
    assert type(exc.value) is exc_type
    assert exc.value.__notes__ == [f"while processing '{note}'"]
    if text is not None:
        assert str(exc.value) == text
    assert not c.body_is_eof()  # the chunked encoder is still in flight


def test_serialize_response_signature():
    c = H1Codec()
    with pytest.raises(TypeError, match=re.escape("H1Codec.serialize_response() takes from 1 to 2 positional arguments but 3 were given")):
        c.serialize_response(200, None, True)
    with pytest.raises(TypeError, match=re.escape("H1Codec.serialize_response() missing 1 required positional argument: 'status'")):
        c.serialize_response()
    assert H1Codec.serialize_response.__text_signature__ == (
        "($self, status, headers=None, *, keep_alive=True, http10=False, content_length=None, chunked=False)")
    assert H1Codec.receive_request_head.__text_signature__ == "($self, data)"
    assert H1Codec.serialize_response.__doc__
