"""The example HTTP/2 server answering curl, nghttp and h2load on loopback, and
the errors a peer gets when it breaks the rules (in memory, frame by frame)."""
import hashlib
import os
import re
import shutil
import socket
import subprocess

import pytest

import h2_connection
from app import pattern, sample_app
from h2_connection import PREFACE, Connection, Settings
from h2_server import H2Server, serve_app
from peers import PEER_ENV
from wendrel._wendrel import (H2Codec, H2FlowControlError, H2FrameGoAway, H2FrameHeaders,
                              H2FrameRstStream, H2FrameSettings, H2ProtocolError, H2Reason,
                              H2StreamError, HeaderMap)

CURL = shutil.which("curl")
H2LOAD = shutil.which("h2load")
NGHTTP = shutil.which("nghttp")
MiB = 1 << 20
handler = serve_app(sample_app)


@pytest.fixture
def server():
    with H2Server(handler) as s:
        yield s
    assert not s.failures
    assert not any(c.errors for c in s.connections)


def curl(*args):
    assert CURL, "curl is required"
    return subprocess.run([CURL, "--http2-prior-knowledge", "-sS", "--max-time", "30", *args],
                          capture_output=True, env=PEER_ENV, timeout=60, check=True).stdout


@pytest.mark.parametrize("size", [0, 1, 5 * MiB + 1])
def test_curl_downloads(server, size):
    url = f"http://127.0.0.1:{server.port}/bytes/{size}"
    assert curl(url) == pattern(size)


def test_curl_uploads(server, tmp_path):
    data = os.urandom(6 * MiB + 5)
    path = tmp_path / "upload.bin"
    path.write_bytes(data)
    out = curl("--data-binary", f"@{path}", f"http://127.0.0.1:{server.port}/sha256")
    assert out == hashlib.sha256(data).hexdigest().encode() + b"\n"


def test_curl_gets_trailers(server):
    # curl -i prints the head, the body, then the trailer fields.
    out = curl("-i", f"http://127.0.0.1:{server.port}/chunked/100000")
    head, _, rest = out.partition(b"\r\n\r\n")
    digest = hashlib.sha256(pattern(100000)).hexdigest().encode()
    assert head.startswith(b"HTTP/2 200")
    assert rest == pattern(100000) + b"x-sha256: " + digest + b"\r\n"


def test_nghttp_several_streams_on_one_connection(server):
    # (curl of this release fails a second URL on a reused prior-knowledge
    # connection with any server, so nghttp asks for these.)
    assert NGHTTP, "nghttp is required"
    sizes = [70000, 70001, 3, 200000]
    urls = [f"http://127.0.0.1:{server.port}/bytes/{n}" for n in sizes]
    # The bodies arrive interleaved frame by frame: their total, and each status.
    out = subprocess.run([NGHTTP, *urls], capture_output=True, env=PEER_ENV, timeout=60,
                         check=True).stdout
    assert len(out) == sum(sizes)
    stats = subprocess.run([NGHTTP, "-ns", *urls], capture_output=True, text=True,
                           env=PEER_ENV, timeout=60, check=True).stdout
    codes = {path: code for code, path in re.findall(r" (\d{3}) +\S+ (/bytes/\d+)$", stats, re.M)}
    assert codes == {f"/bytes/{n}": "200" for n in sizes}, stats
    assert len(server.connections) == 2
    for connection in server.connections:
        assert len(connection.streams) == len(sizes)
        assert all(s.state.is_closed() and not s.state.is_reset()
                   for s in connection.streams.values())


def test_h2load_many_concurrent_streams(server):
    assert H2LOAD, "h2load is required"
    n = 600
    out = subprocess.run(
        [H2LOAD, "-n", str(n), "-c", "3", "-m", "50", f"http://127.0.0.1:{server.port}/bytes/300"],
        capture_output=True, text=True, env=PEER_ENV, timeout=60, check=True).stdout
    requests = re.search(r"requests: (\d+) total, (\d+) started, (\d+) done, (\d+) succeeded, "
                         r"(\d+) failed, (\d+) errored", out)
    assert requests, out
    assert [int(x) for x in requests.groups()] == [n, n, n, n, 0, 0], out
    assert re.search(rf"status codes: {n} 2xx", out), out
    # A long connection keeps its open streams and a bounded few closed ones.
    assert all(len(c.streams) <= 100 for c in server.connections)


# --- peers that break the rules -----------------------------------------------------------
#
# A raw peer: frames written by an H2Codec used only as a serializer (it keeps
# no stream state, so it writes whatever it is asked to), fed to our server,
# whose answer is read back frame by frame.


class RawPeer:
    def __init__(self, settings=Settings()):
        self.server = Connection("server", settings, handler)
        self.codec = H2Codec("client")
        self.reader = H2Codec("client")
        self.send(PREFACE + self.codec.serialize_settings())
        assert [e.ack for e in self.events if type(e) is H2FrameSettings] == [False, True]
        self.send(self.codec.serialize_settings_ack())

    def send(self, data):
        self.server.receive(data)
        self.events = self.reader.receive(self.server.take_output())
        return self.events

    def request(self, stream_id, end_stream):
        return self.send(self.codec.serialize_request_headers(
            stream_id, "GET" if end_stream else "POST",
            "http://localhost/bytes/5" if end_stream else "http://localhost/sha256",
            HeaderMap(), end_stream=end_stream))

    def data(self, stream_id, n, end_stream=False):
        frames = b""
        while n > 0:
            chunk = min(n, 16384)
            n -= chunk
            frames += self.codec.serialize_data(stream_id, b"x" * chunk,
                                                end_stream=end_stream and n == 0)
        return self.send(frames)

    def frames(self, cls):
        return [e for e in self.events if type(e) is cls]


def test_headers_on_a_closed_stream_is_a_connection_error():
    peer = RawPeer()
    peer.request(1, end_stream=True)
    assert [e.status for e in peer.frames(H2FrameHeaders)] == [200]
    peer.request(1, end_stream=True)
    [go_away] = peer.frames(H2FrameGoAway)
    assert (go_away.error_code, go_away.last_stream_id) == (H2Reason.PROTOCOL_ERROR, 1)
    [error] = peer.server.errors
    assert type(error) is H2ProtocolError
    assert error.args == (1, "unspecific protocol error detected")
    assert peer.server.closed


class ExhaustedCodec:
    """The server's codec, but its receive runs out of memory."""

    def __init__(self, codec):
        self.codec = codec

    def receive(self, data):
        raise MemoryError

    def __getattr__(self, name):
        return getattr(self.codec, name)


def test_memory_running_out_in_receive_ends_the_connection():
    peer = RawPeer()
    peer.server.codec = ExhaustedCodec(peer.server.codec)
    peer.request(1, end_stream=True)
    [go_away] = peer.frames(H2FrameGoAway)
    assert go_away.error_code == H2Reason.INTERNAL_ERROR
    assert [type(e) for e in peer.server.errors] == [MemoryError]
    assert peer.server.closed


def test_data_on_a_half_closed_stream_is_refused():
    peer = RawPeer()
    peer.request(1, end_stream=False)
    peer.data(1, 10, end_stream=True)
    peer.data(1, 10)
    [rst] = peer.frames(H2FrameRstStream)
    assert (rst.stream_id, rst.error_code) == (1, H2Reason.STREAM_CLOSED)


@pytest.mark.parametrize("size,refused", [(65535, False), (65536, True)])
def test_data_beyond_the_connection_window(size, refused):
    # Frames larger than the connection window, so that one frame can pass it.
    peer = RawPeer(Settings(max_frame_size=1 << 17))
    peer.codec.set_send_max_frame_size(1 << 17)
    peer.request(1, end_stream=False)
    peer.send(peer.codec.serialize_data(1, b"x" * size))
    go_away = peer.frames(H2FrameGoAway)
    if not refused:
        assert not go_away and not peer.server.errors
        return
    assert [g.error_code for g in go_away] == [H2Reason.FLOW_CONTROL_ERROR]
    [error] = peer.server.errors
    assert type(error) is H2FlowControlError and error.args == (3,)


def test_data_beyond_a_stream_window_resets_only_that_stream():
    peer = RawPeer(Settings(initial_window=1000))
    peer.request(1, end_stream=False)
    peer.request(3, end_stream=False)
    peer.data(1, 1001)
    [rst] = peer.frames(H2FrameRstStream)
    assert (rst.stream_id, rst.error_code) == (1, H2Reason.FLOW_CONTROL_ERROR)
    [error] = peer.server.errors
    assert type(error) is H2FlowControlError and error.args == (3,)
    peer.data(3, 1000, end_stream=True)
    [head] = peer.frames(H2FrameHeaders)
    assert (head.stream_id, head.status) == (3, 200)
    assert not peer.server.closed


def test_writing_to_a_reset_stream():
    peer = RawPeer()
    peer.request(1, end_stream=False)
    peer.send(peer.codec.serialize_rst_stream(1, H2Reason.CANCEL))
    peer.data(1, 5)
    [rst] = peer.frames(H2FrameRstStream)
    assert (rst.stream_id, rst.error_code) == (1, H2Reason.STREAM_CLOSED)
    [error] = peer.server.errors
    assert type(error) is H2StreamError and error.args == (1, 8, "remote")
    # The connection lives on.
    peer.request(3, end_stream=True)
    assert [(e.stream_id, e.status) for e in peer.frames(H2FrameHeaders)] == [(3, 200)]


def test_writing_to_a_stream_the_server_reset():
    peer = RawPeer()
    peer.request(1, end_stream=False)
    peer.server.reset(peer.server.streams[1], H2Reason.REFUSED_STREAM)
    assert [(e.stream_id, e.error_code) for e in peer.send(b"")
            if type(e) is H2FrameRstStream] == [(1, H2Reason.REFUSED_STREAM)]
    peer.data(1, 5)
    [rst] = peer.frames(H2FrameRstStream)
    assert (rst.stream_id, rst.error_code) == (1, H2Reason.STREAM_CLOSED)
    [error] = peer.server.errors
    assert type(error) is H2StreamError and error.args == (1, 7, "user")


def test_streams_beyond_the_limit_are_refused():
    peer = RawPeer(Settings(max_concurrent_streams=2))
    peer.request(1, end_stream=False)
    peer.request(3, end_stream=False)
    peer.request(5, end_stream=False)
    [rst] = peer.frames(H2FrameRstStream)
    assert (rst.stream_id, rst.error_code) == (5, H2Reason.REFUSED_STREAM)
    peer.data(1, 3, end_stream=True)  # one ends: room for another
    peer.request(7, end_stream=True)
    assert [(e.stream_id, e.status) for e in peer.frames(H2FrameHeaders)] == [(7, 200)]
    assert not peer.server.closed and not peer.server.errors


def test_a_stopping_server_says_goaway():
    reader = H2Codec("client")
    with H2Server(handler) as server:
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=10)
        sock.sendall(PREFACE + reader.serialize_settings()
                     + reader.serialize_request_headers(1, "GET", "http://x/", HeaderMap(), True))
        events = []
        while not any(type(e) is H2FrameHeaders for e in events):
            events += reader.receive(sock.recv(65536))
    # The server has stopped: its last frame is GOAWAY naming stream 1.
    while data := sock.recv(65536):
        events += reader.receive(data)
    sock.close()
    assert type(events[-1]) is H2FrameGoAway
    assert (events[-1].last_stream_id, events[-1].error_code) == (1, H2Reason.NO_ERROR)


def test_a_client_keeps_to_the_servers_stream_limit():
    # Requests beyond the limit wait for a stream to close; their heads are
    # encoded only as they are sent, after the trailers of earlier streams.
    client = Connection("client")
    server = Connection("server", Settings(max_concurrent_streams=2), handler)
    # Once the client has the server's SETTINGS (before, it may not know the
    # limit, and a stream past it would be refused).
    server.receive(client.take_output())
    client.receive(server.take_output())
    streams = [client.request("POST", "http://x/sha256", [("x-n", str(i))], b"x" * 70000 * i,
                              trailers=[("x-t", str(i))]) for i in range(6)]
    most = 0
    for _ in range(1000):
        to_server = client.take_output()
        server.receive(to_server)
        most = max(most, server.active_streams())
        to_client = server.take_output()
        client.receive(to_client)
        if not to_server and not to_client:
            break
    assert most <= 2 and not server.errors and not client.errors
    for i, stream in enumerate(streams):
        assert stream.state.is_closed() and not stream.state.is_reset()
        assert bytes(stream.body) == hashlib.sha256(b"x" * 70000 * i).hexdigest().encode() + b"\n"


def test_a_body_past_what_the_server_keeps_is_cancelled(monkeypatch):
    monkeypatch.setattr(h2_connection, "MAX_BODY", 30000)
    peer = RawPeer()
    peer.request(1, end_stream=False)
    peer.data(1, 20000)
    assert not peer.frames(H2FrameRstStream)
    peer.data(1, 20000)  # two frames: the first passes the limit
    rst = peer.frames(H2FrameRstStream)[0]
    assert (rst.stream_id, rst.error_code) == (1, H2Reason.CANCEL)
    assert len(peer.server.streams[1].body) == 20000 and not peer.server.closed
