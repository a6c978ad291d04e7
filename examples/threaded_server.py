"""The socket side of the example servers: a listener on a loopback port and
a thread per connection, all stopped when the `with` block ends."""
import argparse
import socket
import sys
import threading
import time
from collections.abc import Callable
from types import TracebackType
from typing import TypeVar

Self = TypeVar("Self", bound="ThreadedServer")


class ThreadedServer:
    """Accepts on `host`:`port` (0: a free port) and runs `serve(sock, number)`
    for each connection in a thread of its own; an exception it raises is kept
    in `failures`. `stopping` is set when the block ends."""

    def __init__(self, host: str = "127.0.0.1", port: int = 0) -> None:
        self.listener = socket.create_server((host, port))
        self.listener.settimeout(0.2)
        self.port: int = self.listener.getsockname()[1]
        self.failures: list[Exception] = []
        self.stopping = threading.Event()
        self._threads: list[threading.Thread] = []
        self._accepting = threading.Thread(target=self._accept, daemon=True)

    def serve(self, sock: socket.socket, number: int) -> None:
        raise NotImplementedError

    def __enter__(self: Self) -> Self:
        self._accepting.start()
        return self

    def __exit__(self, kind: type[BaseException] | None, exc: BaseException | None,
                 tb: TracebackType | None) -> None:
        self.stopping.set()
        self._accepting.join(10)
        for t in self._threads:
            t.join(10)
        self.listener.close()
        if any(t.is_alive() for t in [self._accepting, *self._threads]):
            raise RuntimeError("a connection did not stop")

    def _accept(self) -> None:
        while not self.stopping.is_set():
            try:
                sock, _ = self.listener.accept()
            except socket.timeout:
                continue
            t = threading.Thread(target=self._run, args=(sock, len(self._threads) + 1),
                                 daemon=True)
            self._threads.append(t)
            t.start()

    def _run(self, sock: socket.socket, number: int) -> None:
        with sock:
            try:
                self.serve(sock, number)
            except Exception as e:  # noqa: BLE001 - kept for the caller to report
                self.failures.append(e)


def main(make: Callable[[int], ThreadedServer], protocol: str, argv: list[str]) -> int:
    """The command line of an example server: serve on 127.0.0.1 for a while."""
    parser = argparse.ArgumentParser(description=f"An example {protocol} server on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--seconds", type=float, default=60.0, help="how long to serve")
    args = parser.parse_args(argv)
    with make(args.port) as server:
        print(f"serving {protocol} on http://127.0.0.1:{server.port}/ for {args.seconds:g}s")
        time.sleep(args.seconds)
    for failure in server.failures:
        print(f"a connection failed: {failure!r}", file=sys.stderr)
    return 1 if server.failures else 0
