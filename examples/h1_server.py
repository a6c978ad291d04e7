"""An HTTP/1.1 server on plain sockets, one thread per connection: request
heads through H1Codec, request bodies through H1BodyDecoder, responses with
a content-length or chunked (with trailers), connections kept alive as the
client asks.

    python3 examples/h1_server.py [--port 8080] [--seconds 60]

serves the sample application of app.py on 127.0.0.1 for a bounded time;
try it with `curl http://127.0.0.1:8080/chunked/100`.
"""
import socket
import sys
from collections.abc import Callable

import threaded_server
from app import MAX_BODY, Reply, Request, header_map, sample_app
from threaded_server import ThreadedServer
from wendrel._wendrel import H1BodyDecoder, H1Codec, H1RequestHead, HeaderMap

# The codec sets no limit on the size of a head: a server caps what it
# buffers while the head is incomplete, and answers 431 past it.
MAX_HEAD = 1 << 16
CONTINUE = b"HTTP/1.1 100 Continue\r\n\r\n"  # interim heads are written as they stand

App = Callable[[Request], Reply]


class ClientGone(Exception):
    """The client closed the connection in the middle of a request."""


class Refused(Exception):
    """A request that is answered with an error and the connection's end."""

    def __init__(self, status: int, text: str) -> None:
        super().__init__(status, text)
        self.status, self.text = status, text


class H1Server(ThreadedServer):
    """Serves `app` on `host`:`port` (0: a free port) until the block ends."""

    def __init__(self, app: App, host: str = "127.0.0.1", port: int = 0,
                 timeout: float = 30.0) -> None:
        super().__init__(host, port)
        self.app = app
        self.timeout = timeout

    def exchanged(self, connection: int, request: Request, head: H1RequestHead,
                  response: bytes) -> None:
        """Called after each exchange with the connection's number, the
        request and the response's bytes; a subclass may record them."""

    def serve(self, sock: socket.socket, number: int) -> None:
        sock.settimeout(self.timeout)
        try:
            self._connection(sock, number)
        except (ClientGone, TimeoutError, ConnectionResetError):
            pass

    def _connection(self, sock: socket.socket, number: int) -> None:
        codec = H1Codec()
        data = b""  # bytes of the next request received with the last one
        while not self.stopping.is_set():
            try:
                head = self._read_head(sock, codec, data)
                if head is None:
                    return  # closed between requests
                if head.expect_continue:
                    sock.sendall(CONTINUE)
                request, data = self._read_body(sock, codec, head)
            except Refused as e:
                sock.sendall(self._error(codec, e.status, e.text))
                return
            response = self._respond(codec, head, self.app(request))
            sock.sendall(response)
            self.exchanged(number, request, head, response)
            if not head.keep_alive:
                return

    @staticmethod
    def _read_head(sock: socket.socket, codec: H1Codec, data: bytes) -> H1RequestHead | None:
        """The next request head, or None when the client closed before it."""
        try:
            head = codec.receive_request_head(data)
            while head is None:
                if codec.buffered() > MAX_HEAD:
                    raise Refused(431, "request head too large")
                data = sock.recv(1 << 16)
                if not data:
                    if codec.buffered():
                        raise ClientGone()
                    return None
                head = codec.receive_request_head(data)
        except ValueError:  # a malformed head: the connection cannot go on
            raise Refused(400, "malformed request") from None
        if head.content_length is not None and head.content_length > MAX_BODY:
            raise Refused(413, "request body too large")
        return head

    @staticmethod
    def _read_body(sock: socket.socket, codec: H1Codec,
                   head: H1RequestHead) -> tuple[Request, bytes]:
        """The request with its body, and the bytes that followed it."""
        decoder = H1BodyDecoder(head.body_kind, head.content_length or 0)
        decoder.feed(codec.take_body())
        body = bytearray()
        try:
            while True:
                while (chunk := decoder.decode()) is not None:
                    body += chunk
                    if len(body) > MAX_BODY:
                        raise Refused(413, "request body too large")
                if decoder.is_complete:
                    break
                data = sock.recv(1 << 16)
                if not data:
                    raise ClientGone()
                decoder.feed(data)
        except ValueError:  # a malformed chunked body
            raise Refused(400, "malformed request body") from None
        request = Request(head.method, head.target, head.headers, bytes(body),
                          decoder.take_trailers())
        return request, decoder.take_buffered()

    def _respond(self, codec: H1Codec, head: H1RequestHead, reply: Reply) -> bytes:
        fields = HeaderMap(header_map(reply.fields))
        if not head.keep_alive:
            fields.add("connection", "close")
        elif head.http10:
            fields.add("connection", "keep-alive")
        trailers = header_map(reply.trailers) if reply.trailers is not None else None
        if trailers is not None:
            fields.add("trailer", ", ".join(trailers.keys()))
        if reply.chunked or trailers is not None:
            out = [codec.serialize_response(reply.status, fields, http10=head.http10, chunked=True)]
        else:
            out = [codec.serialize_response(reply.status, fields, http10=head.http10,
                                            content_length=len(reply.body))]
        if not codec.body_is_eof():  # a HEAD, 204 or 304 answer carries no body
            out.extend(codec.serialize_data(reply.body[i:i + (1 << 16)])
                       for i in range(0, len(reply.body), 1 << 16))
        out.append(codec.serialize_trailers(trailers) if trailers is not None
                   else codec.serialize_end())
        return b"".join(out)

    @staticmethod
    def _error(codec: H1Codec, status: int, text: str) -> bytes:
        body = text.encode() + b"\n"
        fields = HeaderMap([("content-type", "text/plain"), ("connection", "close")])
        return (codec.serialize_response(status, fields, content_length=len(body))
                + codec.serialize_data(body) + codec.serialize_end())


def main(argv: list[str]) -> int:
    return threaded_server.main(lambda port: H1Server(sample_app, port=port), "HTTP/1.1", argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
