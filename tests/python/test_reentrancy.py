"""Python code that runs in the middle of a call re-enters the same object.

A finalizer (run when an object we release dies, or by a collection that an
allocation starts) or a method of a caller's argument may call back into the
object whose method is running. Such a call must see a consistent object and
return; it must never wait for a lock its own thread holds.
"""

import collections.abc
import gc
import sys
import threading

import pytest

from h1_wire import head
from wendrel import _wendrel as w
from wendrel._wendrel import H1BodyDecoder, H1Codec, HeaderMap

RESPONSE = head(b"HTTP/1.1 200 OK", b"content-length: 3", b"x-a: 1") + b"abc"
REQUEST = head(b"GET /x HTTP/1.1", b"host: h")


def bounded(fn):
    """Runs `fn` in a thread and returns its result. The join's bound only
    turns a deadlock into a failure instead of a hang of the whole run."""
    out = {}

    def run():
        try:
            out["value"] = fn()
        except BaseException as e:  # handed to the test's thread
            out["error"] = e

    t = threading.Thread(target=run, daemon=True)
    t.start()
    t.join(120)
    assert not t.is_alive(), "the call never returned: a lock waits for its own thread"
    if "error" in out:
        raise out["error"]
    return out.get("value")


class GcTrap:
    """Cyclic garbage whose finalizer runs `probe`: with the collector's
    thresholds at 1, an allocation inside a call can collect it there."""

    def __init__(self, probe, seen):
        self.me = self
        self.probe = probe
        self.seen = seen

    def __del__(self):
        self.seen.append(self.probe())


@pytest.fixture
def gc_traps():
    """Calls fn(i) many times with fresh traps of `probe` around; returns
    what the probes saw."""
    old = gc.get_threshold()

    def run(probe, fn, rounds=200):
        seen = []
        gc.set_threshold(1, 1, 1)
        try:
            for i in range(rounds):
                GcTrap(probe, seen)
                fn(i)
            gc.collect()
        finally:
            gc.set_threshold(*old)
        return seen

    yield run
    gc.set_threshold(*old)


def test_fed_bytes_released_by_the_next_feed():
    d = H1BodyDecoder("length", 100)
    seen = []

    class B(bytes):
        def __del__(self):
            seen.append(d.is_complete)

    def feed_twice():
        d.feed(B(b"abc"))
        d.feed(b"def")
        return d.decode()

    assert bounded(feed_twice) == b"abcdef"
    assert seen == [False]


@pytest.mark.parametrize(
    "call",
    [
        lambda hm: hm.items(),
        lambda hm: hm.values(),
        lambda hm: hm.keys(),
        lambda hm: hm.get_all("a1"),
        lambda hm: repr(hm),
        lambda hm: hm == hm.__class__(hm),
        lambda hm: hm.setdefault("a1", "w"),
        lambda hm: list(hm),
    ],
    ids=["items", "values", "keys", "get_all", "repr", "eq", "setdefault", "iter"],
)
def test_header_map_reentered_by_a_collection(gc_traps, call):
    hm = HeaderMap([("a%d" % i, "v") for i in range(50)])
    before = hm.items()
    seen = bounded(lambda: gc_traps(lambda: hm.get("a1"), lambda i: call(hm)))
    assert seen and set(seen) == {b"v"}
    assert hm.items() == before


class Spare:
    """One object that the collector counts when it is made."""


@pytest.mark.skipif(sys.version_info >= (3, 12),
                    reason="a collection runs only between bytecodes here, never inside a call")
@pytest.mark.parametrize("read,shown", [
    (HeaderMap.items, lambda pairs: pairs),
    (HeaderMap.values, lambda pairs: [v for _, v in pairs]),
    (repr, lambda pairs: "HeaderMap(%r)" % (pairs,)),
], ids=["items", "values", "repr"])
def test_header_map_changed_by_a_collection_while_a_read_makes_its_result(read, shown):
    # A read makes its objects after it has let go of the map's lock, so a
    # finalizer can change the map meanwhile. The read returns the map as it
    # was when it took the lock (or, if the change came first, as it is
    # after it), and what it made is not kept for a map that has changed:
    # the next read shows the change.
    hm = HeaderMap([("a%d" % i, "v") for i in range(50)])
    pairs_now = lambda: [(n, v) for n in hm.keys() for v in hm.get_all(n)]  # noqa: E731
    inside, seen = [False], []
    probe = lambda: (hm.add("late", "x"), inside[0])[1]  # noqa: E731
    old = gc.get_threshold()
    inside_after_lock = 0
    try:
        # Each round makes one counted object more before the read, so that
        # in one of them the collection that finds the trap falls on the
        # read's first counted allocation, between its two lock scopes.
        for spares in range(24):
            hm["a0"] = "w%d" % spares  # the read makes new objects
            before = pairs_now()
            after = before + [("late", b"x")]
            gc.collect(0)
            gc.set_threshold(16, 100, 100)
            GcTrap(probe, seen)
            made = []
            for _ in range(spares):
                made.append(Spare())
            inside[0] = True
            result = read(hm)
            inside[0] = False
            gc.set_threshold(*old)
            gc.collect(1)
            assert result in (shown(before), shown(after))
            inside_after_lock += seen[-1] and result == shown(before)
            assert hm.items() == after == pairs_now()
            assert read(hm) == shown(after)
    finally:
        gc.set_threshold(*old)
    assert len(seen) == 24 and inside_after_lock, "no collection ran inside a read"


def test_header_map_equality_with_a_map_released_during_it(gc_traps):
    a = HeaderMap({"x": "1"})
    seen = bounded(lambda: gc_traps(lambda: len(a), lambda i: a == HeaderMap({"x": "1"})))
    assert seen and set(seen) == {1}


@pytest.mark.parametrize(
    "call",
    [
        lambda c: (c.receive_head(RESPONSE), c.take_body()),
        lambda c: c.serialize_request("GET", "/", HeaderMap({"x-n": "1"})),
        lambda c: c.serialize_data(b"xyz"),
        lambda c: c.take_body(),
    ],
    ids=["receive_head", "serialize_request", "serialize_data", "take_body"],
)
def test_codec_reentered_by_a_collection(gc_traps, call):
    c = H1Codec()
    c.serialize_request("POST", "/", chunked=True)
    seen = bounded(lambda: gc_traps(lambda: c.body_is_eof(), lambda i: call(c)))
    assert seen and all(s in (True, False) for s in seen)
    # still usable: it serializes as a fresh codec does
    assert c.serialize_request("GET", "/") == w.H1Codec().serialize_request("GET", "/")


def test_codec_receive_request_head_reentered_by_a_collection(gc_traps):
    c = H1Codec()
    heads = []
    seen = bounded(
        lambda: gc_traps(lambda: c.buffered(), lambda i: heads.append(c.receive_request_head(REQUEST)))
    )
    assert seen and all(n == 0 for n in seen)
    assert all(h.target == "/x" and h.headers["host"] == b"h" for h in heads)


def test_codec_trailer_sequence_reenters_the_codec():
    c = H1Codec()
    c.serialize_request("POST", "/", chunked=True)
    calls = []

    class Names(collections.abc.Sequence):
        def __len__(self):
            calls.append(c.body_is_eof())
            return 1

        def __getitem__(self, i):
            if i >= 1:
                raise IndexError(i)
            calls.append(c.buffered())
            return "x-t"

    out = bounded(lambda: c.serialize_request("POST", "/", chunked=True, trailer_fields=Names()))
    assert out.startswith(b"POST / HTTP/1.1\r\n")
    assert calls and calls[0] is False
    assert c.serialize_trailers(HeaderMap({"x-t": "1"})) == b"0\r\nx-t: 1\r\n\r\n"


@pytest.mark.parametrize(
    "call",
    [
        lambda d: d.decode(),
        lambda d: d.take_buffered(),
        lambda d: d.take_trailers(),
        lambda d: d.feed(b"1\r\nz\r\n"),
    ],
    ids=["decode", "take_buffered", "take_trailers", "feed"],
)
def test_body_decoder_reentered_by_a_collection(gc_traps, call):
    d = H1BodyDecoder("chunked")
    d.feed(b"3\r\nabc\r\n" * 300)
    seen = bounded(lambda: gc_traps(lambda: d.is_complete, lambda i: call(d)))
    assert seen and set(seen) == {False}
