"""The example HTTP/2 client against nghttpd on loopback: several streams at
once on one connection, downloads and echoed uploads of several MiB, receive
windows smaller than the bodies on both sides, and padded DATA frames so that
windows must be counted by `flow_controlled_len`."""
import hashlib
import os

import pytest

import h2_client
from h2_client import H2Client
from h2_connection import Settings
from peers import nghttpd_serving

MiB = 1 << 20
FILES = {"a.bin": 3 * MiB + 17, "b.bin": 5 * MiB, "small.txt": 1000}


@pytest.fixture(scope="module")
def nghttpd(tmp_path_factory):
    contents = {name: os.urandom(size) for name, size in FILES.items()}
    # Stream windows of 2^15 - 1 and padded DATA frames on the server's side.
    with nghttpd_serving(tmp_path_factory.mktemp("htdocs"), contents, "--echo-upload",
                         "--window-bits=15", "--padding=7") as port:
        yield port, contents


def exchange(port, requests, settings=Settings()):
    """Runs `requests` (method, path, body) at once on one connection."""
    with H2Client("127.0.0.1", port, settings) as client:
        streams = [client.request(method, path, [("user-agent", "wendrel-test")], body)
                   for method, path, body in requests]
        client.wait(*streams)
        assert not client.connection.closed
    return client.connection, streams


@pytest.mark.parametrize("window", [65535, 16384])
def test_downloads_and_uploads_at_once(nghttpd, window):
    port, contents = nghttpd
    upload = os.urandom(4 * MiB + 3)
    requests = [("GET", "/a.bin", b""), ("GET", "/b.bin", b""), ("GET", "/small.txt", b""),
                ("POST", "/a.bin", upload), ("PUT", "/small.txt", upload[:MiB])]
    client, streams = exchange(port, requests, Settings(initial_window=window))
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
    big = [(f"x-filler-{i}", os.urandom(90).hex()) for i in range(100)]  # ~20 KiB of fields
    with H2Client("127.0.0.1", port) as client:
        stream = client.request("GET", "/small.txt", big)
        client.wait(stream)
    assert stream.headers.status == 200
    assert bytes(stream.body) == contents["small.txt"]


def test_larger_frames_and_table_than_the_defaults(nghttpd):
    # nghttpd uses our larger frame size and header table as soon as it has
    # read our SETTINGS.
    port, contents = nghttpd
    settings = Settings(max_frame_size=1 << 20, header_table_size=1 << 16,
                        initial_window=1 << 24, connection_window=1 << 30)
    client, streams = exchange(port, [("GET", "/b.bin", b"")] * 3, settings)
    assert all(bytes(s.body) == contents["b.bin"] for s in streams)


def test_the_command_line_client(nghttpd, capsys):
    port, contents = nghttpd
    urls = [f"http://127.0.0.1:{port}/{name}" for name in ("a.bin", "small.txt", "nothing")]
    assert h2_client.main(urls) == 0
    lines = capsys.readouterr().out.splitlines()
    for line, url, name in zip(lines, urls, ("a.bin", "small.txt")):
        digest = hashlib.sha256(contents[name]).hexdigest()
        assert line.split() == ["200", str(FILES[name]), "bytes", "sha256", digest, url]
    assert lines[2].startswith("404 ")
    assert lines[3].startswith("3 streams on one connection")
