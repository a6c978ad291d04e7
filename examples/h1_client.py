"""An HTTP/1.1 client on a plain socket: requests through H1Codec, response
bodies through H1BodyDecoder (content-length, chunked with trailers, and
close-delimited), one connection kept alive for as long as the server allows.

    python3 examples/h1_client.py http://127.0.0.1:8080/bytes/1000 http://127.0.0.1:8080/

fetches the URLs one after another (reusing the connection while the host and
port stay the same) and prints each response's status, framing, length and
SHA-256.
"""
import socket
import sys
import urllib.parse
from collections.abc import Iterable
from dataclasses import dataclass
from types import TracebackType

from app import Fields, header_map, sha256
from wendrel._wendrel import H1BodyDecoder, H1Codec, H1ResponseHead, HeaderMap

MAX_HEAD = 1 << 16  # the codec sets no limit on a head's size; we do


@dataclass
class Response:
    head: H1ResponseHead
    body: bytes
    trailers: HeaderMap | None


class H1Client:
    """Requests to `host`:`port`, on one connection while it may be reused."""

    def __init__(self, host: str, port: int, *, timeout: float = 30.0) -> None:
        self.address = (host, port)
        self.timeout = timeout
        self.sock: socket.socket | None = None
        self.connections = 0  # how many were opened
        self.codec = H1Codec()
        self.pending = b""  # bytes received past the last response

    def request(self, method: str, target: str, headers: Fields = (),
                body: bytes | Iterable[bytes] = b"", *, chunked: bool = False,
                trailers: Fields | None = None, http10: bool = False) -> Response:
        """Sends one request and reads its response. A `bytes` body goes with
        a content-length; an iterable of pieces, or `chunked`, goes chunked,
        followed by `trailers` when given."""
        sock = self._connection()
        given = header_map(headers)
        fields = HeaderMap() if "host" in given else HeaderMap({"host": "%s:%d" % self.address})
        for name, value in given.items():
            fields.add(name, value)
        if isinstance(body, bytes) and not chunked:
            # A method that carries a body says how long it is, even when empty.
            sized = body or method in ("POST", "PUT", "PATCH")
            out = [self.codec.serialize_request(method, target, fields, http10=http10,
                                                content_length=len(body) if sized else None)]
            out.append(self.codec.serialize_data(body))
            out.append(self.codec.serialize_end())
        else:
            pieces = [body] if isinstance(body, bytes) else body
            names = [name for name, _ in header_map(trailers).items()] if trailers else []
            out = [self.codec.serialize_request(method, target, fields, http10=http10,
                                                chunked=True, trailer_fields=names)]
            out.extend(self.codec.serialize_data(piece) for piece in pieces)
            out.append(self.codec.serialize_trailers(header_map(trailers)) if trailers
                       else self.codec.serialize_end())
        sock.sendall(b"".join(out))
        response = self._response(sock)
        if not response.head.keep_alive:
            self.close()
        return response

    def close(self) -> None:
        if self.sock is not None:
            self.sock.close()
            self.sock = None

    def __enter__(self) -> "H1Client":
        return self

    def __exit__(self, kind: type[BaseException] | None, exc: BaseException | None,
                 tb: TracebackType | None) -> None:
        self.close()

    def _connection(self) -> socket.socket:
        if self.sock is None:
            self.sock = socket.create_connection(self.address, timeout=self.timeout)
            self.connections += 1
            self.codec = H1Codec()
            self.pending = b""
        return self.sock

    def _recv(self, sock: socket.socket) -> bytes:
        if self.pending:
            data, self.pending = self.pending, b""
            return data
        return sock.recv(1 << 16)

    def _response(self, sock: socket.socket) -> Response:
        head = self.codec.receive_head(b"")
        while head is None:
            if self.codec.buffered() > MAX_HEAD:
                raise ValueError(f"response head larger than {MAX_HEAD} bytes")
            data = self._recv(sock)
            if not data:
                raise ConnectionError("the server closed the connection before the head")
            head = self.codec.receive_head(data)
        decoder = H1BodyDecoder(head.body_kind, head.content_length or 0)
        decoder.feed(self.codec.take_body())
        body = bytearray()
        while True:
            while (chunk := decoder.decode()) is not None:
                body += chunk
            if decoder.is_complete:
                break
            data = self._recv(sock)
            if data:
                decoder.feed(data)
            else:
                decoder.mark_eof()  # ends a close-delimited body, fails any other
        # What came after the body belongs to the next response.
        self.pending = decoder.take_buffered()
        return Response(head, bytes(body), decoder.take_trailers())


def main(argv: list[str]) -> int:
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    clients: dict[tuple[str, int], H1Client] = {}
    for url in argv:
        parts = urllib.parse.urlsplit(url)
        key = (parts.hostname or "127.0.0.1", parts.port or 80)
        client = clients.setdefault(key, H1Client(*key))
        target = (parts.path or "/") + (f"?{parts.query}" if parts.query else "")
        r = client.request("GET", target, [("user-agent", "wendrel-example")])
        print(f"{r.head.status} {r.head.body_kind:>7} {len(r.body):>10} bytes  "
              f"sha256 {sha256(r.body)}  {url}")
        if r.trailers is not None:
            print(f"    trailers: {r.trailers.items()}")
    for client in clients.values():
        print(f"{client.address[0]}:{client.address[1]}: {client.connections} connection(s)")
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
