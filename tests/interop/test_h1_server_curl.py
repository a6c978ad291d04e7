"""HTTP/1 server side against curl: a small loopback server built on
H1Codec answers curl's requests, and curl must receive exactly the heads
and bodies it was sent.

The server runs in a thread on a free 127.0.0.1 port; every socket has a
timeout and the server stops with the test, so nothing can hang."""

import hashlib
import os
import shutil
import socket
import subprocess
import threading

import pytest

from wendrel._wendrel import H1BodyDecoder, H1Codec, HeaderMap

CURL = shutil.which("curl")
TIMEOUT = 10
# curl runs as it would anywhere, without a sanitizer runtime preloaded for
# the interpreter under test.
CURL_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


class LoopbackServer:
    """Serves each connection with H1Codec until the client closes or a
    request asks for the connection to end. Records every request."""

    def __init__(self):
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.requests = []  # (connection number, head, body, trailers)
        self.sent = []  # the response bytes, per request
        self.errors = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self._stop.set()
        self._thread.join(TIMEOUT)
        self.sock.close()
        assert not self._thread.is_alive()

    def _serve(self):
        conn_no = 0
        while not self._stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            conn_no += 1
            with conn:
                conn.settimeout(TIMEOUT)
                try:
                    self._connection(conn, conn_no)
                except Exception as e:  # reported by the test, not lost in the thread
                    self.errors.append(repr(e))

    def _recv(self, conn):
        data = conn.recv(65536)
        if not data:
            raise ConnectionError("client closed")
        return data

    def _connection(self, conn, conn_no):
        codec = H1Codec()
        data = b""
        while True:
            head = codec.receive_request_head(data)
            while head is None:
                try:
                    data = conn.recv(65536)
                except socket.timeout:
                    return
                if not data:
                    return  # closed between requests
                head = codec.receive_request_head(data)
            if head.expect_continue:
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            body, trailers, extra = self._body(conn, codec, head)
            self.requests.append((conn_no, head, body, trailers))
            out = self._respond(codec, head, body)
            self.sent.append(out)
            conn.sendall(out)
            if not head.keep_alive:
                return
            data = extra

    def _body(self, conn, codec, head):
        dec = H1BodyDecoder(head.body_kind, head.content_length or 0)
        dec.feed(codec.take_body())
        body = b""
        while True:
            while (chunk := dec.decode()) is not None:
                body += chunk
            if dec.is_complete:
                break
            dec.feed(self._recv(conn))
        trailers = dec.take_trailers()
        return body, (trailers.items() if trailers is not None else []), dec.take_buffered()

    def _respond(self, codec, head, body):
        """Answers with what was received: its method, target and a digest
        of its body. "/chunked" answers with a chunked body."""
        text = f"{head.method} {head.target} {len(body)} {hashlib.sha256(body).hexdigest()}\n".encode()
        headers = HeaderMap()
        headers.add("content-type", "text/plain")
        headers.add("x-request-method", head.method)
        headers.add("x-request-framing", head.body_kind)
        if not head.keep_alive:
            headers.add("connection", "close")
        if head.target == "/chunked":
            out = codec.serialize_response(200, headers, http10=head.http10, chunked=True)
            for i in range(0, len(text), 16):
                out += codec.serialize_data(text[i:i + 16])
        else:
            out = codec.serialize_response(200, headers, http10=head.http10, content_length=len(text))
            out += codec.serialize_data(text)
        return out + codec.serialize_end()


@pytest.fixture
def server():
    assert CURL, "curl is missing"
    s = LoopbackServer()
    yield s
    s.close()
    assert s.errors == []


def curl(tmp_path, *args):
    heads, body = tmp_path / "heads", tmp_path / "body"
    subprocess.run([CURL, "-sS", "--max-time", str(TIMEOUT), "-D", str(heads), "-o", str(body), *args],
                   check=True, timeout=TIMEOUT + 5, env=CURL_ENV)
    return heads.read_bytes(), body.read_bytes()


def final_head(raw):
    """The last head curl wrote with -D (interim 100 heads come first)."""
    blocks = [b for b in raw.split(b"\r\n\r\n") if b]
    return blocks[-1] + b"\r\n\r\n"


def expected_body(method, target, body):
    return f"{method} {target} {len(body)} {hashlib.sha256(body).hexdigest()}\n".encode()


def check_exchange(server, i, heads, got_body):
    """curl got exactly the head (as -D writes it) and the body we sent."""
    sent = server.sent[i]
    sent_head, _, _ = sent.partition(b"\r\n\r\n")
    assert final_head(heads) == sent_head + b"\r\n\r\n"
    _, head, body, _ = server.requests[i]
    assert got_body == expected_body(head.method, head.target, body)


def test_get(server, tmp_path):
    heads, body = curl(tmp_path, server.url("/index.html?q=1"))
    assert [r[1].method for r in server.requests] == ["GET"]
    check_exchange(server, 0, heads, body)
    assert heads.startswith(b"HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\n")
    assert b"\r\ndate: " in heads


def test_head(server, tmp_path):
    heads, body = curl(tmp_path, "-I", server.url("/doc"))
    _, head, _, _ = server.requests[0]
    assert head.method == "HEAD"
    # With -I curl prints the head as its output: nothing may follow it.
    assert body == final_head(heads)
    # The length a GET would have had, and no body bytes on the wire.
    text = expected_body("HEAD", "/doc", b"")
    assert server.sent[0].endswith(b"\r\n\r\n")
    assert f"content-length: {len(text)}\r\n".encode() in heads
    assert final_head(heads) == server.sent[0]


def test_post_with_content_length(server, tmp_path):
    payload = bytes(range(256)) * 40
    (tmp_path / "payload").write_bytes(payload)
    heads, body = curl(tmp_path, "--data-binary", f"@{tmp_path / 'payload'}", server.url("/upload"))
    _, head, got, _ = server.requests[0]
    assert (head.method, head.body_kind, head.content_length, got) == ("POST", "length", len(payload), payload)
    check_exchange(server, 0, heads, body)


def test_chunked_post(server, tmp_path):
    payload = b"chunked body " * 1000
    (tmp_path / "payload").write_bytes(payload)
    heads, body = curl(tmp_path, "-H", "Transfer-Encoding: chunked", "--data-binary", f"@{tmp_path / 'payload'}",
                       server.url("/chunked-upload"))
    _, head, got, _ = server.requests[0]
    assert (head.body_kind, head.content_length, got) == ("chunked", None, payload)
    check_exchange(server, 0, heads, body)


def test_large_post_expects_100_continue(server, tmp_path):
    payload = b"z" * (2 * 1024 * 1024)
    (tmp_path / "payload").write_bytes(payload)
    heads, body = curl(tmp_path, "--data-binary", f"@{tmp_path / 'payload'}", server.url("/large"))
    _, head, got, _ = server.requests[0]
    assert head.expect_continue
    assert got == payload
    assert heads.startswith(b"HTTP/1.1 100 Continue\r\n\r\n")
    check_exchange(server, 0, heads, body)


def test_two_requests_on_one_connection(server, tmp_path):
    heads_file = tmp_path / "heads"
    out = subprocess.run([CURL, "-sS", "--max-time", str(TIMEOUT), "-D", str(heads_file),
                          server.url("/first"), server.url("/chunked")],
                         check=True, capture_output=True, timeout=TIMEOUT + 5, env=CURL_ENV).stdout
    assert [(r[0], r[1].target) for r in server.requests] == [(1, "/first"), (1, "/chunked")]
    assert out == expected_body("GET", "/first", b"") + expected_body("GET", "/chunked", b"")
    heads = heads_file.read_bytes()
    sent_heads = b"".join(s.partition(b"\r\n\r\n")[0] + b"\r\n\r\n" for s in server.sent)
    assert heads == sent_heads
    assert b"transfer-encoding: chunked\r\n" in heads


def test_http10(server, tmp_path):
    heads, body = curl(tmp_path, "--http1.0", server.url("/old"))
    _, head, _, _ = server.requests[0]
    assert head.http10 and not head.keep_alive
    assert heads.startswith(b"HTTP/1.0 200 OK\r\n")
    assert b"\r\nconnection: close\r\n" in heads
    check_exchange(server, 0, heads, body)


def test_http10_chunked_answer_is_close_delimited(server, tmp_path):
    heads, body = curl(tmp_path, "--http1.0", server.url("/chunked"))
    assert b"transfer-encoding" not in heads and b"content-length" not in heads
    assert body == expected_body("GET", "/chunked", b"")
