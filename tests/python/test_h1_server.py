"""H1Codec, server side: request heads (framing, smuggling shapes, flags,
limits, feeding) and response heads."""

import re

import pytest

CRLF = b"\r\n"


def head(*lines):
    return b"".join(line + CRLF for line in lines) + CRLF


def hm(w, *pairs):
    m = w.HeaderMap()
    for name, value in pairs:
        m.add(name, value)
    return m


def parse(w, wire):
    c = w.H1Codec()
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
def test_request_framing(w, lines, http10, expected, lengths):
    version = b"HTTP/1.0" if http10 else b"HTTP/1.1"
    wire = head(b"POST / " + version, b"Host: h", *lines)
    c = w.H1Codec()
    if isinstance(expected, str):
        with pytest.raises(ValueError) as exc:
            c.receive_request_head(wire)
        assert str(exc.value) == malformed(expected)
        assert type(exc.value) is ValueError
        return
    r = c.receive_request_head(wire)
    assert (r.body_kind, r.content_length) == expected
    assert r.headers.get_all("content-length") == lengths


def test_bare_cr_before_the_request_line(w):
    with pytest.raises(ValueError, match=re.escape(malformed("Header(Token)"))):
        w.H1Codec().receive_request_head(b"\rGET / HTTP/1.1\r\n\r\n")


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
    ],
)
def test_request_line(w, line, method, target):
    _, r = parse(w, head(line, b"Host: h"))
    assert (r.method, r.target) == (method, target)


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
def test_request_line_failures(w, wire, kind):
    with pytest.raises(ValueError) as exc:
        w.H1Codec().receive_request_head(wire)
    assert str(exc.value) == malformed(kind)


def test_target_limit(w):
    _, r = parse(w, head(b"GET /" + b"a" * 65533 + b" HTTP/1.1"))
    assert len(r.target) == 65534
    c = w.H1Codec()
    assert c.receive_request_head(b"GET /" + b"a" * 65534 + b" HTTP/1.1\r\n") is None
    with pytest.raises(ValueError, match=re.escape(malformed("UriTooLong"))):
        c.receive_request_head(b"\r\n")


def test_header_limits(w):
    lines = [b"X-%d: v" % i for i in range(100)]
    _, r = parse(w, head(b"GET / HTTP/1.1", *lines))
    assert len(r.headers) == 100
    with pytest.raises(ValueError, match=re.escape(malformed("TooLarge"))):
        parse(w, head(b"GET / HTTP/1.1", *lines, b"X-100: v"))
    _, r = parse(w, head(b"GET / HTTP/1.1", b"x" * 65535 + b": v"))
    assert r.headers.get("x" * 65535) == b"v"
    with pytest.raises(ValueError, match=re.escape(malformed("TooLarge"))):
        parse(w, head(b"GET / HTTP/1.1", b"x" * 65536 + b": v"))


# --- receive_request_head: connection, expect, upgrade --------------------------------

@pytest.mark.parametrize(
    "line, lines, keep_alive, expect_continue, is_upgrade",
    [
        (b"GET / HTTP/1.1", [], True, False, False),
        (b"GET / HTTP/1.1", [b"Connection: close"], False, False, False),
        (b"GET / HTTP/1.1", [b"Connection: close", b"Connection: keep-alive"], True, False, False),
        (b"GET / HTTP/1.1", [b"Connection: Upgrade, Close"], False, False, False),
        (b"GET / HTTP/1.0", [], False, False, False),
        (b"GET / HTTP/1.0", [b"Connection: keep-alive"], True, False, False),
        (b"GET / HTTP/1.0", [b"Connection: Keep-Alive", b"Connection: close"], False, False, False),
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
    ],
)
def test_request_flags(w, line, lines, keep_alive, expect_continue, is_upgrade):
    _, r = parse(w, head(line, b"Host: h", *lines))
    assert (r.keep_alive, r.expect_continue, r.is_upgrade) == (keep_alive, expect_continue, is_upgrade)
    assert r.http10 == line.endswith(b"1.0")


def test_connect_request(w):
    _, r = parse(w, head(b"CONNECT host:443 HTTP/1.1", b"Host: host:443"))
    assert (r.method, r.target, r.body_kind, r.content_length, r.is_upgrade) == ("CONNECT", "host:443", "empty", 0, True)


def test_event(w):
    c, r = parse(w, head(b"GET / HTTP/1.1", b"Host: example.com", b"X-Long: " + b"v" * 40, b"X-Tab: a\tb  "))
    assert (r.method, r.target, r.body_kind, r.content_length) == ("GET", "/", "empty", 0)
    assert (r.keep_alive, r.expect_continue, r.is_upgrade, r.http10) == (True, False, False, False)
    assert list(r.headers.items()) == [("host", b"example.com"), ("x-long", b"v" * 40), ("x-tab", b"a\tb")]
    assert r.headers is r.headers
    assert repr(r) == "H1RequestHead(method=GET, target=/, body_kind=empty)"
    assert w.H1RequestHead.__doc__ == "A parsed HTTP/1 request head (the event `receive_request_head` yields)."
    with pytest.raises(TypeError):
        w.H1RequestHead()
    with pytest.raises(AttributeError):
        r.method = "POST"
    assert c.buffered() == 0


def test_receive_request_head_argument(w):
    c = w.H1Codec()
    for bad, text in [("GET", "'str' object is not an instance of 'bytes'"),
                      (bytearray(b"GET"), "'bytearray' object is not an instance of 'bytes'"),
                      (None, "'None' is not an instance of 'bytes'")]:
        with pytest.raises(TypeError) as exc:
            c.receive_request_head(bad)
        assert str(exc.value) == text
        assert exc.value.__notes__ == ["while processing 'data'"]
    assert c.buffered() == 0


# --- receive_request_head: feeding, buffering and the recorded method ---------------------

def test_body_bytes_stay_buffered(w):
    c = w.H1Codec()
    r = c.receive_request_head(head(b"POST /upload HTTP/1.1", b"Content-Length: 5") + b"hello")
    assert (r.body_kind, r.content_length) == ("length", 5)
    assert c.buffered() == 5
    assert c.take_body() == b"hello"
    assert c.receive_request_head(b"") is None
    # The body decoder takes the framing of the head.
    d = w.H1BodyDecoder(r.body_kind, r.content_length)
    d.feed(b"hello")
    assert d.decode() == b"hello" and d.is_complete


def test_leading_empty_lines_are_skipped(w):
    c = w.H1Codec()
    r = c.receive_request_head(b"\r\n\n" + head(b"GET /x HTTP/1.1") + b"rest")
    assert r.target == "/x"
    assert c.take_body() == b"rest"


def test_one_byte_feeds_give_the_same_head(w):
    wire = head(b"POST /p?q HTTP/1.1", b"Host: h", *[b"X-%d: %s" % (i, b"v" * i) for i in range(60)],
                b"Transfer-Encoding: chunked", b"Expect: 100-continue")
    _, whole = parse(w, wire + b"5\r\n")
    c = w.H1Codec()
    results = [c.receive_request_head(wire[i:i + 1]) for i in range(len(wire))]
    assert results[:-1] == [None] * (len(wire) - 1)
    r = results[-1]
    for attr in ("method", "target", "keep_alive", "body_kind", "content_length", "expect_continue", "is_upgrade", "http10"):
        assert getattr(r, attr) == getattr(whole, attr)
    assert list(r.headers.items()) == list(whole.headers.items())
    assert c.buffered() == 0


def test_failures_and_the_buffer(w):
    # A tokenizer failure leaves the head buffered and fails again the same way.
    c = w.H1Codec()
    for _ in range(2):
        with pytest.raises(ValueError, match=re.escape(malformed("Version"))):
            c.receive_request_head(b"GET / HTTP/9.9\r\n\r\n" if c.buffered() == 0 else b"")
    assert c.buffered() == len(b"GET / HTTP/9.9\r\n\r\n")
    # A framing failure removes the head; the bytes after it stay.
    c = w.H1Codec()
    with pytest.raises(ValueError, match=re.escape(malformed("Header(TransferEncodingInvalid)"))):
        c.receive_request_head(head(b"POST / HTTP/1.1", b"Transfer-Encoding: gzip") + b"xyz")
    assert c.take_body() == b"xyz"
    r = c.receive_request_head(head(b"GET /next HTTP/1.1"))
    assert r.target == "/next"


def test_recorded_method(w):
    c = w.H1Codec()
    c.receive_request_head(head(b"HEAD / HTTP/1.1", b"Host: h"))
    # A later response head on the same codec is bodiless.
    r = c.receive_head(head(b"HTTP/1.1 200 OK", b"Content-Length: 10"))
    assert (r.body_kind, r.content_length) == ("empty", 0)
    # A failing request head leaves the recorded method alone.
    with pytest.raises(ValueError):
        c.receive_request_head(head(b"GET / HTTP/1.1", b"Content-Length: x"))
    r = c.receive_head(head(b"HTTP/1.1 200 OK", b"Content-Length: 10"))
    assert r.body_kind == "empty"
