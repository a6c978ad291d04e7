"""H1BodyDecoder: length, chunked and close-delimited bodies, trailers, errors."""

import sys

import pytest

from wendrel._wendrel import H1BodyDecoder

MALFORMED = "malformed HTTP/1 body: "


def drain(dec):
    """Decodes until the decoder needs more bytes or completes."""
    out = b""
    while True:
        chunk = dec.decode()
        if chunk is None:
            return out
        assert chunk
        out += chunk


def test_length_body_and_pipelined_rest():
    dec = H1BodyDecoder("length", 5)
    dec.feed(b"hel")
    assert dec.decode() == b"hel"
    assert not dec.is_complete
    dec.feed(b"loX")
    assert dec.decode() == b"lo"
    assert dec.is_complete
    assert dec.decode() is None
    dec.feed(b"Y")
    assert dec.take_buffered() == b"XY"
    assert dec.take_buffered() == b""


def test_length_body_ended_early():
    dec = H1BodyDecoder("length", 5)
    dec.feed(b"hel")
    dec.mark_eof()
    assert dec.decode() == b"hel"
    with pytest.raises(ValueError) as exc:
        dec.decode()
    assert str(exc.value) == MALFORMED + "end of file before message length reached"
    assert not dec.is_complete


@pytest.mark.parametrize(
    "kind, length",
    [("empty", 0), ("Length", 9), ("length", 0), ("CHUNKED", 0), ("", 7)],
)
def test_kinds_complete_at_construction(kind, length):
    dec = H1BodyDecoder(kind, length)
    assert dec.is_complete
    assert dec.decode() is None


def test_close_delimited_in_steps():
    dec = H1BodyDecoder("close")
    dec.feed(b"x" * 20000)
    assert [len(dec.decode()) for _ in range(3)] == [8192, 8192, 3616]
    assert dec.decode() is None
    assert not dec.is_complete
    dec.mark_eof()
    assert dec.decode() is None
    assert dec.is_complete


CHUNKED_OK = [
    (b"5\r\nhello\r\n0\r\n\r\n", b"hello"),
    (b"5;name=value\r\nhello\r\n0\r\n\r\n", b"hello"),
    (b"5 ;x\r\nhello\r\n0\r\n\r\n", b"hello"),
    (b"0" * 19 + b"5\r\nhello\r\n0\r\n\r\n", b"hello"),
    (b"a\r\n0123456789\r\n1\r\nZ\r\n0\r\n\r\n", b"0123456789Z"),
]


@pytest.mark.parametrize("wire, body", CHUNKED_OK)
def test_chunked_bodies(wire, body):
    dec = H1BodyDecoder("chunked")
    dec.feed(wire)
    assert drain(dec) == body
    assert dec.is_complete
    assert dec.take_trailers() is None


@pytest.mark.parametrize("wire, body", CHUNKED_OK)
def test_chunked_one_byte_at_a_time(wire, body):
    dec = H1BodyDecoder("chunked")
    got = b""
    for i in range(len(wire)):
        dec.feed(wire[i : i + 1])
        got += drain(dec)
    assert got == body
    assert dec.is_complete


CHUNKED_ERRORS = [
    (b"5\nhello", False, "Invalid chunk size line: Invalid Size"),
    (b" 5\r\n", False, "Invalid chunk size line: missing size digit"),
    (b"5 5\r\n", False, "Invalid chunk size linear white space"),
    (b"1" + b"0" * 16 + b"\r\n", False, "invalid chunk size: overflow"),
    (b"5;a\nb", False, "invalid chunk extension contains newline"),
    (b"1;" + b"e" * 16384 + b"\r\n", False, "chunk extensions over limit"),
    (b"5\rx", False, "Invalid chunk size LF"),
    (b"5\r\nhelloX\n", False, "Invalid chunk body CR"),
    (b"5\r\nhello\rX", False, "Invalid chunk body LF"),
    (b"0\r\nX: 1\rx", False, "Invalid trailer end LF"),
    (b"0\r\n\rx", False, "Invalid chunk end LF"),
    (b"0\r\n" + b"x" * 16384, False, "chunk trailers bytes over limit"),
    (b"5\r\nhel", True, "end of file before message length reached"),
    (b"5\r\nhello", True, "unexpected EOF during chunk size line"),
    (b"5\r\nhello\r\n0\r\nX: 1\r\n", True, "unexpected EOF during chunk size line"),
    (b"", True, "unexpected EOF during chunk size line"),
]


@pytest.mark.parametrize("wire, eof, text", CHUNKED_ERRORS)
def test_chunked_errors(wire, eof, text):
    dec = H1BodyDecoder("chunked")
    dec.feed(wire)
    if eof:
        dec.mark_eof()
    with pytest.raises(ValueError) as exc:
        drain(dec)
    assert str(exc.value) == MALFORMED + text
    assert not dec.is_complete


def test_nothing_fed():
    dec = H1BodyDecoder("chunked")
    assert dec.decode() is None
    assert not dec.is_complete


@pytest.mark.parametrize(
    "args, kwargs, exc_type, note",
    [
        ((1,), {}, TypeError, "kind"),
        (("length", None), {}, TypeError, "length"),
        (("length", -1), {}, OverflowError, "length"),
        (("length", 2**64), {}, OverflowError, "length"),
    ],
)
def test_constructor_argument_errors(args, kwargs, exc_type, note):
    with pytest.raises(exc_type) as exc:
        H1BodyDecoder(*args, **kwargs)
    assert exc.value.__notes__ == [f"while processing '{note}'"]


@pytest.mark.parametrize("data", [bytearray(b"x"), "x", None, memoryview(b"x")])
def test_feed_wants_bytes(data):
    dec = H1BodyDecoder("close")
    with pytest.raises(TypeError) as exc:
        dec.feed(data)
    assert exc.value.__notes__ == ["while processing 'data'"]


def test_class_surface():
    assert H1BodyDecoder.__text_signature__ == "(kind, length=0)"
    assert H1BodyDecoder.decode.__text_signature__ == "($self)"
    assert H1BodyDecoder("length", 2**64 - 1).is_complete is False
    with pytest.raises(TypeError):

        class Sub(H1BodyDecoder):
            pass


# --- trailers ----------------------------------------------------------------------


def test_trailers_stored_last_value_wins():
    dec = H1BodyDecoder("chunked")
    dec.feed(b"3\r\nabc\r\n0\r\nExpires: 0\r\nX-A: 1\r\nx-a: 2\r\n\r\nNEXT")
    assert dec.decode() == b"abc"
    assert dec.decode() is None
    assert dec.is_complete
    trailers = dec.take_trailers()
    assert trailers.items() == [("expires", b"0"), ("x-a", b"2")]
    assert dec.take_trailers() is None
    assert dec.take_buffered() == b"NEXT"


def test_trailers_not_before_completion():
    dec = H1BodyDecoder("chunked")
    dec.feed(b"0\r\nX-A: 1\r\n")
    assert dec.decode() is None
    assert dec.take_trailers() is None
    dec.feed(b"\r\n")
    assert dec.decode() is None
    assert dec.take_trailers().items() == [("x-a", b"1")]


def trailer_lines(n):
    return b"".join(b"X-%d: v\r\n" % i for i in range(n))


@pytest.mark.parametrize(
    "section, text",
    [
        (trailer_lines(100) + b"\r\n", "chunk trailers count overflow"),
        (b"Bad Name: 1\r\n\r\n", "invalid header name"),
        (b"X: a\x01b\r\n\r\n", "invalid header value"),
        (b"X: 1\nY: 2\r\n\r\n", "too many headers"),
        (b" folded: 1\r\n\r\n", "invalid header name"),
    ],
)
def test_trailer_errors(section, text):
    dec = H1BodyDecoder("chunked")
    dec.feed(b"0\r\n" + section)
    with pytest.raises(ValueError) as exc:
        drain(dec)
    assert str(exc.value) == MALFORMED + text


def test_99_trailer_lines():
    dec = H1BodyDecoder("chunked")
    dec.feed(b"0\r\n" + trailer_lines(99) + b"\r\n")
    assert drain(dec) == b""
    assert len(dec.take_trailers()) == 99


# --- input read in place -----------------------------------------------------------


def test_whole_piece_is_handed_on():
    dec = H1BodyDecoder("length", 2048)
    piece = bytes(range(256)) * 4
    dec.feed(piece)
    assert dec.decode() is piece
    rest = b"y" * 1024 + b"NEXT"
    dec.feed(rest)
    assert dec.decode() == b"y" * 1024
    assert dec.take_buffered() == b"NEXT"


def test_unread_rest_survives_later_feeds():
    dec = H1BodyDecoder("close")
    first = bytes(i % 251 for i in range(20000))
    dec.feed(first)
    got = dec.decode()
    second = b"\x00tail"
    dec.feed(second)
    del first
    got += drain(dec)
    dec.mark_eof()
    assert dec.decode() is None and dec.is_complete
    assert got == bytes(i % 251 for i in range(20000)) + second


def test_chunk_split_across_feeds_with_rest_kept():
    dec = H1BodyDecoder("chunked")
    dec.feed(b"6\r\nabc")
    assert dec.decode() == b"abc"
    dec.feed(b"def\r\n0\r\n\r\nHTTP")
    assert dec.decode() == b"def"
    assert dec.decode() is None and dec.is_complete
    dec.feed(b"/1.1")
    assert dec.take_buffered() == b"HTTP/1.1"


# (kind, length, fed bytes, decode calls, bytes left, whether the fed object
# is still kept): the decoder reads a fed object in place only while what is
# left of it is at least half of it; a smaller rest is copied and the object
# released.
CHUNKED_BODY = b"3e8\r\n" + b"x" * 1000 + b"\r\n0\r\n\r\n"
KEPT_OR_COPIED = [
    ("length", 1999, b"x" * 2000, 1, 1, False),
    ("length", 1000, b"x" * 2000, 1, 1000, True),
    ("length", 1001, b"x" * 2000, 1, 999, False),
    ("close", 0, b"x" * 20000, 1, 11808, True),
    ("close", 0, b"x" * 20000, 2, 3616, False),
    ("chunked", 0, CHUNKED_BODY + b"y" * 10, 1, 17, False),  # the data; its framing is left
    ("chunked", 0, CHUNKED_BODY + b"y" * 10, 2, 10, False),  # the end; the next message is left
    ("chunked", 0, CHUNKED_BODY + b"y" * 1100, 2, 1100, True),
]


@pytest.mark.parametrize("kind, length, fed, calls, left, kept", KEPT_OR_COPIED,
                         ids=[f"{c[0]}-{c[1]}-of-{len(c[2])}-x{c[3]}" for c in KEPT_OR_COPIED])
def test_a_fed_object_is_kept_while_most_of_it_is_unread(kind, length, fed, calls, left, kept):
    dec = H1BodyDecoder(kind, length)
    alone = sys.getrefcount(fed)
    dec.feed(fed)
    assert sys.getrefcount(fed) == alone + 1
    got = b"".join(dec.decode() or b"" for _ in range(calls))
    assert sys.getrefcount(fed) == alone + kept
    rest = dec.take_buffered()
    assert (len(rest), rest) == (left, fed[len(fed) - left:])
    assert got == (fed[:len(fed) - left] if kind != "chunked" else b"x" * 1000)
    assert sys.getrefcount(fed) == alone
