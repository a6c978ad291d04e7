"""The HTTP/1 server side against h11 and httptools, and against plain
Python, side by side in one run.

Run: PYTHONPATH=python /usr/bin/python3 bench/bench_h1_server.py
Ratios above 1 mean wendrel is faster (takes less time per call).
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))

import h11  # noqa: E402
import httptools  # noqa: E402

from common import best_time, best_times, report, report_aims, report_instructions  # noqa: E402
from wendrel._wendrel import H1Codec, HeaderMap  # noqa: E402

# A browser-like GET: 12 header lines, 622 bytes.
REQUEST_HEADERS = [
    (b"Host", b"www.example.com"),
    (b"User-Agent", b"Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0"),
    (b"Accept", b"text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8"),
    (b"Accept-Language", b"en-US,en;q=0.5"),
    (b"Accept-Encoding", b"gzip, deflate, br"),
    (b"Referer", b"https://www.example.com/articles/2026/12/index.html"),
    (b"Connection", b"keep-alive"),
    (b"Cookie", b"session=4f7c2a9e1b3d4c5e8f9a0b1c2d3e4f5a; theme=dark; lang=en"),
    (b"Upgrade-Insecure-Requests", b"1"),
    (b"Sec-Fetch-Dest", b"document"),
    (b"Sec-Fetch-Mode", b"navigate"),
    (b"If-None-Match", b'"5f2b-1a2b3c4d5e6f"'),
]
REQUEST_LINE = b"GET /articles/2026/12/wendrel.html?ref=front HTTP/1.1"
REQUEST = REQUEST_LINE + b"\r\n" + b"".join(n + b": " + v + b"\r\n" for n, v in REQUEST_HEADERS) + b"\r\n"
assert len(REQUEST_HEADERS) == 12


def pad_to(size):
    """Pads the cookie so that the request is exactly `size` bytes."""
    global REQUEST
    missing = size - len(REQUEST)
    assert missing >= 0, len(REQUEST)
    i = [n for n, _ in REQUEST_HEADERS].index(b"Cookie")
    REQUEST_HEADERS[i] = (b"Cookie", REQUEST_HEADERS[i][1] + b"x" * missing)
    REQUEST = REQUEST_LINE + b"\r\n" + b"".join(n + b": " + v + b"\r\n" for n, v in REQUEST_HEADERS) + b"\r\n"
    assert len(REQUEST) == size


pad_to(622)


# --- request head parsing --------------------------------------------------------------------


def ours_request():
    head = H1Codec().receive_request_head(REQUEST)
    return head.method, head.target, head.headers


def h11_request():
    conn = h11.Connection(h11.SERVER)
    conn.receive_data(REQUEST)
    event = conn.next_event()
    return event.method, event.target, event.headers


class _Collect:
    __slots__ = ("url", "headers")

    def __init__(self):
        self.url = None
        self.headers = []

    def on_url(self, url):
        self.url = url

    def on_header(self, name, value):
        self.headers.append((name, value))


def httptools_request():
    sink = _Collect()
    parser = httptools.HttpRequestParser(sink)
    parser.feed_data(REQUEST)
    return parser.get_method(), sink.url, sink.headers


# The same, on one kept-alive connection: a server parses every request of a
# connection with one codec (or one httptools parser). h11 needs a response
# before it reads the next request, so it has no such row.
KEPT_CODEC = H1Codec()
KEPT_SINK = _Collect()
KEPT_PARSER = httptools.HttpRequestParser(KEPT_SINK)


def ours_request_kept():
    head = KEPT_CODEC.receive_request_head(REQUEST)
    return head.method, head.target, head.headers


def httptools_request_kept():
    KEPT_SINK.headers = []
    KEPT_PARSER.feed_data(REQUEST)
    return KEPT_PARSER.get_method(), KEPT_SINK.url, KEPT_SINK.headers


# --- response head serialization -------------------------------------------------------------

BODY = b"<!doctype html><title>wendrel</title>"
RESPONSE_HEADERS = [
    (b"server", b"wendrel"),
    (b"content-type", b"text/html; charset=utf-8"),
    (b"cache-control", b"private, max-age=0, must-revalidate"),
    (b"etag", b'"5f2b-1a2b3c4d5e6f"'),
    (b"vary", b"Accept-Encoding"),
    (b"x-request-id", b"4f7c2a9e-1b3d-4c5e-8f9a-0b1c2d3e4f5a"),
]
RESPONSE_MAP = HeaderMap([(n.decode(), v) for n, v in RESPONSE_HEADERS])
CODEC = H1Codec()
CODEC.receive_request_head(REQUEST)
DATE = time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime()).encode()
BODY_LENGTH = str(len(BODY)).encode()


def ours_response():
    return CODEC.serialize_response(200, RESPONSE_MAP, content_length=len(BODY))


def join_response():
    # The same pieces, the date already rendered: the least a Python
    # serializer has to do.
    parts = [b"HTTP/1.1 200 OK\r\n"]
    for name, value in RESPONSE_HEADERS:
        parts += (name, b": ", value, b"\r\n")
    parts += (b"content-length: ", BODY_LENGTH, b"\r\n", b"date: ", DATE, b"\r\n\r\n")
    return b"".join(parts)


H11_HEADERS = RESPONSE_HEADERS + [(b"content-length", BODY_LENGTH), (b"date", DATE)]


def h11_response_time(count=2000, repeat=7):
    """h11 serializes a response only on a connection that has read a
    request: the connections are made outside the timed loop."""
    best = float("inf")
    for _ in range(repeat):
        conns = []
        for _ in range(count):
            conn = h11.Connection(h11.SERVER)
            conn.receive_data(REQUEST)
            conn.next_event()
            conn.next_event()
            conns.append(conn)
        start = time.perf_counter()
        for conn in conns:
            conn.send(h11.Response(status_code=200, headers=H11_HEADERS))
        best = min(best, (time.perf_counter() - start) / count)
    return best


# What the request head parser is built to reach: (case, baseline, ratio).
REQUEST_AIMS = [
    ("browser GET", "httptools", 5.0),
    ("browser GET", "h11", 40.0),
    ("kept-alive (h11 fresh)", "httptools", 5.0),
]


def main():
    assert ours_request()[1] == "/articles/2026/12/wendrel.html?ref=front"
    assert len(ours_request()[2]) == 12
    assert len(httptools_request_kept()[2]) == len(httptools_request_kept()[2]) == 12
    times = report(
        f"Request head parsing ({len(REQUEST)} bytes, {len(REQUEST_HEADERS)} header lines)",
        [("browser GET", best_times({
            "wendrel": ours_request,
            "h11": h11_request,
            "httptools": httptools_request,
        })), ("kept-alive (h11 fresh)", best_times({
            "wendrel": ours_request_kept,
            "h11": h11_request,
            "httptools": httptools_request_kept,
        }))],
        ["h11", "httptools"],
    )
    counts = report_instructions(
        "Request head parsing (instructions per head)", __file__,
        [("browser GET", {
            "wendrel": "ours_request", "h11": "h11_request", "httptools": "httptools_request",
        }), ("kept-alive (h11 fresh)", {
            "wendrel": "ours_request_kept", "h11": "h11_request",
            "httptools": "httptools_request_kept",
        })],
        ["h11", "httptools"],
    )
    report_aims(REQUEST_AIMS, times, counts)
    head = ours_response()
    assert head.startswith(b"HTTP/1.1 200 OK\r\nserver: wendrel\r\n") and len(head) == len(join_response())
    report(
        "Response head serialization (200, 6 header fields, content-length, automatic date)",
        [("200 + 6 fields", {
            "wendrel": best_time(ours_response),
            "py join": best_time(join_response),
            "h11": h11_response_time(),
        })],
        ["py join", "h11"],
    )


if __name__ == "__main__":
    main()
