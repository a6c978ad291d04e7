"""H2StreamState: the state machine, its queries, its errors and its arguments.

One table drives the machine: for every event, its outcome in every state. The
states are reached by walking that same table from Idle, so each case below is
a path through the machine followed by one more event.
"""
from collections import deque

import pytest

from wendrel._wendrel import (ConnectionClosedError, H2ProtocolError, H2StreamError,
                              H2StreamState, H2UserError)

# Every state the tests reach, by its repr.
STATE = {
    "idle": "Idle",
    "rl": "ReservedLocal",
    "rr": "ReservedRemote",
    "o_aa": "Open { local: AwaitingHeaders, remote: AwaitingHeaders }",
    "o_as": "Open { local: AwaitingHeaders, remote: Streaming }",
    "o_sa": "Open { local: Streaming, remote: AwaitingHeaders }",
    "o_ss": "Open { local: Streaming, remote: Streaming }",
    "hcl_a": "HalfClosedLocal(AwaitingHeaders)",
    "hcl_s": "HalfClosedLocal(Streaming)",
    "hcr_a": "HalfClosedRemote(AwaitingHeaders)",
    "hcr_s": "HalfClosedRemote(Streaming)",
    "end": "Closed(EndStream)",
    "rst_remote": "Closed(Error(Reset(StreamId(5), CANCEL, Remote)))",
    "rst_user": "Closed(Error(Reset(StreamId(3), Reason(1e), User)))",
    "eof": 'Closed(Error(Io(BrokenPipe, Some("stream closed because of a broken pipe"))))',
    "sched": "Closed(ScheduledLibraryReset(CANCEL))",
}
CLOSED = ["end", "rst_remote", "rst_user", "eof", "sched"]

PROTO = (H2ProtocolError, (1, "unspecific protocol error detected"))
USER = (H2UserError, ("unexpected_frame_type", "unexpected frame type"))
SAME = "same"

# event -> (outcome in every state not listed, {state: outcome}).
# An outcome is a state, SAME, or an error; recv_open's are (state, result),
# and its default error stands for every state not listed.
EVENTS = {
    ("send_open", False): (USER, {
        "idle": "o_sa", "o_aa": "o_sa", "o_as": "o_ss", "rl": "hcr_s", "hcr_a": "hcr_s"}),
    ("send_open", True): (USER, {
        "idle": "hcl_a", "o_aa": "hcl_a", "o_as": "hcl_s", "rl": "end", "hcr_a": "end"}),
    ("recv_open", True, True): (PROTO, {
        "idle": ("hcr_a", True), "rr": ("end", True), "o_aa": ("hcr_a", False),
        "o_sa": ("hcr_s", False), "hcl_a": ("end", False)}),
    ("recv_open", True, False): (PROTO, {
        "idle": ("hcr_a", True), "rr": ("end", True), "o_aa": ("hcr_a", False),
        "o_sa": ("hcr_s", False), "hcl_a": ("end", False)}),
    ("recv_open", False, True): (PROTO, {
        "idle": ("o_aa", True), "rr": ("rr", True), "o_aa": ("o_aa", False),
        "o_sa": ("o_sa", False), "hcl_a": ("hcl_a", False)}),
    ("recv_open", False, False): (PROTO, {
        "idle": ("o_as", True), "rr": ("hcl_s", True), "o_aa": ("o_as", False),
        "o_sa": ("o_ss", False), "hcl_a": ("hcl_s", False)}),
    ("reserve_remote",): (PROTO, {"idle": "rr"}),
    ("reserve_local",): (USER, {"idle": "rl"}),
    ("recv_close",): (PROTO, {
        "o_aa": "hcr_a", "o_as": "hcr_a", "o_sa": "hcr_s", "o_ss": "hcr_s",
        "hcl_a": "end", "hcl_s": "end"}),
    ("send_close",): (USER, {
        "o_aa": "hcl_a", "o_as": "hcl_s", "o_sa": "hcl_a", "o_ss": "hcl_s",
        "hcr_a": "end", "hcr_s": "end"}),
    ("recv_reset", 5, 8, False): ("rst_remote", {s: SAME for s in CLOSED}),
    ("recv_reset", 5, 8, True): ("rst_remote", {}),
    ("recv_eof",): ("eof", {s: SAME for s in CLOSED}),
    ("set_reset", 3, 30, "user"): ("rst_user", {}),
    ("set_scheduled_reset", 8): ("sched", {}),
}

# state -> (predicates that hold, ensure_recv_open outcome, get_scheduled_reset).
QUERIES = {
    "idle": ({"is_idle", "is_recv_headers"}, True, None),
    "rl": (set(), False, None),
    "rr": ({"is_recv_headers", "is_send_closed"}, True, None),
    "o_aa": ({"is_recv_headers"}, True, None),
    "o_as": ({"is_recv_streaming"}, True, None),
    "o_sa": ({"is_send_streaming", "is_recv_headers"}, True, None),
    "o_ss": ({"is_send_streaming", "is_recv_streaming"}, True, None),
    "hcl_a": ({"is_send_closed", "is_recv_headers"}, True, None),
    "hcl_s": ({"is_send_closed", "is_recv_streaming"}, True, None),
    "hcr_a": ({"is_recv_end_stream"}, False, None),
    "hcr_s": ({"is_recv_end_stream", "is_send_streaming"}, False, None),
    "end": ({"is_closed", "is_send_closed", "is_recv_end_stream"}, False, None),
    "rst_remote": ({"is_closed", "is_send_closed", "is_reset", "is_remote_reset"},
                   (H2StreamError, (5, 8, "remote")), None),
    "rst_user": ({"is_closed", "is_send_closed", "is_reset", "is_local_error"},
                 (H2StreamError, (3, 30, "user")), None),
    "eof": ({"is_closed", "is_send_closed", "is_reset", "is_local_error"},
            (ConnectionClosedError, ("stream closed because of a broken pipe",)), None),
    "sched": ({"is_closed", "is_send_closed", "is_reset", "is_local_error",
               "is_scheduled_reset"}, (H2ProtocolError, (8, "stream no longer needed")), 8),
}
PREDICATES = ["is_scheduled_reset", "is_local_error", "is_remote_reset", "is_reset",
              "is_send_streaming", "is_recv_headers", "is_recv_streaming",
              "is_recv_end_stream", "is_closed", "is_send_closed", "is_idle"]


def outcome(event, state):
    """(new state, SAME or error; the call's result) of `event` in `state`."""
    default, overrides = EVENTS[event]
    if state not in overrides:
        return default, None
    out = overrides[state]
    return out if event[0] == "recv_open" else (out, None)


def apply(obj, event):
    name, *args = event
    return getattr(obj, name)(*args)


def paths_from_idle():
    """The shortest event path from Idle to every state the table reaches."""
    paths = {"idle": []}
    todo = deque(["idle"])
    while todo:
        state = todo.popleft()
        for event in EVENTS:
            new, _ = outcome(event, state)
            if isinstance(new, str) and new != SAME and new not in paths:
                paths[new] = paths[state] + [event]
                todo.append(new)
    return paths


PATHS = paths_from_idle()


def make(state):
    obj = H2StreamState()
    for event in PATHS[state]:
        apply(obj, event)
    assert repr(obj) == STATE[state]
    return obj


def test_the_table_reaches_every_state():
    assert set(PATHS) == set(STATE) == set(QUERIES)


@pytest.mark.parametrize("state", list(STATE))
@pytest.mark.parametrize("event", list(EVENTS), ids=lambda e: "-".join(map(str, e)))
def test_transition(state, event):
    obj = make(state)
    expected, result = outcome(event, state)
    if isinstance(expected, tuple):
        cls, args = expected
        with pytest.raises(cls) as e:
            apply(obj, event)
        assert type(e.value) is cls and e.value.args == args
        assert repr(obj) == STATE[state]
        return
    got = apply(obj, event)
    assert got is result
    assert repr(obj) == STATE[state if expected == SAME else expected]


@pytest.mark.parametrize("state", list(STATE))
def test_queries(state):
    obj = make(state)
    true_predicates, ensure, scheduled = QUERIES[state]
    assert {p for p in PREDICATES if getattr(obj, p)() is True} == true_predicates
    assert all(getattr(obj, p)() is False for p in PREDICATES if p not in true_predicates)
    assert obj.get_scheduled_reset() == scheduled
    if isinstance(ensure, tuple):
        cls, args = ensure
        # The stored error stays: asking twice raises it twice, equal.
        for _ in range(2):
            with pytest.raises(cls) as e:
                obj.ensure_recv_open()
            assert type(e.value) is cls and e.value.args == args
    else:
        assert obj.ensure_recv_open() is ensure
    assert repr(obj) == STATE[state]


@pytest.mark.parametrize("set_up,repr_text,error", [
    (("set_scheduled_reset", 14), "Closed(ScheduledLibraryReset(Reason(e)))",
     (H2ProtocolError, (14, "unknown reason"))),
    (("set_scheduled_reset", 4294967295), "Closed(ScheduledLibraryReset(Reason(ffffffff)))",
     (H2ProtocolError, (4294967295, "unknown reason"))),
    (("set_scheduled_reset", 13), "Closed(ScheduledLibraryReset(HTTP_1_1_REQUIRED))",
     (H2ProtocolError, (13, "endpoint requires HTTP/1.1"))),
    (("set_reset", 2147483647, 300, "library"),
     "Closed(Error(Reset(StreamId(2147483647), Reason(12c), Library)))",
     (H2StreamError, (2147483647, 300, "library"))),
    (("set_reset", 0, 0, "remote"), "Closed(Error(Reset(StreamId(0), NO_ERROR, Remote)))",
     (H2StreamError, (0, 0, "remote"))),
    (("recv_reset", 1, 4294967295, False),
     "Closed(Error(Reset(StreamId(1), Reason(ffffffff), Remote)))",
     (H2StreamError, (1, 4294967295, "remote"))),
])
def test_reset_codes_pass_through_unchanged(set_up, repr_text, error):
    obj = H2StreamState()
    apply(obj, set_up)
    assert repr(obj) == repr_text
    cls, args = error
    with pytest.raises(cls) as e:
        obj.ensure_recv_open()
    assert e.value.args == args
    assert all(type(a) in (int, str) for a in e.value.args)


def test_keyword_arguments():
    obj = H2StreamState()
    assert obj.recv_open(informational=False, eos=False) is True
    obj.send_open(eos=True)
    obj.recv_reset(stream_id=9, reason=2, queued=True)
    assert repr(obj) == "Closed(Error(Reset(StreamId(9), INTERNAL_ERROR, Remote)))"
    obj.set_reset(stream_id=9, reason=8, initiator="library")
    obj.set_scheduled_reset(reason=7)
    assert obj.get_scheduled_reset() == 7


@pytest.mark.parametrize("call,cls,message,note", [
    (("send_open", 1), TypeError, "'int' object is not an instance of 'bool'", "eos"),
    (("send_open", None), TypeError, "'None' is not an instance of 'bool'", "eos"),
    (("recv_open", True, 0), TypeError, "'int' object is not an instance of 'bool'",
     "informational"),
    (("recv_reset", 1, 8, 1), TypeError, "'int' object is not an instance of 'bool'", "queued"),
    (("recv_reset", -1, 8, False), OverflowError,
     "out of range integral type conversion attempted", "stream_id"),
    (("recv_reset", 1, 4294967296, False), OverflowError,
     "out of range integral type conversion attempted", "reason"),
    (("set_reset", 4294967296, 8, "user"), OverflowError,
     "out of range integral type conversion attempted", "stream_id"),
    (("set_reset", 1, 8, b"user"), TypeError, None, "initiator"),
    (("set_scheduled_reset", -1), OverflowError,
     "out of range integral type conversion attempted", "reason"),
    (("set_scheduled_reset", "8"), TypeError, None, "reason"),
    # The identifier's reserved bit is refused before the lock is taken.
    (("recv_reset", 2147483648, 8, False), ValueError, "invalid stream ID -- MSB is set",
     "stream_id"),
    (("set_reset", 4294967295, 8, "user"), ValueError, "invalid stream ID -- MSB is set",
     "stream_id"),
    # Every argument is converted before the reserved bit is tested, and that
    # before the initiator.
    (("recv_reset", 2147483648, 8, 0), TypeError, None, "queued"),
    (("set_reset", 2147483648, 8, "nobody"), ValueError, "invalid stream ID -- MSB is set",
     "stream_id"),
    (("set_reset", 1, 8, "Remote"), ValueError,
     """initiator must be 'user' | 'library' | 'remote', got "Remote\"""", None),
    (("set_reset", 1, 8, "User"), ValueError,
     """initiator must be 'user' | 'library' | 'remote', got "User\"""", None),
    (("set_reset", 1, 8, 'a"b\\c\n'), ValueError,
     """initiator must be 'user' | 'library' | 'remote', got "a\\"b\\\\c\\n\"""", None),
    (("set_reset", 1, 8, ""), ValueError,
     """initiator must be 'user' | 'library' | 'remote', got \"\"""", None),
    (("set_reset", 1, 8, "\x00u\u2028\xa0"), ValueError,
     """initiator must be 'user' | 'library' | 'remote', got "\\u{0}u\\u{2028}\\u{a0}\"""", None),
    (("send_open",), TypeError,
     "H2StreamState.send_open() missing 1 required positional argument: 'eos'", None),
    (("recv_open", True), TypeError,
     "H2StreamState.recv_open() missing 1 required positional argument: 'informational'", None),
    (("is_closed", 1), TypeError,
     "H2StreamState.is_closed() takes 0 positional arguments but 1 was given", None),
])
@pytest.mark.parametrize("state", ["o_as", "rst_remote"])
def test_bad_arguments_change_nothing(state, call, cls, message, note):
    obj = make(state)
    with pytest.raises(cls) as e:
        apply(obj, call)
    assert type(e.value) is cls
    if message is not None:
        assert str(e.value) == message
    assert getattr(e.value, "__notes__", None) == ([f"while processing '{note}'"] if note else None)
    assert repr(obj) == STATE[state]
    obj.set_scheduled_reset(8)  # still usable
    assert obj.is_scheduled_reset()


def test_documentation():
    assert H2StreamState.__text_signature__ == "()"
    assert H2StreamState.recv_reset.__text_signature__ == "($self, stream_id, reason, queued)"
    assert H2StreamState.set_reset.__text_signature__ == "($self, stream_id, reason, initiator)"
    assert H2StreamState.ensure_recv_open.__text_signature__ == "($self)"
    assert H2StreamState.__module__ == "wendrel._wendrel"
