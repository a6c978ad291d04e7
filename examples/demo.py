"""The module at work: the example HTTP/1.1 and HTTP/2 servers start on free
loopback ports, and the example clients fetch from them, checking every body
by its SHA-256.

    python3 examples/demo.py

Over HTTP/1.1: bodies with a content-length and chunked with a trailer on one
kept-alive connection, an upload, and a close-delimited HTTP/1.0 answer.
Over HTTP/2: several streams at once on one connection, an upload, and a
chunked-like answer with trailers. It prints a line per exchange with the
throughput, and exits with 1 on any failure.
"""
import sys
import time

from app import pattern, sample_app, sha256
from h1_client import H1Client
from h1_server import H1Server
from h2_client import H2Client
from h2_connection import Settings
from h2_server import H2Server, serve_app

MiB = 1 << 20
BIG = 4 * MiB + 123  # the large body of each protocol


def rate(n: int, seconds: float) -> str:
    return f"{n / MiB / max(seconds, 1e-9):8.1f} MiB/s"


class Demo:
    def __init__(self) -> None:
        self.failures: list[str] = []

    def check(self, what: str, ok: bool, n: int | None = None, seconds: float = 0.0,
              note: str = "") -> None:
        """Prints one line; `n` bytes in `seconds` give the throughput."""
        mark = "ok  " if ok else "FAIL"
        amount = "" if n is None else f"{n:>9} bytes " + (rate(n, seconds) if n >= 1 << 16 else "")
        amount = amount.ljust(28)
        print(f"  {mark} {what:<40} {amount}  {note}".rstrip())
        if not ok:
            self.failures.append(what)


def http1(demo: Demo, port: int) -> None:
    print(f"HTTP/1.1 on 127.0.0.1:{port}")
    upload = pattern(MiB + 7)
    with H1Client("127.0.0.1", port) as client:
        for target in (f"/bytes/{BIG}", f"/chunked/{BIG}", "/bytes/10"):
            started = time.monotonic()
            r = client.request("GET", target)
            took = time.monotonic() - started
            n = int(target.rsplit("/", 1)[1])
            trailer = r.trailers.get("x-sha256") if r.trailers is not None else None
            ok = r.head.status == 200 and sha256(r.body) == sha256(pattern(n))
            if r.head.body_kind == "chunked":
                ok = ok and trailer == sha256(r.body).encode()
            demo.check(f"GET {target} ({r.head.body_kind})", ok, len(r.body), took,
                       "trailer checked" if trailer else "")
        started = time.monotonic()
        r = client.request("POST", "/sha256", body=upload)
        demo.check("POST /sha256 (content-length)", r.body.strip() == sha256(upload).encode(),
                   len(upload), time.monotonic() - started)
        demo.check("the four exchanges on one connection", client.connections == 1)
        # Without a length, an HTTP/1.0 answer ends with the connection.
        started = time.monotonic()
        r = client.request("GET", f"/chunked/{MiB}", http10=True)
        demo.check(f"GET /chunked/{MiB} over HTTP/1.0 ({r.head.body_kind})",
                   r.head.body_kind == "close" and sha256(r.body) == sha256(pattern(MiB))
                   and not r.head.keep_alive, len(r.body), time.monotonic() - started)


def http2(demo: Demo, port: int) -> None:
    print(f"HTTP/2 on 127.0.0.1:{port} (prior knowledge)")
    upload = pattern(2 * MiB + 5)
    settings = Settings(initial_window=1 * MiB, connection_window=16 * MiB, max_frame_size=1 << 16)
    with H2Client("127.0.0.1", port, settings) as client:
        sizes = [BIG, MiB, 256 << 10, 64 << 10, 1, 0]
        started = time.monotonic()
        streams = [client.request("GET", f"/bytes/{n}") for n in sizes]
        upload_stream = client.request("POST", "/sha256", body=upload)
        trailed = client.request("GET", f"/chunked/{MiB}")
        client.wait(*streams, upload_stream, trailed)
        took = time.monotonic() - started
        moved = sum(len(s.body) for s in [*streams, trailed]) + len(upload)
        demo.check(f"{len(streams) + 2} streams at once on one connection",
                   client.connection.errors == [], moved, took)
        demo.check(f"GET /bytes/N for N in {sizes}",
                   all(s.headers is not None and s.headers.status == 200
                       and sha256(bytes(s.body)) == sha256(pattern(n))
                       for s, n in zip(streams, sizes)))
        demo.check(f"POST /sha256 of {len(upload)} bytes",
                   bytes(upload_stream.body).strip() == sha256(upload).encode())
        trailer = trailed.trailers.headers.get("x-sha256") if trailed.trailers else None
        demo.check(f"GET /chunked/{MiB} with a trailer",
                   trailer == sha256(bytes(trailed.body)).encode(), note="trailer checked")
        updates = client.connection.window_updates_sent
        demo.check("WINDOW_UPDATE for streams and connection", all(updates),
                   note=f"{updates[0]} for streams, {updates[1]} for the connection")


def main() -> int:
    demo = Demo()
    started = time.monotonic()
    with H1Server(sample_app) as h1, H2Server(serve_app(sample_app)) as h2:
        for run, port in ((http1, h1.port), (http2, h2.port)):
            try:
                run(demo, port)
            except Exception as e:  # noqa: BLE001 - the demo reports and fails
                demo.failures.append(repr(e))
                print(f"  FAIL {e!r}")
    failures = demo.failures + [repr(f) for f in h1.failures + h2.failures]
    failures += [repr(e) for c in h2.connections for e in c.errors]
    took = time.monotonic() - started
    if failures:
        print(f"demo FAILED after {took:.2f}s: {'; '.join(failures)}")
        return 1
    print(f"demo passed in {took:.2f}s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
