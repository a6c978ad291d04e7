"""One H1Codec and one H1BodyDecoder fed from many threads at once.

Every piece a thread feeds is a whole unit of the stream (a header line, a
chunk, a fixed-size record), so whatever order the object's lock lets the
feeds in, the stream is valid, and what comes out is a permutation of the
pieces: nothing lost, nothing duplicated, each thread's pieces in the order
it fed them.
"""
import pytest

from stress import THREADS, hammer, rounds
from wendrel._wendrel import H1BodyDecoder, H1Codec

RECORD = 16  # divides the decoder's largest piece, so pieces hold whole records


def record(k, i):
    r = b"%03d-%06d-pads\n" % (k, i)
    assert len(r) == RECORD
    return r


def in_thread_order(records):
    """True when the records of each thread appear in the order it fed them."""
    last = {}
    for r in records:
        k, i = int(r[:3]), int(r[4:10])
        if last.get(k, -1) >= i:
            return False
        last[k] = i
    return True


# --- events: attributes made on first read -------------------------------------------

@pytest.mark.parametrize("attr", ["target", "method"])
def test_event_attribute_first_read_from_many_threads(attr):
    # Every racing first read gets the one object the event keeps.
    for _ in range(ROUNDS):
        h = H1Codec().receive_request_head(b"PURGE /caf\xc3\xa9/" + b"x" * 40 + b" HTTP/1.1\r\n\r\n")
        got = hammer(lambda k: getattr(h, attr))
        assert got[0] == {"target": "/caf\u00e9/" + "x" * 40, "method": "PURGE"}[attr]
        if attr == "target":
            assert all(g is got[0] for g in got)
        else:
            assert all(g == got[0] for g in got)


# --- H1Codec: head lines from every thread ------------------------------------------

LINES = 12  # per thread: 8 threads stay inside the limit of 100 header lines
ROUNDS = 10

SIDES = [
    # (first line, receive method, final lines, check of the parsed head)
    (b"HTTP/1.1 200 OK\r\n", "receive_head", b"content-length: 4\r\n\r\nbody",
     lambda h: (h.status, h.body_kind, h.content_length) == (200, "length", 4)),
    (b"POST /up HTTP/1.1\r\n", "receive_request_head", b"content-length: 4\r\n\r\nbody",
     lambda h: (h.method, h.target, h.body_kind, h.content_length) == ("POST", "/up", "length", 4)),
]


@pytest.mark.parametrize("first, method, last, check", SIDES, ids=["client", "server"])
def test_codec_head_lines_from_many_threads(first, method, last, check):
    codec = H1Codec()
    receive = getattr(codec, method)

    def setup(r):
        assert receive(first) is None

    def work(r, k):
        seen = 0
        for i in range(LINES):
            assert receive(b"x-%d-%d: %d.%d\r\n" % (k, i, r, i)) is None
            # Nothing is consumed before the head is whole, so the buffer
            # only grows, by at least what this thread fed.
            now = codec.buffered()
            assert now > seen
            seen = now

    def finish(r, _):
        head = receive(last)
        assert check(head)
        fields = [(n, v) for n, v in head.headers.items() if n.startswith("x-")]
        expected = [("x-%d-%d" % (k, i), b"%d.%d" % (r, i)) for k in range(THREADS) for i in range(LINES)]
        assert sorted(fields) == sorted(expected)
        for k in range(THREADS):
            mine = [n for n, _ in fields if n.startswith("x-%d-" % k)]
            assert mine == ["x-%d-%d" % (k, i) for i in range(LINES)]
        assert codec.take_body() == b"body"
        assert codec.buffered() == 0

    rounds(ROUNDS, setup, work, finish)


def test_codec_serializes_from_many_threads():
    # Every thread frames chunked requests, so whichever request stored its
    # framing last, the encoder each body call finds frames the same way.
    codec = H1Codec()
    head = b"POST /t HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n"

    def work(k):
        data = b"%d" % k
        for _ in range(100):
            assert codec.serialize_request("POST", "/t", chunked=True) == head
            assert codec.serialize_data(data) == b"%x\r\n%s\r\n" % (len(data), data)
            assert not codec.body_is_eof()

    hammer(work)
    assert codec.serialize_end() == b"0\r\n\r\n"


# --- H1BodyDecoder: records from every thread ---------------------------------------

PER_THREAD = 200
TOTAL = THREADS * PER_THREAD * RECORD

DECODERS = [
    # (kind, length, wire of one record, how the body ends)
    ("length", TOTAL, lambda rec: rec, lambda dec: None),
    ("chunked", 0, lambda rec: b"%x\r\n%s\r\n" % (len(rec), rec), lambda dec: dec.feed(b"0\r\n\r\n")),
    ("close", 0, lambda rec: rec, lambda dec: dec.mark_eof()),
]


@pytest.mark.parametrize("kind, length, wire, end", DECODERS, ids=[d[0] for d in DECODERS])
def test_decoder_fed_from_many_threads(kind, length, wire, end):
    dec = H1BodyDecoder(kind, length)

    def work(k):
        pieces = []
        for i in range(PER_THREAD):
            dec.feed(wire(record(k, i)))
            if i % 3 == 0:
                piece = dec.decode()
                if piece is not None:
                    pieces.append(piece)
        return pieces

    pieces = [p for got in hammer(work) for p in got]
    end(dec)
    while (piece := dec.decode()) is not None:
        pieces.append(piece)
    assert dec.is_complete
    records = []
    for piece in pieces:
        assert piece and len(piece) % RECORD == 0
        # A piece is one stretch of the stream.
        mine = [piece[j:j + RECORD] for j in range(0, len(piece), RECORD)]
        assert in_thread_order(mine)
        records += mine
    assert sorted(records) == sorted(record(k, i) for k in range(THREADS) for i in range(PER_THREAD))
    if kind == "chunked":
        assert dec.take_trailers() is None
