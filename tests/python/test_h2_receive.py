"""H2Codec.receive: frame cutting, the checks of each frame type, header
blocks across CONTINUATION frames, connection and stream errors."""
import random

import pytest

from h2_wire import (ACK, CONTINUATION, DATA, END_HEADERS, END_STREAM, GOAWAY, HEADERS, PADDED,
                     PING, PRIORITY, PRIORITY_FLAG, PUSH_PROMISE, REQUEST_BLOCK, RST_STREAM,
                     SETTINGS, STATUS_200, WINDOW_UPDATE, frame, h, literal, literal_long,
                     setting)
from wendrel._wendrel import H2Codec, H2Error, H2ProtocolError

PING_FRAME = frame(PING, 0, 0, b"12345678")


def load(name):
    return "failed to load frame: " + name


def hpack(name):
    return "HPACK decoding failed: Hpack(" + name + ")"


def headers(block, flags=END_HEADERS, stream=1):
    return frame(HEADERS, flags, stream, block)


# With a list limit of 100: a HEADERS frame whose block is over size (the
# field is dropped) and whose undecoded rest, a cut representation, waits.
OVER_SIZE_THEN_CUT = headers(literal(b"x-a", b"v" * 70) + h("00 05 61"), 0)


# Every connection error of receive, with its reason and message. `setup`
# prepares the codec; the bytes are fed in one call.
CONNECTION_ERRORS = [
    ("frame too long", None, h("004001 00 00 00000001"), 6,
     "frame length exceeds SETTINGS_MAX_FRAME_SIZE"),
    ("expected continuation", None, headers(REQUEST_BLOCK, 0) + PING_FRAME, 1,
     "expected CONTINUATION frame"),
    ("expected continuation, unknown type", None, headers(REQUEST_BLOCK, 0) + frame(10), 1,
     "expected CONTINUATION frame"),
    ("data on stream 0", None, frame(DATA, 0, 0, b"x"), 1, load("InvalidStreamId")),
    ("headers on stream 0", None, frame(HEADERS, END_HEADERS, 0, STATUS_200), 1,
     load("InvalidStreamId")),
    ("settings on stream 1", None, frame(SETTINGS, 0, 1), 1, load("InvalidStreamId")),
    ("ping on stream 1", None, frame(PING, 0, 1, b"12345678"), 1, load("InvalidStreamId")),
    ("data padded empty", None, frame(DATA, PADDED, 1), 1, load("TooMuchPadding")),
    ("data pad equals length", None, frame(DATA, PADDED, 1, h("05 41 00 00 00")), 1,
     load("TooMuchPadding")),
    ("headers pad too long", None, frame(HEADERS, PADDED | END_HEADERS, 1, h("02 88")), 1,
     load("TooMuchPadding")),
    ("headers padded empty", None, frame(HEADERS, PADDED | END_HEADERS, 1), 1,
     load("MalformedMessage")),
    ("headers priority short", None, frame(HEADERS, PRIORITY_FLAG | END_HEADERS, 1, h("00000003")),
     1, load("MalformedMessage")),
    ("enable push 2", None, frame(SETTINGS, 0, 0, setting(2, 2)), 1, load("InvalidSettingValue")),
    ("initial window too big", None, frame(SETTINGS, 0, 0, setting(4, 2**31)), 1,
     load("InvalidSettingValue")),
    ("max frame size 16383", None, frame(SETTINGS, 0, 0, setting(5, 16383)), 1,
     load("InvalidSettingValue")),
    ("max frame size 2**24", None, frame(SETTINGS, 0, 0, setting(5, 2**24)), 1,
     load("InvalidSettingValue")),
    ("connect protocol 2", None, frame(SETTINGS, 0, 0, setting(8, 2)), 1,
     load("InvalidSettingValue")),
    ("bad setting after good", None, frame(SETTINGS, 0, 0, setting(3, 5) + setting(2, 7)), 1,
     load("InvalidSettingValue")),
    ("window update 0", None, frame(WINDOW_UPDATE, 0, 3, h("00000000")), 1,
     load("InvalidWindowUpdateValue")),
    ("window update 0 with reserved bit", None, frame(WINDOW_UPDATE, 0, 0, h("80000000")), 1,
     load("InvalidWindowUpdateValue")),
    ("priority length 4", None, frame(PRIORITY, 0, 1, h("00000003")), 1,
     load("InvalidPayloadLength")),
    ("rst length 3", None, frame(RST_STREAM, 0, 1, h("000000")), 1, load("InvalidPayloadLength")),
    ("settings ack with payload", None, frame(SETTINGS, ACK, 0, setting(3, 1)), 1,
     load("InvalidPayloadLength")),
    ("settings 7 bytes", None, frame(SETTINGS, 0, 0, b"\0" * 7), 1,
     load("InvalidPayloadAckSettings")),
    ("ping 7 bytes", None, frame(PING, 0, 0, b"1234567"), 1, load("BadFrameSize")),
    ("goaway 7 bytes", None, frame(GOAWAY, 0, 0, b"\0" * 7), 1, load("BadFrameSize")),
    ("window update 3 bytes", None, frame(WINDOW_UPDATE, 0, 0, h("000001")), 1,
     load("BadFrameSize")),
    ("priority on stream 0", None, frame(PRIORITY, 0, 0, h("0000000110")), 1,
     "PRIORITY frame with stream ID 0"),
    ("push promise", None, frame(PUSH_PROMISE, END_HEADERS, 1, h("00000002 88")), 1,
     "PUSH_PROMISE received but server push is disabled"),
    ("continuation alone", None, frame(CONTINUATION, END_HEADERS, 1, STATUS_200), 1,
     "received unexpected CONTINUATION frame"),
    ("continuation for another stream", None,
     headers(REQUEST_BLOCK, 0) + frame(CONTINUATION, END_HEADERS, 3), 1,
     "CONTINUATION frame stream ID does not match previous frame stream ID"),
    ("too many continuations", lambda c: c.set_max_recv_frame_size(16777215),
     headers(REQUEST_BLOCK, 0) + frame(CONTINUATION, 0, 1) * 6, 11, "too_many_continuations"),
    ("continuation over the ignorable limit", lambda c: c.set_max_header_list_size(100),
     OVER_SIZE_THEN_CUT + frame(CONTINUATION, 0, 1, b"b" * 89), 9,
     "CONTINUATION frame header block size over ignorable limit"),
    ("header list way too large", lambda c: c.set_max_header_list_size(10),
     headers(literal(b"x", b"v" * 8)), 11, "decoded header list size over abuse limit"),
    # HPACK errors: every code a block can produce.
    ("hpack empty name", None, headers(h("00 00 00")), 1, hpack("NeedMore(UnexpectedEndOfStream)")),
    ("hpack string past the end", None, headers(h("00")), 1,
     hpack("NeedMore(UnexpectedEndOfStream)")),
    ("hpack integer cut", None, headers(h("FF 80")), 1, hpack("NeedMore(IntegerUnderflow)")),
    ("hpack string cut", None, headers(h("00 05 61")), 1, hpack("NeedMore(StringUnderflow)")),
    ("hpack index 0", None, headers(h("80")), 1, hpack("InvalidTableIndex")),
    ("hpack index 62 of empty table", None, headers(h("BE")), 1, hpack("InvalidTableIndex")),
    ("hpack huffman eos padding", None, headers(h("00 01 61 81 FF")), 1,
     hpack("InvalidHuffmanCode")),
    ("hpack upper-case name", None, headers(literal(b"A", b"")), 1, hpack("InvalidUtf8")),
    ("hpack name with a double quote", None, headers(literal(b'a"b', b"")), 1,
     hpack("InvalidUtf8")),
    ("hpack two-digit status", None, headers(literal(b":status", b"20")), 1,
     hpack("InvalidUtf8")),
    ("hpack table status 099", None, headers(h("08 03 30 39 39")), 1,
     hpack("InvalidStatusCode")),
    ("hpack unknown pseudo-header", None, headers(literal(b":foo", b"")), 1,
     hpack("InvalidPseudoheader")),
    ("hpack size update past the maximum", None, headers(h("3F E2 1F")), 1,
     hpack("InvalidMaxDynamicSize")),
    ("hpack size update after a header", None, headers(h("88 3F E1 1F")), 1,
     hpack("InvalidMaxDynamicSize")),
    ("hpack integer overflow", None, headers(h("FF 80 80 80 80")), 1, hpack("IntegerOverflow")),
]


@pytest.mark.parametrize("setup, data, reason, message",
                         [c[1:] for c in CONNECTION_ERRORS], ids=[c[0] for c in CONNECTION_ERRORS])
def test_connection_errors(setup, data, reason, message):
    c = H2Codec()
    if setup is not None:
        setup(c)
    with pytest.raises(H2ProtocolError) as e:
        c.receive(PING_FRAME + data)
    assert e.value.args == (reason, message)
    assert isinstance(e.value, H2Error)


def test_events_before_an_error_are_discarded_and_the_failing_frame_stays_consumed():
    c = H2Codec()
    tail = frame(PING, 0, 0, b"abcdefgh")[:5]
    with pytest.raises(H2ProtocolError) as e:
        c.receive(PING_FRAME + frame(GOAWAY, 0, 0, b"\0" * 7) + tail)
    assert e.value.args == (1, load("BadFrameSize"))
    assert c.buffered() == len(tail)
    assert [ev.data for ev in c.receive(frame(PING, 0, 0, b"abcdefgh")[5:])] == [b"abcdefgh"]


def test_frame_too_long_is_refused_from_its_head_and_keeps_it():
    c = H2Codec()
    head = h("004001 00 00 00000001")
    for _ in range(2):
        with pytest.raises(H2ProtocolError) as e:
            c.receive(head if c.buffered() == 0 else b"")
        assert e.value.args[0] == 6
        assert c.buffered() == 9
    c.set_max_recv_frame_size(16385)
    [ev] = c.receive(b"z" * 16385)
    assert (ev.stream_id, len(ev.data)) == (1, 16385)
    assert c.buffered() == 0


def test_a_pending_block_survives_an_error_before_its_continuation():
    c = H2Codec()
    assert c.receive(headers(REQUEST_BLOCK, 0)) == []
    with pytest.raises(H2ProtocolError):
        c.receive(PING_FRAME)
    [ev] = c.receive(frame(CONTINUATION, END_HEADERS, 1, literal(b"x-a", b"1")))
    assert (ev.method, ev.path, dict(ev.headers.items())) == ("GET", "/", {"x-a": b"1"})


def test_a_failing_continuation_loses_the_block():
    c = H2Codec()
    c.receive(headers(REQUEST_BLOCK, 0))
    with pytest.raises(H2ProtocolError):
        c.receive(frame(CONTINUATION, END_HEADERS, 3))
    with pytest.raises(H2ProtocolError) as e:
        c.receive(frame(CONTINUATION, END_HEADERS, 1))
    assert e.value.args == (1, "received unexpected CONTINUATION frame")


def test_empty_and_partial_input():
    c = H2Codec()
    assert c.receive(b"") == []
    assert c.receive(PING_FRAME[:8]) == []
    assert c.buffered() == 8
    c2 = H2Codec()
    assert c2.receive(h("00 00")) == []
    assert c2.buffered() == 2


@pytest.mark.parametrize("data", [bytearray(b"x"), memoryview(b"x"), "x", None])
def test_data_must_be_bytes(data):
    with pytest.raises(TypeError) as e:
        H2Codec().receive(data)
    assert e.value.__notes__ == ["while processing 'data'"]


# --- events -------------------------------------------------------------------------


def test_settings_values():
    [ack, full, last, repeated] = H2Codec().receive(
        frame(SETTINGS, ACK)
        + frame(SETTINGS, 0, 0, b"".join(setting(i, v) for i, v in
                                         [(1, 100), (2, 1), (3, 7), (4, 2**31 - 1), (5, 16777215),
                                          (6, 9), (8, 1), (7, 3), (0x99, 5)]))
        + frame(SETTINGS, 0, 0, setting(5, 16384) + setting(7, 1))
        + frame(SETTINGS, 0, 0, setting(3, 1) + setting(3, 2) + setting(2, 0)))
    names = ["header_table_size", "enable_push", "max_concurrent_streams", "initial_window_size",
             "max_frame_size", "max_header_list_size"]
    assert ack.ack is True and [getattr(ack, n) for n in names] == [None] * 6
    assert repr(ack) == ("Settings(ack=true, max_concurrent_streams=None, "
                         "initial_window_size=None, max_frame_size=None)")
    assert [getattr(full, n) for n in names] == [100, True, 7, 2**31 - 1, 16777215, 9]
    assert repr(full) == ("Settings(ack=false, max_concurrent_streams=Some(7), "
                          "initial_window_size=Some(2147483647), max_frame_size=Some(16777215))")
    assert [getattr(last, n) for n in names] == [None, None, None, None, 16384, None]
    assert (repeated.max_concurrent_streams, repeated.enable_push) == (2, False)


@pytest.mark.parametrize("flags, payload, data, flow", [
    (0, b"hello", b"hello", 5),
    (END_STREAM, b"", b"", 0),
    (PADDED, h("03 41 00 00 00"), b"A", 5),
    (PADDED | END_STREAM, h("00 41"), b"A", 2),
    (PADDED, h("00"), b"", 1),
])
def test_data_events(flags, payload, data, flow):
    [ev] = H2Codec().receive(frame(DATA, flags, 0x80000003, payload))
    assert (ev.stream_id, ev.end_stream, ev.data, ev.flow_controlled_len) == \
        (3, bool(flags & END_STREAM), data, flow)
    assert ev.data is ev.data
    assert repr(ev) == "Data(stream_id=3, end_stream=%s, len=%d)" % (
        "true" if flags & END_STREAM else "false", len(data))


def test_control_events():
    evs = H2Codec().receive(
        frame(PING, ACK, 0, b"abcdefgh") + frame(GOAWAY, 0, 5, h("80000007 0000000b") + b"bye")
        + frame(GOAWAY, 0, 0, h("00000001 00000000")) + frame(RST_STREAM, 0, 0, h("deadbeef"))
        + frame(WINDOW_UPDATE, 0, 0, h("80000001")) + frame(WINDOW_UPDATE, 0, 9, h("7fffffff"))
        + frame(PRIORITY, 0, 5, h("80000003 10")) + frame(10, 0xFF, 1, b"??")
        + frame(255, 0, 0) + PING_FRAME)
    kinds = [type(e).__name__ for e in evs]
    assert kinds == ["H2FramePing", "H2FrameGoAway", "H2FrameGoAway", "H2FrameRstStream",
                     "H2FrameWindowUpdate", "H2FrameWindowUpdate", "H2FramePriority",
                     "H2FramePing"]
    ping, goaway, goaway_empty, rst, wu0, wu9, prio, ping2 = evs
    assert (ping.ack, ping.data, ping2.ack, ping2.data) == (True, b"abcdefgh", False, b"12345678")
    assert (goaway.last_stream_id, goaway.error_code, goaway.debug_data) == (7, 11, b"bye")
    assert goaway_empty.debug_data == b"" and goaway.debug_data is goaway.debug_data
    assert (rst.stream_id, rst.error_code) == (0, 0xDEADBEEF)
    assert (wu0.stream_id, wu0.increment, wu9.stream_id, wu9.increment) == (0, 1, 9, 2**31 - 1)
    assert prio.stream_id == 5


def test_headers_event_of_a_response():
    [ev] = H2Codec().receive(headers(STATUS_200 + literal(b"x-a", b"1") + literal(b"x-a", b"2")
                                       + literal(b"x-b", b"")))
    assert (ev.stream_id, ev.end_stream, ev.end_headers, ev.status) == (1, False, True, 200)
    assert (ev.method, ev.scheme, ev.authority, ev.path) == (None, None, None, None)
    assert ev.headers is ev.headers
    assert list(ev.headers.items()) == [("x-a", b"1"), ("x-a", b"2"), ("x-b", b"")]
    assert repr(ev) == "Headers(stream_id=1, status=Some(200), end_stream=false, fields=3)"
    ev.headers.add("x-c", b"3")
    assert repr(ev) == "Headers(stream_id=1, status=Some(200), end_stream=false, fields=4)"


@pytest.mark.parametrize("method", [b"GET", b"M-SEARCH", b"get", b"PATCH"])
def test_headers_event_of_a_request(method):
    block = (literal(b":method", method) + literal(b":scheme", b"https")
             + literal(b":authority", b"\xc3\xa9.example") + literal(b":path", b"/a?b")
             + literal(b":protocol", b"websocket"))
    [ev] = H2Codec().receive(headers(block, END_HEADERS | END_STREAM, 0x80000005))
    assert (ev.stream_id, ev.end_stream, ev.method, ev.scheme, ev.authority, ev.path,
            ev.status) == (5, True, method.decode(), "https", "é.example", "/a?b", None)
    assert len(ev.headers) == 0
    assert repr(ev) == "Headers(stream_id=5, status=None, end_stream=true, fields=0)"
    # A standard method is one str shared by every event; another method
    # is a str of its own.
    [again] = H2Codec().receive(headers(block, END_HEADERS | END_STREAM, 7))
    assert (again.method is ev.method) == (method in (b"GET", b"PATCH"))


def test_padded_and_prioritized_headers():
    payload = h("02") + h("80000003 ff") + STATUS_200 + b"\0\0"
    [ev] = H2Codec().receive(frame(HEADERS, PADDED | PRIORITY_FLAG | END_HEADERS, 1, payload))
    assert (ev.stream_id, ev.status) == (1, 200)


# --- stream errors -------------------------------------------------------------------------


@pytest.mark.parametrize("bad", [
    frame(HEADERS, PRIORITY_FLAG | END_HEADERS, 3, h("00000003 10") + STATUS_200),
    # The stream error waits for the end of the block.
    frame(HEADERS, PRIORITY_FLAG, 3, h("80000003 10") + h("00 05"))
    + frame(CONTINUATION, END_HEADERS, 3, h("61 62 63 64 65 00")),
    headers(literal(b"connection", b"close"), 0, 3) + frame(CONTINUATION, END_HEADERS, 3, STATUS_200),
    frame(PRIORITY, 0, 3, h("80000003 10")),
    headers(literal(b"connection", b"close") + STATUS_200, stream=3),
    headers(literal(b"te", b"gzip"), stream=3),
    headers(literal(b"x-a", b"1") + literal(b":path", b"/"), stream=3),
    headers(literal(b":path", b"/") + literal(b":path", b"/"), stream=3),
])
def test_stream_errors_are_events_and_the_batch_survives(bad):
    c = H2Codec()
    evs = c.receive(PING_FRAME + bad + PING_FRAME)
    assert [type(e).__name__ for e in evs] == ["H2FramePing", "H2FrameStreamError", "H2FramePing"]
    assert (evs[1].stream_id, evs[1].error_code) == (3, 1)
    assert c.receive(headers(STATUS_200))[0].status == 200


def test_a_malformed_fragment_still_feeds_the_dynamic_table():
    c = H2Codec()
    # connection: close, then a field added to the table with incremental indexing.
    [err] = c.receive(headers(literal(b"connection", b"close") + h("40 03 78 2d 61 01 31")))
    assert type(err).__name__ == "H2FrameStreamError"
    [ev] = c.receive(headers(STATUS_200 + h("be")))
    assert list(ev.headers.items()) == [("x-a", b"1")]


# The peer's encoder applied every block below to its table: x-user alice
# goes into it on stream 1, x-user mallory on stream 3, whose HEADERS frame
# depends on its own stream, and stream 5 refers to the newest entry.
SELF_DEPENDENT_AMONG_OTHERS = h(
    "00001f010500000001828684000a3a617574686f7269747901684006782d7573657205616c696365"
    "000015012500000003000000030f4006782d75736572076d616c6c6f7279"
    "000012010500000005828684000a3a617574686f726974790168be")


def test_a_block_whose_stream_fails_is_still_decoded():
    evs = H2Codec("server").receive(SELF_DEPENDENT_AMONG_OTHERS)
    assert [type(e).__name__ for e in evs] == ["H2FrameHeaders", "H2FrameStreamError",
                                               "H2FrameHeaders"]
    assert (evs[1].stream_id, evs[1].error_code) == (3, 1)
    assert list(evs[0].headers.items()) == [("x-user", b"alice")]
    assert list(evs[2].headers.items()) == [("x-user", b"mallory")]


@pytest.mark.parametrize("first", [
    frame(HEADERS, PRIORITY_FLAG, 3, h("00000003 10") + literal(b"x-a", b"1")),
    headers(literal(b"te", b"gzip"), 0, 3),
    headers(literal(b"x-a", b"1") + literal(b":path", b"/"), 0, 3),
], ids=["self-dependent", "te gzip", "path after a field"])
def test_a_stream_error_is_reported_once_its_block_is_complete(first):
    # The block goes on in a CONTINUATION that adds an entry to the table.
    c = H2Codec()
    evs = c.receive(PING_FRAME + first)
    assert [type(e).__name__ for e in evs] == ["H2FramePing"]
    evs = c.receive(frame(CONTINUATION, END_HEADERS, 3, h("40 03 78 2d 62 01 32"))
                    + headers(STATUS_200 + h("be"), stream=5) + PING_FRAME)
    assert [type(e).__name__ for e in evs] == ["H2FrameStreamError", "H2FrameHeaders",
                                               "H2FramePing"]
    assert evs[0].stream_id == 3
    assert list(evs[1].headers.items()) == [("x-b", b"2")]


# Blocks a request must not have, each followed by a field cut by any
# frame boundary: the outcome is the one of the whole block in one frame.
MALFORMED_THEN_MORE = {
    "connection close": literal(b"connection", b"close") + literal(b"x-long", b"v" * 20),
    "second path": REQUEST_BLOCK + literal(b":path", b"/two") + literal(b"x-long", b"v" * 20),
    "path after a field": h("82 86") + literal(b"x-a", b"1") + literal(b":path", b"/")
    + literal(b"x-long", b"v" * 20),
    "te gzip": literal(b"te", b"gzip") + literal(b"x-long", b"v" * 20),
}


@pytest.mark.parametrize("block", MALFORMED_THEN_MORE.values(), ids=MALFORMED_THEN_MORE.keys())
def test_a_malformed_block_fails_wherever_its_frames_are_cut(block):
    for cut in range(len(block) + 1):
        c = H2Codec()
        evs = c.receive(headers(block[:cut], 0) + frame(CONTINUATION, END_HEADERS, 1, block[cut:])
                        + PING_FRAME)
        assert [type(e).__name__ for e in evs] == ["H2FrameStreamError", "H2FramePing"], cut


def test_a_never_indexed_field_stays_never_indexed_when_forwarded():
    # x-secret in the never-indexed form, x-plain without indexing.
    [ev] = H2Codec().receive(headers(STATUS_200 + h("10") + literal(b"x-secret", b"abc")[1:]
                                     + literal(b"x-plain", b"def")))
    assert list(ev.headers.items()) == [("x-secret", b"abc"), ("x-plain", b"def")]
    onward = H2Codec()
    first = onward.serialize_response_headers(1, 200, ev.headers)
    again = onward.serialize_response_headers(3, 200, ev.headers)
    # :status 200, then x-secret as a never-indexed literal, x-plain added
    # to the table; the second time only x-plain is indexed.
    assert first[9:11] == h("88 10") and again[9:11] == h("88 10")
    assert again[-1:] == h("be") and first[-1:] != h("be")


@pytest.mark.parametrize("value, ok", [(b"trailers", True), (b"Trailers", False),
                                       (b"trailers, gzip", False), (b"", False)])
def test_te(value, ok):
    [ev] = H2Codec().receive(headers(STATUS_200 + literal(b"te", value)))
    assert (type(ev).__name__ == "H2FrameHeaders") is ok


# --- header-list limits ------------------------------------------------------------------------


# Field sizes n are made of a one-byte name and n - 33 value bytes; a
# :status in front measures 42.
@pytest.mark.parametrize("limit, status, sizes, kept", [
    (100, False, [60, 45, 33], [60]),
    (100, True, [40, 33], [40]),
    (200, True, [40, 33], [40, 33]),
    (42, True, [], []),
    (43, True, [], []),
    (10, False, [40], []),
])
def test_list_size_limit(limit, status, sizes, kept):
    c = H2Codec()
    c.set_max_header_list_size(limit)
    block = (STATUS_200 if status else b"") + b"".join(literal(b"a", b"v" * (n - 33))
                                                       for n in sizes)
    [ev] = c.receive(headers(block))
    assert ev.status == (200 if status and limit > 42 else None)
    assert [len(v) + 33 for _, v in ev.headers.items()] == kept


@pytest.mark.parametrize("limit, size", [(10, 41), (100, 401)])
def test_past_four_times_the_limit_is_a_connection_error(limit, size):
    c = H2Codec()
    c.set_max_header_list_size(limit)
    with pytest.raises(H2ProtocolError) as e:
        c.receive(headers(literal_long(b"a", b"v" * (size - 33))))
    assert e.value.args == (11, "decoded header list size over abuse limit")


def test_continuation_at_the_ignorable_limit_is_still_decoded():
    c = H2Codec()
    c.set_max_header_list_size(100)
    # 3 waiting bytes + 9 + 88 = 100: appended; the field completes and the
    # over-size block drops it.
    assert c.receive(OVER_SIZE_THEN_CUT + frame(CONTINUATION, 0, 1, b"bbbb" + h("53") + b"v" * 83)) \
        == []
    [ev] = c.receive(frame(CONTINUATION, END_HEADERS, 1))
    assert list(ev.headers.items()) == []


def test_a_list_four_times_over_stops_decoding_at_once():
    c = H2Codec()
    c.set_max_header_list_size(100)
    # The field passes 400 and the decoder stops before the bad index after it.
    with pytest.raises(H2ProtocolError) as e:
        c.receive(headers(literal_long(b"x-a", b"v" * 400) + h("80")))
    assert e.value.args == (11, "decoded header list size over abuse limit")


def test_a_list_four_times_over_fails_in_however_many_frames():
    # Sizes 62, 203 and 203 against a limit of 100: past 400 with the third,
    # the two dropped fields counting wherever the frames end.
    fields = [literal(b"x-a", b"v" * 27), literal_long(b"x-b", b"v" * 168),
              literal_long(b"x-c", b"v" * 168)]
    for cuts in [(3,), (1, 3), (2, 3), (1, 2, 3)]:
        c = H2Codec()
        c.set_max_header_list_size(100)
        parts = [b"".join(fields[a:b]) for a, b in zip((0,) + cuts, cuts)]
        data = headers(parts[0], END_HEADERS if len(parts) == 1 else 0)
        for i, part in enumerate(parts[1:], 2):
            data += frame(CONTINUATION, END_HEADERS if i == len(parts) else 0, 1, part)
        with pytest.raises(H2ProtocolError) as e:
            c.receive(data)
        assert e.value.args == (11, "decoded header list size over abuse limit"), cuts


# (max_header_list_size, max_recv_frame_size) or None for the defaults, and
# the cap: the formula over the stored values, frame sizes past what a
# frame can carry included.
CONTINUATION_CAPS = [
    (None, 1280),
    ((100000, 16384), 7),
    ((16777216, 16777215), 5),
    ((4294967295, 4294967295), 5),
    ((4294967295, 16777216), 318),
    ((4294967295, 16777215), 320),
]


@pytest.mark.parametrize("sizes, cap", CONTINUATION_CAPS)
def test_continuation_flood_stops_at_the_cap(sizes, cap):
    def codec():
        c = H2Codec()
        if sizes is not None:
            c.set_max_header_list_size(sizes[0])
            c.set_max_recv_frame_size(sizes[1])
        return c

    c = codec()
    assert c.receive(headers(REQUEST_BLOCK, 0) + frame(CONTINUATION, 0, 1) * cap) == []
    with pytest.raises(H2ProtocolError) as e:
        c.receive(frame(CONTINUATION, 0, 1))
    assert e.value.args == (11, "too_many_continuations")
    [ev] = codec().receive(headers(REQUEST_BLOCK, 0) + frame(CONTINUATION, 0, 1) * cap
                           + frame(CONTINUATION, END_HEADERS, 1))
    assert ev.path == "/"


@pytest.mark.parametrize("size", [0, 1, 16777216, 4294967295])
def test_frame_sizes_are_kept_as_given(size):
    # A frame is refused only when it is longer than the size given.
    c = H2Codec()
    c.set_max_recv_frame_size(size)
    assert c.receive(frame(SETTINGS)) != []
    if size < 8:
        with pytest.raises(H2ProtocolError) as e:
            c.receive(PING_FRAME)
        assert e.value.args == (6, "frame length exceeds SETTINGS_MAX_FRAME_SIZE")
    else:
        assert c.receive(PING_FRAME) != []


def test_a_representation_cut_across_frames():
    block = STATUS_200 + literal(b"x-long", b"v" * 100) + literal(b"x-b", b"2")
    c = H2Codec()
    pieces = [block[i:i + 7] for i in range(0, len(block), 7)]
    data = headers(pieces[0], 0) + b"".join(frame(CONTINUATION, 0, 1, p) for p in pieces[1:-1]) \
        + frame(CONTINUATION, END_HEADERS, 1, pieces[-1])
    [ev] = c.receive(data)
    assert list(ev.headers.items()) == [("x-long", b"v" * 100), ("x-b", b"2")]


# --- splits ------------------------------------------------------------------------------------


def describe(events):
    out = []
    for e in events:
        d = {k: getattr(e, k) for k in dir(e) if not k.startswith("_")}
        if "headers" in d:
            d["headers"] = list(d["headers"].items())
        out.append((type(e).__name__, d))
    return out


MIXED = (frame(SETTINGS, 0, 0, setting(3, 100)) + headers(REQUEST_BLOCK, 0)
         + frame(CONTINUATION, 0, 1, literal(b"x-a", b"1" * 50))
         + frame(CONTINUATION, END_HEADERS, 1, literal(b"x-b", b"2"))
         + frame(DATA, PADDED | END_STREAM, 1, h("02") + b"body" + b"\0\0")
         + PING_FRAME + frame(WINDOW_UPDATE, 0, 1, h("00000010"))
         + frame(PRIORITY, 0, 3, h("00000001 20")) + frame(RST_STREAM, 0, 1, h("00000008"))
         + headers(h("be") + STATUS_200, END_HEADERS | END_STREAM, 3)
         + frame(GOAWAY, 0, 0, h("00000003 00000000") + b"done"))


def test_every_split_gives_the_same_events():
    whole = describe(H2Codec().receive(MIXED))
    assert len(whole) == 9
    bytewise = H2Codec()
    evs = []
    for i in range(len(MIXED)):
        evs += bytewise.receive(MIXED[i:i + 1])
    assert describe(evs) == whole
    rng = random.Random(7)
    for _ in range(50):
        c, evs, i = H2Codec(), [], 0
        while i < len(MIXED):
            n = rng.randint(1, 40)
            evs += c.receive(MIXED[i:i + n])
            i += n
        assert describe(evs) == whole
        assert c.buffered() == 0


# --- large DATA frames over many calls -----------------------------------------------------------
# Once a quarter of a large DATA frame is buffered, the rest of its data goes
# straight into the bytes object that becomes the event's data.


def large_data_frame(data, pad=None, stream=1):
    if pad is None:
        return frame(DATA, END_STREAM, stream, data)
    return frame(DATA, PADDED | END_STREAM, stream, bytes([pad]) + data + b"\0" * pad)


LARGE_DATA = bytes(range(256)) * 20 + b"tail"


@pytest.mark.parametrize("pad", [None, 0, 255])
def test_a_large_data_frame_cut_anywhere_gives_the_same_events(pad):
    wire = large_data_frame(LARGE_DATA, pad) + PING_FRAME
    length = len(wire) - len(PING_FRAME) - 9
    data_at = 9 + (pad is not None)
    # Inside the head, after it, after the pad length, around the quarter,
    # inside the data, where the padding starts, inside it, at the end of
    # the frame and inside the frame after it.
    cuts = sorted({3, 9, 10, 9 + length // 4 - 1, 9 + length // 4, 9 + length // 2,
                   data_at + len(LARGE_DATA), 9 + length - 1, 9 + length, 9 + length + 4})
    whole = describe(H2Codec().receive(wire))
    plans = [[c] for c in cuts] + [[a, b] for a in cuts for b in cuts if a < b]
    for plan in plans:
        c, evs, at = H2Codec(), [], 0
        for end in plan + [len(wire)]:
            evs += c.receive(wire[at:end])
            consumed = max(b for b in (0, 9 + length, len(wire)) if b <= end)
            assert c.buffered() == end - consumed, plan
            at = end
        assert describe(evs) == whole, plan


def test_data_handed_over_stay_as_received():
    c = H2Codec()
    c.set_max_recv_frame_size(1 << 20)
    frames = [large_data_frame(bytes([i]) * 100000 + b"end", stream=2 * i + 1) for i in range(3)]
    got = []
    for f in frames:
        for at in range(0, len(f), 4096):
            got += c.receive(f[at:at + 4096])
    assert [len(e.data) for e in got] == [100003] * 3
    # Later receives, of frames stored and of frames from the buffer, leave
    # the data handed over as they were.
    c.receive(frames[0])
    for i, e in enumerate(got):
        assert type(e.data) is bytes and e.data is e.data
        assert e.data == bytes([i]) * 100000 + b"end"
        assert e.flow_controlled_len == 100003


def test_a_frame_over_a_lowered_limit_stays_though_partly_stored():
    c = H2Codec()
    c.set_max_recv_frame_size(1 << 20)
    wire = large_data_frame(LARGE_DATA * 4) + PING_FRAME
    assert c.receive(wire[:10000]) == []
    c.set_max_recv_frame_size(16384)
    for at, end in [(10000, 15000), (15000, len(wire))]:
        with pytest.raises(H2ProtocolError) as e:
            c.receive(wire[at:end])
        assert e.value.args == (6, "frame length exceeds SETTINGS_MAX_FRAME_SIZE")
        assert c.buffered() == end
    c.set_max_recv_frame_size(1 << 20)
    whole = H2Codec()
    whole.set_max_recv_frame_size(1 << 20)
    assert describe(c.receive(b"")) == describe(whole.receive(wire))
    assert c.buffered() == 0


# --- threads -----------------------------------------------------------------------------------


def test_a_codec_shared_among_threads():
    import threading

    # Each unit is whole frames, so its events do not depend on which call
    # came first; a call that saw another's bytes would show foreign events.
    units = [frame(PING, 0, 0, i.to_bytes(8, "big"))
             + frame(DATA, END_STREAM, 2 * i + 1, b"d" * (i % 50))
             + headers(STATUS_200 + literal(b"x-i", str(i).encode()), stream=2 * i + 1)
             for i in range(800)]
    serial_codec = H2Codec()
    serial = [describe(serial_codec.receive(u)) for u in units]

    shared = H2Codec()
    results = [None] * len(units)
    buffered = []
    next_unit = iter(range(len(units)))
    take = threading.Lock()
    start = threading.Barrier(8)

    def run():
        start.wait()
        while True:
            with take:
                i = next(next_unit, None)
            if i is None:
                return
            results[i] = describe(shared.receive(units[i]))
            buffered.append(shared.buffered())

    threads = [threading.Thread(target=run) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial
    assert buffered == [0] * len(units)


@pytest.mark.parametrize("queued, update, ok", [
    (None, "3f e1 1f", True),    # 4096, the default allowed maximum
    (None, "3f e2 1f", False),   # 4097
    (4097, "3f e2 1f", True),
    (8192, "3f e1 3f", True),    # 8192
    (100, "3f e1 1f", False),    # the allowed maximum shrank to 100
    (100, "3f 45", True),        # 100
])
def test_size_updates_are_bounded_by_our_setting(queued, update, ok):
    c = H2Codec()
    if queued is not None:
        c.set_recv_header_table_size(queued)
    data = headers(h(update) + STATUS_200)
    if ok:
        assert c.receive(data)[0].status == 200
    else:
        with pytest.raises(H2ProtocolError) as e:
            c.receive(data)
        assert e.value.args == (1, hpack("InvalidMaxDynamicSize"))
