"""HTTP/2 frame reception against hyperframe and h2, side by side in one run.

The stream is what an h2 client writes: 400 HEADERS, 400 DATA frames of
1 KiB, 100 WINDOW_UPDATE and 100 PING frames. wendrel's receive builds
every event object; hyperframe only cuts and parses the frames (no HPACK);
h2's receive_data does the whole receive side of its connection.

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

from common import best_time  # noqa: E402
from wendrel._wendrel import H2Codec  # noqa: E402

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
BIG = 2**31 - 1
REQUEST = [(":method", "POST"), (":scheme", "https"), (":authority", "api.example.com"),
           (":path", "/v1/items?page=2"), ("user-agent", "bench/1.0"), ("accept", "*/*"),
           ("accept-encoding", "gzip, deflate, br"), ("content-type", "application/json"),
           ("x-request-id", "4f7c2a9e-1b3d-4c5e-8f9a-0b1c2d3e4f5a"),
           ("authorization", "Bearer abcdefghijklmnopqrstuvwxyz0123456789")]


def h2_server():
    """An h2 server whose windows and stream limit the whole stream fits."""
    s = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
    s.initiate_connection()
    s.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: BIG,
                       h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: 1000})
    s.increment_flow_control_window(BIG - 65535)
    return s


def client_stream():
    """The client's preface and settings, and the 1000-frame stream after them."""
    c = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    c.initiate_connection()
    c.receive_data(h2_server().data_to_send())
    opening = c.data_to_send()
    for i in range(400):
        stream = 2 * i + 1
        c.send_headers(stream, REQUEST)
        c.send_data(stream, bytes([i % 256]) * 1024, end_stream=True)
        if i % 4 == 0:
            c.increment_flow_control_window(1000)
            c.ping(i.to_bytes(8, "big"))
    return opening, c.data_to_send()


def frames_of(data):
    out, at = [], 0
    while at < len(data):
        f, length = hf.Frame.parse_frame_header(memoryview(data[at:at + 9]))
        out.append((f, data[at + 9:at + 9 + length]))
        at += 9 + length
    return out


def main():
    opening, stream = client_stream()
    frames = frames_of(stream)
    kinds = {}
    for f, _ in frames:
        kinds[type(f).__name__] = kinds.get(type(f).__name__, 0) + 1
    n = len(frames)
    print(f"stream: {n} frames, {len(stream)} bytes: {kinds}")
    ours_input = opening[len(PREFACE):] + stream  # our codec expects no preface
    assert len(H2Codec("server").receive(ours_input)) >= n

    def ours():
        H2Codec("server").receive(ours_input)

    def hyperframe_parse():
        data = memoryview(stream)
        at = 0
        while at < len(data):
            f, length = hf.Frame.parse_frame_header(data[at:at + 9])
            f.parse_body(data[at + 9:at + 9 + length])
            at += 9 + length

    h2_input = opening + stream

    def h2_receive():
        h2_server().receive_data(h2_input)

    t_ours = best_time(ours, repeat=5)
    t_hf = best_time(hyperframe_parse, repeat=5)
    t_h2 = best_time(h2_receive, number=3, repeat=3)
    print(f"\nper frame of the mixed stream ({n} frames)")
    print(f"{'wendrel receive (events included)':<40}{t_ours / n * 1e9:>10.0f} ns")
    print(f"{'hyperframe parsing alone':<40}{t_hf / n * 1e9:>10.0f} ns"
          f"   wendrel is {t_hf / t_ours:6.1f}x faster (aim 10x)")
    print(f"{'h2 receive_data':<40}{t_h2 / n * 1e9:>10.0f} ns"
          f"   wendrel is {t_h2 / t_ours:6.1f}x faster (aim 100x)")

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
