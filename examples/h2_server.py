"""An HTTP/2 server with prior knowledge (cleartext) on plain sockets, one
thread per connection, built on h2_connection.Connection.

    python3 examples/h2_server.py [--port 8080] [--seconds 60]

serves the sample application of app.py on 127.0.0.1 for a bounded time;
try it with `curl --http2-prior-knowledge http://127.0.0.1:8080/bytes/100`.
When it stops, each connection is ended with GOAWAY.
"""
import socket
import sys
from collections.abc import Callable

import threaded_server
from app import Fields, Reply, Request, sample_app
from h2_connection import Connection, Handler, Settings, Stream, pump
from threaded_server import ThreadedServer
from wendrel._wendrel import H2Reason


def serve_app(app: Callable[[Request], Reply]) -> Handler:
    """The connection's handler for an application of app.py."""

    def handler(stream: Stream) -> tuple[int, Fields, bytes, Fields | None]:
        head = stream.headers
        assert head is not None
        trailers = stream.trailers.headers if stream.trailers is not None else None
        reply = app(Request(head.method or "", head.path or "/", head.headers, bytes(stream.body),
                            trailers))
        return reply.status, reply.fields, reply.body, reply.trailers

    return handler


class H2Server(ThreadedServer):
    """Serves on `host`:`port` (0: a free port) until the block ends."""

    def __init__(self, handler: Handler, host: str = "127.0.0.1", port: int = 0,
                 settings: Settings = Settings()) -> None:
        super().__init__(host, port)
        self.handler = handler
        self.settings = settings
        self.connections: list[Connection] = []

    def serve(self, sock: socket.socket, number: int) -> None:
        connection = Connection("server", self.settings, self.handler)
        self.connections.append(connection)
        pump(sock, connection, lambda: False, self.stopping)
        if not connection.closed:  # stopped: say so before closing
            connection.close(H2Reason.NO_ERROR)
            sock.sendall(connection.take_output())


def main(argv: list[str]) -> int:
    return threaded_server.main(lambda port: H2Server(serve_app(sample_app), port=port), "HTTP/2", argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
