"""An HTTP/2 client with prior knowledge (cleartext, no upgrade) on a plain
socket, built on h2_connection.Connection.

    python3 examples/h2_client.py http://127.0.0.1:8080/bytes/1000 http://127.0.0.1:8080/

fetches every URL at once on one connection (they must share the host and
port) and prints each response's status, length and SHA-256.
"""
import socket
import sys
import time
import urllib.parse
from types import TracebackType

from app import Fields, sha256
from h2_connection import Connection, Settings, Stream, pump
from wendrel._wendrel import H2Reason


class H2Client:
    """One connection to `host`:`port`; `request` opens streams, `wait` runs
    the connection until they are done."""

    def __init__(self, host: str, port: int, settings: Settings = Settings(), *,
                 timeout: float = 30.0) -> None:
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.authority = f"{host}:{port}"
        self.timeout = timeout
        self.connection = Connection("client", settings)

    def request(self, method: str, path: str, headers: Fields = (), body: bytes = b"",
                trailers: Fields | None = None) -> Stream:
        url = f"http://{self.authority}{path}"
        return self.connection.request(method, url, headers, body, trailers)

    def wait(self, *streams: Stream) -> None:
        """Runs the connection until every stream is closed. Raises when the
        connection failed, or a stream was reset or lost."""
        pump(self.sock, self.connection, lambda: all(s.state.is_closed() for s in streams),
             idle_limit=self.timeout)
        if self.connection.errors:
            raise self.connection.errors[0]
        for stream in streams:
            stream.state.ensure_recv_open()  # raises the stream's reset or loss
            if not stream.state.is_closed():
                raise ConnectionError(f"stream {stream.id} did not finish")

    def close(self) -> None:
        """Says GOAWAY and closes the socket."""
        self.connection.close(H2Reason.NO_ERROR)
        try:
            self.sock.sendall(self.connection.take_output())
        except OSError:
            pass
        self.sock.close()

    def __enter__(self) -> "H2Client":
        return self

    def __exit__(self, kind: type[BaseException] | None, exc: BaseException | None,
                 tb: TracebackType | None) -> None:
        self.close()


def main(argv: list[str]) -> int:
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    urls = [urllib.parse.urlsplit(u) for u in argv]
    if any(u.hostname != urls[0].hostname or u.port != urls[0].port for u in urls):
        print("h2_client: every URL must name the same host and port", file=sys.stderr)
        return 2
    host, port = urls[0].hostname or "127.0.0.1", urls[0].port or 80
    started = time.monotonic()
    with H2Client(host, port) as client:
        streams = [client.request("GET", (u.path or "/") + (f"?{u.query}" if u.query else ""),
                                  [("user-agent", "wendrel-example")]) for u in urls]
        client.wait(*streams)
    for url, stream in zip(argv, streams):
        status = stream.headers.status if stream.headers is not None else None
        print(f"{status} {len(stream.body):>10} bytes  sha256 {sha256(bytes(stream.body))}  {url}")
    print(f"{len(streams)} streams on one connection in {time.monotonic() - started:.3f}s")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
