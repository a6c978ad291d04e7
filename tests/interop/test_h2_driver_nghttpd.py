"""Our HTTP/2 client driver against nghttpd on loopback: several streams at once on
one connection, downloads and echoed uploads of several MiB, receive windows
smaller than the bodies on both sides, and padded DATA frames so that windows
must be counted by `flow_controlled_len`."""
import os
import socket

import pytest

from h2_driver import Endpoint, pump
from peers import free_port, peer_listening

NGHTTPD = "/usr/sbin/nghttpd"
MiB = 1 << 20
FILES = {"a.bin": 3 * MiB + 17, "b.bin": 5 * MiB, "small.txt": 1000}


@pytest.fixture(scope="module")
def nghttpd(tmp_path_factory):
    assert os.path.exists(NGHTTPD), "nghttpd (nghttp2-server) is required"
    root = tmp_path_factory.mktemp("htdocs")
    contents = {}
    for name, size in FILES.items():
        contents[name] = os.urandom(size)
        (root / name).write_bytes(contents[name])
    port = free_port()
    # Stream windows of 2^15 - 1 and padded DATA frames on the server's side.
    with peer_listening([NGHTTPD, "--no-tls", "--echo-upload", "-a", "127.0.0.1", "-d", str(root),
                         "--window-bits=15", "--padding=7", str(port)], port):
        yield port, contents


def exchange(port, requests, **options):
    """Runs `requests` (method, path, body) at once on one connection."""
    client = Endpoint("client", **options)
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        streams = [client.request(method, f"http://127.0.0.1:{port}{path}",
                                  [("user-agent", "wendrel-test")], body)
                   for method, path, body in requests]
        pump(sock, client, lambda: all(s.state.is_closed() for s in streams))
    assert not client.errors and not client.closed
    return client, streams


@pytest.mark.parametrize("window", [65535, 16384])
def test_downloads_and_uploads_at_once(nghttpd, window):
    port, contents = nghttpd
    upload = os.urandom(4 * MiB + 3)
    requests = [("GET", "/a.bin", b""), ("GET", "/b.bin", b""), ("GET", "/small.txt", b""),
                ("POST", "/a.bin", upload), ("PUT", "/small.txt", upload[:MiB])]
    client, streams = exchange(port, requests, initial_window=window)
    expected = [contents["a.bin"], contents["b.bin"], contents["small.txt"], upload, upload[:MiB]]
    for stream, body in zip(streams, expected):
        assert stream.headers.status == 200
        assert stream.state.is_recv_end_stream() and not stream.state.is_reset()
        assert bytes(stream.body) == body
    # Both directions waited on the windows of both kinds.
    assert client.window_updates_sent[0] > 0 and client.window_updates_sent[1] > 0
    assert client.window_updates_received[0] > 0 and client.window_updates_received[1] > 0


def test_many_small_files_on_one_connection(nghttpd):
    port, contents = nghttpd
    requests = [("GET", "/small.txt", b"")] * 40 + [("GET", "/missing", b"")]
    _, streams = exchange(port, requests)
    assert [s.headers.status for s in streams] == [200] * 40 + [404]
    assert all(bytes(s.body) == contents["small.txt"] for s in streams[:40])


def test_a_header_list_that_needs_continuation(nghttpd):
    port, contents = nghttpd
    client = Endpoint("client")
    big = [(f"x-filler-{i}", os.urandom(90).hex()) for i in range(100)]  # ~20 KiB of fields
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        stream = client.request("GET", f"http://127.0.0.1:{port}/small.txt", big)
        pump(sock, client, lambda: stream.state.is_closed())
    assert stream.headers.status == 200
    assert bytes(stream.body) == contents["small.txt"]
