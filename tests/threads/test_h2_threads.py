"""The HTTP/2 objects shared by many threads: H2Codec, H2StreamState, H2FlowControl."""
import re

from stress import THREADS, hammer, rounds
from wendrel._wendrel import (H2Codec, H2FlowControl, H2FlowControlError, H2ProtocolError,
                              H2StreamState, H2UserError)


# --- H2Codec ------------------------------------------------------------------------

def test_codec_frames_while_the_frame_size_changes():
    # Half the threads move the peer's frame size between two limits while
    # the others frame a payload that fits only the larger: every DATA call
    # either frames it whole or refuses it naming the smaller limit, and the
    # lock-free serializers stay byte-exact all the while.
    small, large = 100, 200
    payload = b"p" * 150
    codec = H2Codec()
    codec.set_send_max_frame_size(large)
    alone = H2Codec()
    alone.set_send_max_frame_size(large)
    frame = alone.serialize_data(5, payload, end_stream=True)
    ping = alone.serialize_ping(b"12345678")
    settings = alone.serialize_settings(initial_window_size=65535, max_frame_size=16384)
    refused = "DATA payload 150 exceeds SETTINGS_MAX_FRAME_SIZE %d" % small

    def work(k):
        framed = refusals = 0
        for i in range(200):
            if k % 2:
                codec.set_send_max_frame_size(small if i % 2 else large)
                assert codec.serialize_ping(b"12345678") == ping
                assert codec.serialize_settings(initial_window_size=65535, max_frame_size=16384) == settings
                continue
            try:
                out = codec.serialize_data(5, payload, end_stream=True)
            except H2UserError as e:
                assert e.args == ("payload_too_big", refused)
                refusals += 1
            else:
                assert out == frame
                framed += 1
        return framed + refusals

    assert hammer(work)[0::2] == [200] * (THREADS // 2)
    codec.set_send_max_frame_size(large)
    assert codec.serialize_data(5, payload, end_stream=True) == frame
    assert codec.buffered() == 0


# --- H2StreamState ------------------------------------------------------------------

# Every thread makes the same call at once. The serial outcomes of that many
# calls in a row: how many succeed (the rest raise), what the losers raise,
# and the state after. Racing transitions have exactly one winner.
RACES = [
    (("send_open", False), 1, H2UserError, "Open { local: Streaming, remote: AwaitingHeaders }"),
    (("recv_open", False, False), 1, H2ProtocolError, "Open { local: Streaming, remote: Streaming }"),
    (("send_close",), 1, H2UserError, "HalfClosedLocal(Streaming)"),
    (("recv_close",), 1, H2ProtocolError, "Closed(EndStream)"),
    (("recv_eof",), THREADS, None, "Closed(EndStream)"),
]


def test_stream_state_transitions_have_one_winner():
    state = H2StreamState()
    seen = []

    def work(r, k):
        name, *args = RACES[r][0]
        loser = RACES[r][2]
        try:
            getattr(state, name)(*args)
        except (H2UserError, H2ProtocolError) as e:
            assert type(e) is loser
            return False
        # Reads race the other threads' calls: each sees a state of the path.
        seen.append(repr(state))
        return True

    def finish(r, won):
        assert won.count(True) == RACES[r][1]
        assert repr(state) == RACES[r][3]

    rounds(len(RACES), None, work, finish)
    path = {"Idle"} | {race[3] for race in RACES}
    assert set(seen) <= path
    assert state.is_closed() and not state.is_reset()


# --- H2FlowControl ------------------------------------------------------------------

def window_of(fc):
    m = re.fullmatch(r"FlowControl \{ window_size: Window\((-?\d+)\), available: Window\((-?\d+)\) \}",
                     repr(fc))
    assert m, repr(fc)
    return int(m[1]), int(m[2])


def test_flow_control_counts_add_up():
    # Each thread opens the window and assigns capacity by more than it takes
    # back, and sends data whenever the window allows: at the end the window
    # and the capacity are what the successful calls add up to.
    fc = H2FlowControl()
    steps, grow, shrink, sent = 300, 7, 3, 2

    def work(k):
        sends = 0
        for _ in range(steps):
            fc.inc_window(grow)
            fc.assign_capacity(grow)
            fc.dec_send_window(shrink)
            fc.claim_capacity(shrink)
            try:
                fc.send_data(sent)
            except H2FlowControlError:
                pass
            else:
                sends += 1
            w, a = window_of(fc)
            assert -2**31 <= a and w <= 2**31 - 1
            assert fc.window_size() >= 0
        return sends

    sends = sum(hammer(work))
    net = THREADS * steps * (grow - shrink) - sends * sent
    assert window_of(fc) == (net, net)
    assert fc.window_size() == net and fc.available() == net
