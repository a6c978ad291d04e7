"""The HTTP/2 send side against hpack and hyperframe, and against the floor
of a plain Python concatenation, side by side in one run.

Run: PYTHONPATH=python /usr/bin/python3 bench/bench_h2_send.py
Ratios above 1 mean wendrel is faster (takes less time per call).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

from hyperframe.frame import DataFrame  # noqa: E402

from common import best_time, report  # noqa: E402
from wendrel._wendrel import H2Codec  # noqa: E402

PAYLOAD = b"x" * 16384
HEAD = len(PAYLOAD).to_bytes(3, "big") + b"\x00\x00" + (1).to_bytes(4, "big")


def bench_data():
    codec = H2Codec()

    def ours():
        return codec.serialize_data(1, PAYLOAD)

    def hyperframe():
        f = DataFrame(1)
        f.data = PAYLOAD
        return f.serialize()

    def concat():
        return HEAD + PAYLOAD

    assert ours() == hyperframe() == concat()
    times = {"wendrel": best_time(ours), "hyperframe": best_time(hyperframe),
             "concat": best_time(concat)}
    report("DATA frame of 16 KiB", [("serialize_data", times)], ["hyperframe", "concat"])


if __name__ == "__main__":
    bench_data()
