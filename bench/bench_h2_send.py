"""The HTTP/2 send side against hpack and hyperframe, and against the floor
of a plain Python concatenation, side by side in one run.

Run: PYTHONPATH=python /usr/bin/python3 bench/bench_h2_send.py
Ratios above 1 mean wendrel is faster (takes less time per call).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

import hpack  # noqa: E402
from hyperframe.frame import DataFrame  # noqa: E402

from common import best_time, report  # noqa: E402
from wendrel._wendrel import H2Codec, HeaderMap  # noqa: E402

# A browser's request: 4 pseudo-header fields and 10 regular ones.
URL = "https://www.example.com/search?q=wendrel&lang=en"
PSEUDO = [(":method", "GET"), (":scheme", "https"), (":authority", "www.example.com"),
          (":path", "/search?q=wendrel&lang=en")]
FIELDS = [
    ("user-agent", "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0"),
    ("accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"),
    ("accept-language", "en-US,en;q=0.5"),
    ("accept-encoding", "gzip, deflate, br"),
    ("cookie", "session=abcdef0123456789; theme=dark"),
    ("upgrade-insecure-requests", "1"),
    ("sec-fetch-dest", "document"),
    ("sec-fetch-mode", "navigate"),
    ("sec-fetch-site", "none"),
    ("cache-control", "max-age=0"),
]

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


def bench_request_headers():
    codec = H2Codec()
    fields = HeaderMap()
    for name, value in FIELDS:
        fields.add(name, value)
    encoder = hpack.Encoder()
    header_list = PSEUDO + FIELDS

    def ours():
        return codec.serialize_request_headers(1, "GET", URL, fields)

    def hpack_encode():
        return encoder.encode(header_list)

    # Both tables are warm after the first block; the peer decodes ours to
    # the same list.
    decoder = hpack.Decoder()
    first = ours()
    assert decoder.decode(first[9:]) == header_list
    assert decoder.decode(ours()[9:]) == header_list
    hpack_encode()
    times = {"wendrel": best_time(ours), "hpack": best_time(hpack_encode)}
    report("request header block, 14 fields, warm table",
           [("serialize_request_headers", times)], ["hpack"])


if __name__ == "__main__":
    bench_request_headers()
    bench_data()
