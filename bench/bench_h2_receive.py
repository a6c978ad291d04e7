"""HTTP/2 frame reception against hyperframe and h2, and against the floor
of gathering bytes in Python, side by side in one run.

The mixed stream is what an h2 client writes: 400 HEADERS frames (a POST
with its 4 pseudo-header fields and 7 header fields), 400 DATA frames of
1 KiB and 100 PING frames. wendrel's receive builds every event object;
hyperframe only cuts and parses the frames (no HPACK); h2's receive_data
does the whole receive side of its connection.

The large frame is one DATA frame of 16 MiB (the largest payload a frame
head can announce) fed in 1 KiB pieces, against the plain Python way of
gathering it: `bytearray +=` of each piece, then one `bytes()`.

Run: PYTHONPATH=python /usr/bin/python3 bench/bench_h2_receive.py
Ratios above 1 mean wendrel is faster (takes less time per frame).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

import h2.config  # noqa: E402
import h2.connection  # noqa: E402
import h2.settings  # noqa: E402
from hyperframe import frame as hf  # noqa: E402

from common import best_time, best_times, report, report_aims, report_instructions  # noqa: E402
from wendrel._wendrel import H2Codec  # noqa: E402

BIG = 2**31 - 1
REQUEST = [(":method", "POST"), (":scheme", "https"), (":authority", "api.example.com"),
           (":path", "/v1/items?page=2"), ("user-agent", "bench/1.0"), ("accept", "*/*"),
           ("accept-encoding", "gzip, deflate, br"), ("content-type", "application/json"),
           ("x-request-id", "4f7c2a9e-1b3d-4c5e-8f9a-0b1c2d3e4f5a"),
           ("authorization", "Bearer abcdefghijklmnopqrstuvwxyz0123456789"),
           ("cache-control", "no-cache")]
assert sum(not name.startswith(":") for name, _ in REQUEST) == 7


def h2_server():
    """An h2 server whose windows and stream limit the whole stream fits."""
    s = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
    s.initiate_connection()
    s.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: BIG,
                       h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: 1000})
    s.increment_flow_control_window(BIG - 65535)
    return s


def client_stream():
    """The client's preface and settings, and the 900-frame stream after them."""
    c = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    c.initiate_connection()
    c.receive_data(h2_server().data_to_send())
    opening = c.data_to_send()
    for i in range(400):
        stream = 2 * i + 1
        c.send_headers(stream, REQUEST)
        c.send_data(stream, bytes([i % 256]) * 1024, end_stream=True)
        if i % 4 == 0:
            c.ping(i.to_bytes(8, "big"))
    return opening, c.data_to_send()


def frames_of(data):
    out, at = [], 0
    while at < len(data):
        f, length = hf.Frame.parse_frame_header(memoryview(data[at:at + 9]))
        out.append((f, data[at + 9:at + 9 + length]))
        at += 9 + length
    return out


OPENING, STREAM = client_stream()
FRAMES = len(frames_of(STREAM))
H2_INPUT = OPENING + STREAM  # h2 expects the preface and settings first


def ours_mixed():
    H2Codec("server").receive(STREAM)


def hyperframe_mixed():
    data = memoryview(STREAM)
    at = 0
    while at < len(data):
        f, length = hf.Frame.parse_frame_header(data[at:at + 9])
        f.parse_body(data[at + 9:at + 9 + length])
        at += 9 + length


def h2_mixed():
    h2_server().receive_data(H2_INPUT)


# --- one large DATA frame in pieces ----------------------------------------------------------

LARGE = 2**24 - 1
PIECE = 1024
LARGE_FRAME = (LARGE.to_bytes(3, "big") + b"\x00\x01" + (1).to_bytes(4, "big")
               + bytes(range(256)) * (LARGE // 256) + b"x" * (LARGE % 256))
PIECES = [LARGE_FRAME[at:at + PIECE] for at in range(0, len(LARGE_FRAME), PIECE)]


def ours_large():
    codec = H2Codec("server")
    codec.set_max_recv_frame_size(LARGE)
    for piece in PIECES:
        events = codec.receive(piece)
    return events[0].data


def bytearray_large():
    gathered = bytearray()
    for piece in PIECES:
        gathered += piece
    return bytes(gathered)


MIXED = f"{FRAMES} mixed frames"
LARGE_CASE = "16 MiB DATA, 1 KiB pieces"
AIMS = [
    (MIXED, "hyperframe", 12.0),
    (MIXED, "h2", 100.0),
    (LARGE_CASE, "bytearray", 0.9),
]


def main():
    kinds = {}
    for f, _ in frames_of(STREAM):
        kinds[type(f).__name__] = kinds.get(type(f).__name__, 0) + 1
    print(f"stream: {FRAMES} frames, {len(STREAM)} bytes: {kinds}")
    assert len(H2Codec("server").receive(STREAM)) == FRAMES
    assert ours_large() == bytearray_large()[9:]

    mixed = best_times({"wendrel": ours_mixed, "hyperframe": hyperframe_mixed, "h2": h2_mixed},
                       repeat=7)
    times = report(f"The mixed stream of {FRAMES} frames, per call of receive (events built)",
                   [(MIXED, mixed)], ["hyperframe", "h2"])
    print(f"per frame: wendrel {mixed['wendrel'] / FRAMES * 1e9:.0f} ns, "
          f"hyperframe {mixed['hyperframe'] / FRAMES * 1e9:.0f} ns")
    large = best_times({"wendrel": ours_large, "bytearray": bytearray_large}, repeat=7)
    times.update(report(f"One DATA frame of {LARGE} bytes in {len(PIECES)} pieces",
                        [(LARGE_CASE, large)], ["bytearray"]))
    counts = report_instructions(
        "The mixed stream (instructions per call; h2 not counted)", __file__,
        [(MIXED, {"wendrel": "ours_mixed", "hyperframe": "hyperframe_mixed"})],
        ["hyperframe"], calls=20)
    counts.update(report_instructions(
        "The large frame (instructions per frame)", __file__,
        [(LARGE_CASE, {"wendrel": "ours_large", "bytearray": "bytearray_large"})],
        ["bytearray"], calls=2, warmup=1))
    report_aims(AIMS, times, counts)

    # One HEADERS frame fed one byte per call: the time per byte stays flat
    # as the frame grows, so the cost is linear in its size.
    print("\none HEADERS frame fed one byte per call")
    print(f"{'frame bytes':>12}{'per call':>12}{'per byte ratio to smallest':>30}")
    base = None
    for size in (1024, 4096, 16000):
        value = b"v" * (size - 40)
        block = b"\x88" + b"\x00\x05x-big" + bytes([0x7F]) + _int7(len(value) - 127) + value
        head = len(block).to_bytes(3, "big") + b"\x01\x04\x00\x00\x00\x01"
        pieces = [bytes([b]) for b in head + block]

        def bytewise(pieces=pieces):
            c = H2Codec()
            for p in pieces:
                c.receive(p)

        t = best_time(bytewise, number=3, repeat=3) / len(pieces)
        base = base or t
        print(f"{len(pieces):>12}{t * 1e9:>9.0f} ns{t / base:>30.2f}")


def _int7(rest):
    out = bytearray()
    while rest >= 128:
        out.append(0x80 | (rest & 0x7F))
        rest >>= 7
    out.append(rest)
    return bytes(out)


if __name__ == "__main__":
    main()
