"""Running out of memory in the middle of a call.

Each case fails one allocation of the interpreter's allocators at a time,
the first, then the second, and so on, until the call goes through untouched
several times in a row. A call that meets the failure raises MemoryError (or
the panic exception, where making a small str of ours is what failed) and
leaves its object as it was and usable: what the object gives afterwards is
what an untouched object gives. A call that gets through gives what it
gives without the failure. The reference-leak run repeats every case, so a
reference lost on a failure path fails it there.

H2Codec.receive is the exception: what it consumed cannot be given back, so
a receive that meets the failure stops the codec's decoding for good.
"""

import os

import pytest

from h1_wire import head

try:
    import _testcapi
except ImportError:
    _testcapi = None

if _testcapi is None or not hasattr(_testcapi, "set_nomemory"):
    if os.environ.get("WENDREL_REQUIRE_TESTCAPI"):
        raise ImportError("_testcapi.set_nomemory is needed by the memory exhaustion tests")
    pytest.skip("this interpreter has no _testcapi.set_nomemory", allow_module_level=True)

from h2_wire import CONTINUATION, DATA, END_HEADERS, END_STREAM, HEADERS, PING, SETTINGS, frame, h
from wendrel._wendrel import (H1BodyDecoder, H1Codec, H1RequestHead, H1ResponseHead, H2Codec,
                              H2ProtocolError, HeaderMap)

RESPONSE = head(b"HTTP/1.1 200 OK", b"content-length: 3", b"x-a: 1", b"x-long: " + b"v" * 40)
REQUEST = head(b"POST /p?q HTTP/1.1", b"host: h", b"content-length: 3", b"x-custom-name: 1")
CHUNKED = b"3\r\nabc\r\n2\r\nde\r\n0\r\nx-t: 1\r\nx-u: 2\r\n\r\nNEXT"
UNTOUCHED_IN_A_ROW = 10
MAX_ALLOCATIONS = 400


def plain(v):
    """A comparable picture of a result."""
    if isinstance(v, HeaderMap):
        return ("HeaderMap", v.items())
    if isinstance(v, H1ResponseHead):
        return ("response", v.status, v.body_kind, v.content_length, v.keep_alive, plain(v.headers))
    if isinstance(v, H1RequestHead):
        return ("request", v.method, v.target, v.body_kind, v.content_length, plain(v.headers))
    if isinstance(v, (tuple, list)):
        return tuple(plain(x) for x in v)
    return v


def attempt(fn, *args):
    """fn(*args) as a comparable value, or the exception it raised."""
    try:
        return plain(fn(*args))
    except MemoryError:
        raise
    except Exception as e:
        return ("raised", type(e).__name__, str(e))


def drain(d):
    out = []
    while (chunk := attempt(d.decode)) is not None:
        out.append(chunk)
        if isinstance(chunk, tuple):
            break
    return (tuple(out), d.is_complete, attempt(d.take_trailers), attempt(d.take_buffered))


def made(cls, *steps):
    """A maker of a new `cls()` after `steps`, each a function of it."""

    def make():
        c = cls()
        for step in steps:
            step(c)
        return c

    return make


def codec(*steps):
    return made(H1Codec, *steps)


def decoder(kind, length, *data, decodes=0):
    def make():
        d = H1BodyDecoder(kind, length)
        for piece in data:
            d.feed(piece)
        for _ in range(decodes):
            d.decode()
        return d

    return make


def header_map():
    return HeaderMap([("a", "1"), ("b", "2"), ("a", "3"), ("x-not-well-known", "v" * 40)])


def buffered(c):
    return (c.buffered(), c.take_body())


def in_flight(c):
    return (c.body_is_eof(), attempt(c.serialize_data, b"y" * 12), attempt(c.serialize_end))


def h2_codec(*steps):
    return made(H2Codec, *steps)


def h2_fields(*extra):
    return HeaderMap([("x-b", "2"), ("x-not-well-known", "v" * 40), ("x-c", "3"), *extra])


def h2_blocks_after(c):
    """The blocks the encoder writes from here: what a failed call must not
    have changed."""
    return (c.serialize_request_headers(9, "GET", "https://example.com/next", h2_fields()),
            c.serialize_response_headers(11, 200, HeaderMap({"x-b": "2", "x-d": "4"})))


def h2_table_in_use(c):
    c.serialize_response_headers(1, 200, HeaderMap([("x-old", "o" * 60), ("x-b", "2")]))


# (make the object, the call, what the object gives afterwards)
CASES = {
    "map items": (header_map, lambda m: m.items(), HeaderMap.items),
    "map values": (header_map, lambda m: m.values(), HeaderMap.items),
    "map keys": (header_map, lambda m: m.keys(), HeaderMap.items),
    "map get_all": (header_map, lambda m: m.get_all("a"), HeaderMap.items),
    "map get": (header_map, lambda m: m.get("x-not-well-known"), HeaderMap.items),
    "map repr": (header_map, repr, HeaderMap.items),
    "map iter": (header_map, list, HeaderMap.items),
    "map setdefault present": (header_map, lambda m: m.setdefault("a", "9"), HeaderMap.items),
    "map setdefault absent": (header_map, lambda m: m.setdefault("x-new", "9"), HeaderMap.items),
    "map copy": (header_map, HeaderMap, HeaderMap.items),
    "map equality": (header_map, lambda m: m == HeaderMap(m), HeaderMap.items),
    "receive_head whole": (codec(), lambda c: c.receive_head(RESPONSE + b"abc"), buffered),
    "receive_head split": (
        codec(lambda c: c.receive_head(RESPONSE[:20])),
        lambda c: c.receive_head(RESPONSE[20:] + b"abc"),
        buffered,
    ),
    "receive_request_head whole": (codec(), lambda c: c.receive_request_head(REQUEST + b"abc"), buffered),
    "receive_request_head split": (
        codec(lambda c: c.receive_request_head(REQUEST[:9])),
        lambda c: c.receive_request_head(REQUEST[9:]),
        buffered,
    ),
    "take_body": (codec(lambda c: c.receive_head(RESPONSE + b"abcdef")), lambda c: c.take_body(), buffered),
    "serialize_request": (
        codec(),
        lambda c: c.serialize_request("POST", "/x", HeaderMap({"a": "1"}), content_length=12),
        in_flight,
    ),
    "serialize_response": (
        codec(lambda c: c.receive_request_head(REQUEST)),
        lambda c: c.serialize_response(200, HeaderMap({"date": "d"}), content_length=12),
        in_flight,
    ),
    "serialize_data length": (
        codec(lambda c: c.serialize_request("POST", "/", content_length=20)),
        lambda c: c.serialize_data(b"x" * 8),
        in_flight,
    ),
    "serialize_data chunked": (
        codec(lambda c: c.serialize_request("POST", "/", chunked=True)),
        lambda c: c.serialize_data(b"x" * 8),
        in_flight,
    ),
    "serialize_end": (
        codec(lambda c: c.serialize_request("POST", "/", chunked=True)),
        lambda c: c.serialize_end(),
        in_flight,
    ),
    "serialize_trailers": (
        lambda: (codec(lambda c: c.serialize_request("POST", "/", chunked=True, trailer_fields=["x-t"]))(),
                 HeaderMap({"x-t": "1", "x-u": "2"})),
        lambda ct: ct[0].serialize_trailers(ct[1]),
        lambda ct: in_flight(ct[0]),
    ),
    "h2 serialize_request_headers": (
        h2_codec(h2_table_in_use),
        lambda c: c.serialize_request_headers(3, "POST", "https://example.com/p", h2_fields()),
        h2_blocks_after,
    ),
    "h2 serialize_response_headers, evicting": (
        h2_codec(lambda c: c.set_send_header_table_size(200), h2_table_in_use),
        lambda c: c.serialize_response_headers(3, 201, h2_fields(("x-e", "e" * 50))),
        h2_blocks_after,
    ),
    "h2 serialize_trailers, size updates pending": (
        h2_codec(h2_table_in_use, lambda c: c.set_send_header_table_size(0),
                 lambda c: c.set_send_header_table_size(300)),
        lambda c: c.serialize_trailers(3, h2_fields()),
        h2_blocks_after,
    ),
    "h2 serialize_response_headers, longer than foreseen": (
        h2_codec(h2_table_in_use),
        # Bytes past 0x7f take more than a byte each in Huffman code.
        lambda c: c.serialize_response_headers(3, 200, HeaderMap({"x-f": b"\xff" * 60})),
        h2_blocks_after,
    ),
    "h2 serialize_request_headers in continuations": (
        h2_codec(h2_table_in_use, lambda c: c.set_send_max_frame_size(5)),
        lambda c: c.serialize_request_headers(3, "GET", "https://example.com/p", h2_fields()),
        h2_blocks_after,
    ),
    "decode a slice": (decoder("chunked", 0, CHUNKED), lambda d: d.decode(), drain),
    "decode a copy": (decoder("length", 5, b"ab", b"cde"), lambda d: d.decode(), drain),
    "take_trailers": (decoder("chunked", 0, CHUNKED, decodes=3), lambda d: d.take_trailers(), drain),
    "take_buffered": (decoder("length", 2, b"abXY", decodes=1), lambda d: d.take_buffered(), drain),
    "take_buffered copied": (decoder("length", 2, b"ab", b"XY", decodes=1), lambda d: d.take_buffered(), drain),
}


def is_panic(e):
    return type(e).__name__ == "PanicException" and not isinstance(e, Exception)


def each_failed_allocation(make, call):
    """Runs call(make()) with the first, second, ... allocation failing, until
    it goes through untouched several times in a row; yields, for each run,
    the allocation that failed, the object, the result and whether the call
    raised (MemoryError, or the panic exception where making a small str of
    ours is what failed)."""
    failures = in_a_row = 0
    for n in range(MAX_ALLOCATIONS):
        o = make()
        _testcapi.set_nomemory(n, n + 1)  # only the allocation after the n-th fails
        result = None
        try:
            result = call(o)
        except MemoryError:
            raised = True
        except BaseException as e:
            if not is_panic(e):
                raise
            raised = True
        else:
            raised = False
        finally:
            _testcapi.remove_mem_hooks()
        yield n + 1, o, result, raised
        if raised:
            failures += 1
            in_a_row = 0
        else:
            in_a_row += 1
            if in_a_row == UNTOUCHED_IN_A_ROW:
                break
    assert in_a_row == UNTOUCHED_IN_A_ROW and failures > 0


@pytest.mark.parametrize("make, call, after", CASES.values(), ids=CASES.keys())
def test_failed_allocation_leaves_the_object_usable(make, call, after):
    untouched = after(make())
    o = make()
    done = (plain(call(o)), after(o))
    for n, o, result, raised in each_failed_allocation(make, call):
        if raised:
            assert after(o) == untouched, f"allocation {n} failed"
        else:
            assert (plain(result), after(o)) == done, f"allocation {n} failed"


# An HTTP/2 connection's first bytes: SETTINGS, a request whose block goes
# on in a CONTINUATION and feeds the table, its body, a PING.
BLOCK = h("82 86 84 41 01 78 40 08") + b"x-custom" + h("05") + b"value"
H2_CONNECTION = (frame(SETTINGS, 0, 0, h("000300000064")) + frame(HEADERS, 0, 1, BLOCK[:9])
                 + frame(CONTINUATION, END_HEADERS, 1, BLOCK[9:])
                 + frame(DATA, END_STREAM, 1, b"body") + frame(PING, 0, 0, b"12345678"))
H2_AFTER = frame(HEADERS, END_HEADERS, 3, h("82 86 84 be bf")) + frame(PING, 0, 0, b"abcdefgh")
STOPPED = (2, "decoding stopped after running out of memory")


def h2_events(evs):
    return [(type(e).__name__, getattr(e, "stream_id", None),
             list(e.headers.items()) if hasattr(e, "headers") else None) for e in evs]


@pytest.mark.parametrize("fed_first", [0, 20, 30])
def test_receive_that_runs_out_of_memory_stops_decoding(fed_first):
    def make():
        c = H2Codec("server")
        c.receive(H2_CONNECTION[:fed_first])
        return c

    rest = H2_CONNECTION[fed_first:]
    untouched = make()
    done = (h2_events(untouched.receive(rest)), h2_events(untouched.receive(H2_AFTER)))
    go_away = H2Codec().serialize_go_away(1, 2)

    for n, c, evs, raised in each_failed_allocation(make, lambda c: c.receive(rest)):
        if raised:
            # The events are lost and the decoder may have moved: the codec
            # refuses to decode on, the same way every time, but still
            # writes what the driver needs to end the connection.
            for _ in range(2):
                with pytest.raises(H2ProtocolError) as e:
                    c.receive(H2_AFTER)
                assert e.value.args == STOPPED, f"allocation {n} failed"
            assert c.serialize_go_away(1, 2) == go_away
            assert c.serialize_response_headers(1, 200)[9:] == h("88")
        else:
            assert (h2_events(evs), h2_events(c.receive(H2_AFTER))) == done, f"allocation {n} failed"


# A large DATA frame asks for a bytes object of its own once a quarter of
# it is buffered; when that object cannot be made the frame goes on in the
# buffer, and it arrives whole all the same.
LARGE_DATA = bytes(range(256)) * 20
LARGE_FRAME = frame(DATA, END_STREAM, 1, LARGE_DATA)
QUARTER = 9 + len(LARGE_DATA) // 4


def test_a_large_data_frame_arrives_whole_whatever_allocation_fails():
    # A PING in front, whose event can fail to be made; then a quarter of
    # the frame and a little more, which asks for its bytes object.
    first = frame(PING, 0, 0, b"12345678") + LARGE_FRAME[:QUARTER + 100]
    for n, c, evs, raised in each_failed_allocation(lambda: H2Codec("server"),
                                                    lambda c: c.receive(first)):
        if raised:
            with pytest.raises(H2ProtocolError) as e:
                c.receive(LARGE_FRAME[QUARTER + 100:])
            assert e.value.args == STOPPED, f"allocation {n} failed"
        else:
            assert [e.data for e in evs] == [b"12345678"], f"allocation {n} failed"
            [ev] = c.receive(LARGE_FRAME[QUARTER + 100:])
            assert ev.data == LARGE_DATA, f"allocation {n} failed"
