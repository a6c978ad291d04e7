"""The HTTP/1 client side against h11 and httptools, and against plain Python
and a memory copy, side by side in one run.

Run: PYTHONPATH=python /usr/bin/python3 bench/bench_h1_client.py
Ratios above 1 mean wendrel is faster (takes less time per call).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

import h11  # noqa: E402
import httptools  # noqa: E402

from common import best_time, best_times, report, report_aims, report_instructions  # noqa: E402
from wendrel._wendrel import H1BodyDecoder, H1Codec, HeaderMap  # noqa: E402

BODY = b"x" * 1024
RESPONSE_HEADERS = [
    (b"Server", b"nginx/1.22.1"),
    (b"Date", b"Fri, 18 Dec 2026 20:00:00 GMT"),
    (b"Content-Type", b"application/json; charset=utf-8"),
    (b"Content-Length", str(len(BODY)).encode()),
    (b"Connection", b"keep-alive"),
    (b"Cache-Control", b"private, max-age=0, must-revalidate"),
    (b"ETag", b'"5f2b-1a2b3c4d5e6f"'),
    (b"Vary", b"Accept-Encoding"),
    (b"X-Request-Id", b"4f7c2a9e-1b3d-4c5e-8f9a-0b1c2d3e4f5a"),
    (b"Strict-Transport-Security", b"max-age=63072000; includeSubDomains"),
]
RESPONSE = (
    b"HTTP/1.1 200 OK\r\n"
    + b"".join(n + b": " + v + b"\r\n" for n, v in RESPONSE_HEADERS)
    + b"\r\n"
    + BODY
)

REQUEST_HEADERS = [
    ("host", "example.com"),
    ("user-agent", "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0"),
    ("accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"),
    ("accept-language", "en-US,en;q=0.5"),
    ("accept-encoding", "gzip, deflate, br"),
    ("connection", "keep-alive"),
    ("cookie", "session=abcdef0123456789; theme=dark"),
    ("upgrade-insecure-requests", "1"),
    ("sec-fetch-dest", "document"),
    ("cache-control", "max-age=0"),
]
REQUEST_HEADER_BYTES = [(n.encode(), v.encode()) for n, v in REQUEST_HEADERS]


# --- response head + 1 KiB body -----------------------------------------------------------


def ours_response():
    codec = H1Codec()
    head = codec.receive_head(RESPONSE)
    dec = H1BodyDecoder(head.body_kind, head.content_length or 0)
    dec.feed(codec.take_body())
    body = dec.decode()
    return head.headers, body


def h11_response():
    conn = h11.Connection(h11.CLIENT)
    conn.send(h11.Request(method="GET", target="/", headers=[("Host", "example.com")]))
    conn.send(h11.EndOfMessage())
    conn.receive_data(RESPONSE)
    head = conn.next_event()
    data = conn.next_event()
    conn.next_event()
    return head.headers, data.data


class _Collect:
    __slots__ = ("headers", "body")

    def __init__(self):
        self.headers = []
        self.body = []

    def on_header(self, name, value):
        self.headers.append((name, value))

    def on_body(self, body):
        self.body.append(body)


def httptools_response():
    sink = _Collect()
    parser = httptools.HttpResponseParser(sink)
    parser.feed_data(RESPONSE)
    return parser.get_status_code(), sink.headers, b"".join(sink.body)


# --- request head serialization ---------------------------------------------------------


REQUEST_MAP = HeaderMap(REQUEST_HEADERS)
CODEC = H1Codec()


def ours_request():
    return CODEC.serialize_request("GET", "/index.html?q=1", REQUEST_MAP)


def join_request():
    parts = [b"GET", b" ", b"/index.html?q=1", b" HTTP/1.1\r\n"]
    for name, value in REQUEST_HEADER_BYTES:
        parts += (name, b": ", value, b"\r\n")
    parts.append(b"\r\n")
    return b"".join(parts)


def h11_request():
    conn = h11.Connection(h11.CLIENT)
    return conn.send(h11.Request(method="GET", target="/index.html?q=1", headers=REQUEST_HEADERS))


# --- chunked body decoding ------------------------------------------------------------------


def chunked_wire(chunk_size, total=1 << 20):
    chunk = b"z" * chunk_size
    count = total // chunk_size
    return b"".join(b"%X\r\n" % chunk_size + chunk + b"\r\n" for _ in range(count)) + b"0\r\n\r\n"


CHUNKED_HEAD = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"


# The whole response arrives in one buffer: the head is parsed, the bytes
# after it are taken and decoded into the body's pieces.
def ours_chunked(wire):
    whole = CHUNKED_HEAD + wire

    def run():
        codec = H1Codec()
        head = codec.receive_head(whole)
        dec = H1BodyDecoder(head.body_kind)
        dec.feed(codec.take_body())
        n = sum(map(len, iter(dec.decode, None)))
        dec.decode()  # the end of the body
        assert dec.is_complete
        return n

    return run


def httptools_chunked(wire):
    whole = CHUNKED_HEAD + wire

    def run():
        sink = _Collect()
        parser = httptools.HttpResponseParser(sink)
        parser.feed_data(whole)
        return sum(map(len, sink.body))

    return run


def h11_chunked(wire):
    whole = CHUNKED_HEAD + wire

    def run():
        conn = h11.Connection(h11.CLIENT)
        conn.send(h11.Request(method="GET", target="/", headers=[("Host", "h")]))
        conn.send(h11.EndOfMessage())
        conn.receive_data(whole)
        n = 0
        while True:
            e = conn.next_event()
            if isinstance(e, h11.Data):
                n += len(e.data)
            elif isinstance(e, h11.EndOfMessage):
                return n

    return run


def memcpy(wire):
    return lambda: bytearray(wire)


# --- byte-at-a-time heads ----------------------------------------------------------------------


def head_of_size(size):
    """A head of about `size` bytes in at most 64 fields (the limit is 100)."""
    lines = [b"HTTP/1.1 200 OK", b"Content-Length: 0"]
    value = b"v" * max(8, size // 64 - 16)
    i = 0
    while sum(len(x) + 2 for x in lines) + 2 < size:
        lines.append(b"X-Field-%03d: %s" % (i, value))
        i += 1
    return b"".join(x + b"\r\n" for x in lines) + b"\r\n"


def byte_feed(wire):
    pieces = [wire[i : i + 1] for i in range(len(wire))]

    def run():
        codec = H1Codec()
        receive = codec.receive_head
        for piece in pieces:
            head = receive(piece)
        assert head is not None

    return run


def main():
    assert ours_response()[1] == BODY and h11_response()[1] == BODY
    assert httptools_response()[2] == BODY
    rows = [
        ("200 head, 10 fields + 1 KiB", best_times({
            "wendrel": ours_response,
            "h11": h11_response,
            "httptools": httptools_response,
        })),
    ]
    times = report("Response head parse + body decode (time per response)", rows,
                   ["h11", "httptools"])
    counts = report_instructions(
        "Response head parse + body decode (instructions per response)", __file__,
        [("200 head, 10 fields + 1 KiB", {
            "wendrel": "ours_response", "h11": "h11_response", "httptools": "httptools_response",
        })],
        ["h11", "httptools"],
    )
    report_aims([("200 head, 10 fields + 1 KiB", "httptools", 4.0)], times, counts)

    assert ours_request() == join_request()
    rows = [
        ("GET, 10 fields", {
            "wendrel": best_time(ours_request),
            "b''.join": best_time(join_request),
            "h11": best_time(h11_request),
        }),
    ]
    report("Request head serialization (time per head)", rows, ["b''.join", "h11"])

    print("\nWhole chunked response, 1 MiB body in one buffer: head, take_body, decoding"
          " (throughput)")
    print(f"{'case':<22}{'wendrel':>12}{'httptools':>12}{'h11':>12}{'memcpy':>12}"
          f"{'vs httptools':>15}{'vs memcpy':>12}")
    chunked = {}
    for size in (4096, 16384):
        wire = chunked_wire(size)
        assert ours_chunked(wire)() == 1 << 20 == httptools_chunked(wire)()
        t = best_times({
            "wendrel": ours_chunked(wire),
            "httptools": httptools_chunked(wire),
            "memcpy": memcpy(wire),
        })
        t["h11"] = best_time(h11_chunked(wire), repeat=3)
        gbps = {k: (1 << 20) / v / 1e9 for k, v in t.items()}
        chunked["%d KiB chunks" % (size // 1024)] = {"httptools": t["httptools"] / t["wendrel"]}
        print(f"{'%d KiB chunks' % (size // 1024):<22}"
              + "".join(f"{gbps[k]:>9.2f} GB/s" for k in ("wendrel", "httptools", "h11", "memcpy"))
              + f"{gbps['wendrel'] / gbps['httptools']:>14.2f}x{gbps['wendrel'] / gbps['memcpy']:>11.2f}x")

    report_aims([("4 KiB chunks", "httptools", 1.0)], chunked, {})

    print("\nResponse head fed one byte per call (cost per byte)")
    per_byte = {}
    for size in (1024, 16384):
        wire = head_of_size(size)
        per_byte[size] = best_time(byte_feed(wire), repeat=9) / len(wire)
        print(f"{'%d-byte head' % len(wire):<22}{per_byte[size] * 1e9:>10.1f} ns/byte")
    print(f"{'16 KiB / 1 KiB':<22}{per_byte[16384] / per_byte[1024]:>10.2f}x (1.00 is linear)")


if __name__ == "__main__":
    main()
