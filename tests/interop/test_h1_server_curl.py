"""The example HTTP/1.1 server against curl: curl must receive exactly the
heads and bodies the server sent.

The server runs in threads on a free 127.0.0.1 port; every socket has a
timeout and the server stops with the test, so nothing can hang."""

import hashlib
import shutil
import socket
import subprocess

import pytest

from app import Reply, pattern, sample_app
from h1_server import MAX_HEAD, H1Server
from peers import PEER_ENV

CURL = shutil.which("curl")
TIMEOUT = 10


def echo(request):
    """Answers with what was received: its method, target and a digest of its
    body; "/chunked" answers with a chunked body."""
    body = request.body
    text = f"{request.method} {request.target} {len(body)} {hashlib.sha256(body).hexdigest()}\n"
    fields = [("content-type", "text/plain"), ("x-request-method", request.method)]
    return Reply(200, fields, text.encode(), chunked=request.target == "/chunked")


class Recorder(H1Server):
    """Records every exchange: (connection number, head, body, trailers), and
    the response's bytes."""

    def __init__(self, app=echo):
        super().__init__(app, timeout=TIMEOUT)
        self.requests = []
        self.sent = []

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def exchanged(self, connection, request, head, response):
        trailers = request.trailers.items() if request.trailers is not None else []
        self.requests.append((connection, head, request.body, trailers))
        self.sent.append(response)


@pytest.fixture
def server():
    assert CURL, "curl is missing"
    with Recorder() as s:
        yield s
    assert s.failures == []


def curl(tmp_path, *args):
    heads, body = tmp_path / "heads", tmp_path / "body"
    subprocess.run([CURL, "-sS", "--max-time", str(TIMEOUT), "-D", str(heads), "-o", str(body), *args],
                   check=True, timeout=TIMEOUT + 5, env=PEER_ENV)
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
                         check=True, capture_output=True, timeout=TIMEOUT + 5, env=PEER_ENV).stdout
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


def test_chunked_answer_with_trailers(tmp_path):
    with Recorder(sample_app) as server:
        heads, body = curl(tmp_path, server.url("/chunked/100000"))
    assert body == pattern(100000)
    digest = hashlib.sha256(body).hexdigest()
    # curl writes the trailer fields after the head with -D.
    assert heads.endswith(f"x-sha256: {digest}\r\n".encode())
    assert b"\r\ntrailer: x-sha256\r\n" in heads


@pytest.mark.parametrize("request_bytes,status", [
    # A head that never ends; the server reads all of it before it answers.
    ((b"GET / HTTP/1.1\r\nx-long: " + b"a" * MAX_HEAD)[:MAX_HEAD + 1], 431),
    (b"GET / HTTP/1.1\r\nbad header\r\n\r\n", 400),
    (b"POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\nzz\r\n", 400),
], ids=["head too large", "malformed head", "malformed body"])
def test_refused_requests_end_the_connection(server, request_bytes, status):
    with socket.create_connection(("127.0.0.1", server.port), timeout=TIMEOUT) as sock:
        sock.sendall(request_bytes)
        answer = b""
        while data := sock.recv(65536):
            answer += data
    assert answer.startswith(f"HTTP/1.1 {status} ".encode())
    assert b"\r\nconnection: close\r\n" in answer
    assert server.requests == []
