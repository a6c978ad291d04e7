"""The example HTTP/1.1 client against nginx on loopback: bodies with a
content-length, chunked and close-delimited, chunked uploads, and several
exchanges on one kept-alive connection."""

import os
import shutil

import pytest

import h1_client
from h1_client import H1Client
from peers import free_port, peer_listening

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


@pytest.fixture
def client(nginx):
    with H1Client("127.0.0.1", nginx, timeout=TIMEOUT) as c:
        yield c
    assert c.connections == 1  # every exchange of a test on one connection


def test_get_with_content_length(client):
    r = client.request("GET", "/index.html")
    head, body = r.head, r.body
    assert head.status == 200
    assert head.body_kind == "length"
    assert head.content_length == len(INDEX)
    assert head.headers.get("content-length") == str(len(INDEX)).encode()
    assert body == INDEX
    assert head.keep_alive


def test_head_has_no_body(client):
    r = client.request("HEAD", "/index.html")
    assert r.head.status == 200
    assert r.head.body_kind == "empty"
    assert r.head.headers.get("content-length") == str(len(INDEX)).encode()
    assert r.body == b""
    # The connection is still in step: the next exchange works.
    assert client.request("GET", "/index.html").body == INDEX


def test_chunked_response(client):
    r = client.request("GET", "/sub.html")
    assert r.head.status == 200
    assert r.head.body_kind == "chunked"
    assert r.body == b"one 2 three\n" * 500
    assert r.trailers is None


def test_chunked_post_then_second_exchange(client):
    r = client.request("POST", "/post", [("content-type", "text/plain")],
                       [b"a" * 100, b"b" * 5000, b"c"])
    assert (r.head.status, r.body) == (200, b"posted\n")
    assert r.head.keep_alive
    r = client.request("GET", "/index.html")
    assert (r.head.status, r.body) == (200, INDEX)


def test_chunked_put_is_stored_whole(client):
    payload = [b"first-", b"x" * 10000, b"-last"]
    assert client.request("PUT", "/dav/up.txt", body=payload).head.status in (201, 204)
    assert client.request("GET", "/dav/up.txt").body == b"".join(payload)


@pytest.mark.parametrize("path,kind,body", [
    ("/index.html", "length", INDEX),
    ("/sub.html", "close", b"one 2 three\n" * 500),  # no length without chunked on HTTP/1.0
], ids=["length", "close"])
def test_http10_request(nginx, path, kind, body):
    with H1Client("127.0.0.1", nginx, timeout=TIMEOUT) as c:
        r = c.request("GET", path, http10=True)
        assert (r.head.status, r.head.body_kind, r.body) == (200, kind, body)
        assert not r.head.keep_alive
        # The next request opens a new connection.
        assert c.request("GET", "/index.html").body == INDEX
        assert c.connections == 2


def test_not_found_keeps_connection(client):
    r = client.request("GET", "/missing")
    assert r.head.status == 404
    assert len(r.body) == r.head.content_length
    assert client.request("GET", "/index.html").body == INDEX


def test_the_command_line_client(nginx, capsys):
    urls = [f"http://127.0.0.1:{nginx}{path}" for path in ("/index.html", "/sub.html")]
    assert h1_client.main(urls) == 0
    out = capsys.readouterr().out.splitlines()
    assert out[0].split()[:3] == ["200", "length", str(len(INDEX))]
    assert out[1].split()[:3] == ["200", "chunked", str(len(b"one 2 three\n" * 500))]
    assert out[2] == f"127.0.0.1:{nginx}: 1 connection(s)"
