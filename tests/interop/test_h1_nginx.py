"""HTTP/1 client side against nginx on loopback: a small driver with plain
sockets sends requests through H1Codec and decodes the responses with
H1BodyDecoder, including two exchanges on one keep-alive connection."""

import os
import shutil
import socket

import pytest

from header_maps import header_map
from peers import free_port, peer_listening
from wendrel._wendrel import H1BodyDecoder, H1Codec

TIMEOUT = 10.0
INDEX = b"<html>hello from nginx</html>\n" * 20


@pytest.fixture(scope="module")
def nginx(tmp_path_factory):
    binary = shutil.which("nginx") or "/usr/sbin/nginx"
    assert os.path.exists(binary), "nginx is needed (Debian nginx-light)"
    root = tmp_path_factory.mktemp("nginx")
    (root / "html").mkdir()
    (root / "html" / "index.html").write_bytes(INDEX)
    (root / "html" / "sub.html").write_bytes(b"one TWO three\n" * 500)
    (root / "html" / "dav").mkdir()
    for p in [root, root / "html", root / "html" / "dav"]:
        os.chmod(p, 0o777)
    port = free_port()
    user = "user root;" if os.geteuid() == 0 else ""
    (root / "nginx.conf").write_text(
        f"""
{user}
daemon off;
worker_processes 1;
pid {root}/nginx.pid;
error_log {root}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    client_body_temp_path {root}/client_body;
    proxy_temp_path {root}/proxy;
    fastcgi_temp_path {root}/fastcgi;
    uwsgi_temp_path {root}/uwsgi;
    scgi_temp_path {root}/scgi;
    keepalive_requests 100;
    server {{
        listen 127.0.0.1:{port};
        root {root}/html;
        location /sub.html {{
            sub_filter 'TWO' '2';
            sub_filter_once off;
            sub_filter_types text/html;
        }}
        location /post {{ return 200 "posted\\n"; }}
        location /dav/ {{ dav_methods PUT; create_full_put_path on; }}
    }}
}}
"""
    )
    argv = [binary, "-p", str(root), "-c", str(root / "nginx.conf"), "-e", str(root / "error.log")]
    with peer_listening(argv, port):
        yield port


class Client:
    """One connection: requests through H1Codec, responses through H1BodyDecoder."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.codec = H1Codec()
        self.pending = b""

    def close(self):
        self.sock.close()

    def request(self, method, url, headers=(), body_chunks=None, **kwargs):
        m = header_map([("host", "localhost"), *headers])
        out = self.codec.serialize_request(method, url, m, **kwargs)
        for chunk in body_chunks or []:
            out += self.codec.serialize_data(chunk)
        out += self.codec.serialize_end()
        self.sock.sendall(out)
        return self.response()

    def recv(self):
        if self.pending:
            data, self.pending = self.pending, b""
            return data
        return self.sock.recv(65536)

    def response(self):
        head = self.codec.receive_head(b"")
        while head is None:
            data = self.recv()
            assert data, "connection closed before the head"
            head = self.codec.receive_head(data)
        dec = H1BodyDecoder(head.body_kind, head.content_length or 0)
        dec.feed(self.codec.take_body())
        body = b""
        while not dec.is_complete:
            chunk = dec.decode()
            if chunk is not None:
                body += chunk
                continue
            if dec.is_complete:
                break
            data = self.recv()
            if data:
                dec.feed(data)
            else:
                dec.mark_eof()
        self.pending = dec.take_buffered()
        return head, body, dec.take_trailers()


@pytest.fixture
def client(nginx):
    c = Client(nginx)
    yield c
    c.close()


def test_get_with_content_length(client):
    head, body, _ = client.request("GET", "/index.html")
    assert head.status == 200
    assert head.body_kind == "length"
    assert head.content_length == len(INDEX)
    assert head.headers.get("content-length") == str(len(INDEX)).encode()
    assert body == INDEX
    assert head.keep_alive


def test_head_has_no_body(client):
    head, body, _ = client.request("HEAD", "/index.html")
    assert head.status == 200
    assert head.body_kind == "empty"
    assert head.headers.get("content-length") == str(len(INDEX)).encode()
    assert body == b""
    # The connection is still in step: the next exchange works.
    head, body, _ = client.request("GET", "/index.html")
    assert body == INDEX


def test_chunked_response(client):
    head, body, trailers = client.request("GET", "/sub.html")
    assert head.status == 200
    assert head.body_kind == "chunked"
    assert body == b"one 2 three\n" * 500
    assert trailers is None


def test_chunked_post_then_second_exchange(client):
    head, body, _ = client.request("POST", "/post", [("content-type", "text/plain")],
                                   [b"a" * 100, b"b" * 5000, b"c"], chunked=True)
    assert (head.status, body) == (200, b"posted\n")
    assert head.keep_alive
    head, body, _ = client.request("GET", "/index.html")
    assert (head.status, body) == (200, INDEX)


def test_chunked_put_is_stored_whole(client):
    payload = [b"first-", b"x" * 10000, b"-last"]
    head, _, _ = client.request("PUT", "/dav/up.txt", body_chunks=payload, chunked=True)
    assert head.status in (201, 204)
    head, body, _ = client.request("GET", "/dav/up.txt")
    assert body == b"".join(payload)


def test_http10_request(nginx):
    c = Client(nginx)
    try:
        head, body, _ = c.request("GET", "/index.html", http10=True)
        assert head.status == 200
        assert body == INDEX
        assert not head.keep_alive
    finally:
        c.close()


def test_not_found_keeps_connection(client):
    head, body, _ = client.request("GET", "/missing")
    assert head.status == 404
    assert len(body) == head.content_length
    head, body, _ = client.request("GET", "/index.html")
    assert body == INDEX
