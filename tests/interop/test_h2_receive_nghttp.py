"""Live on loopback: nghttp, a real HTTP/2 client, sends requests with prior
knowledge to a small listener that answers with our serializers and feeds
every received byte to our codec. Every frame nghttp sends must become the
event that independent peers read in the same bytes."""
import shutil
import subprocess

import pytest

from wendrel._wendrel import H2Codec
from h2_peer_view import our_view, peer_view
from peers import PEER_ENV, TIMEOUT, LoopbackListener

NGHTTP = shutil.which("nghttp")
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
# A response: HEADERS with :status 200 (static index 8), END_STREAM and END_HEADERS.
RESPONSE_BLOCK = b"\x88"


class Listener(LoopbackListener):
    """Serves one connection: answers SETTINGS and PING, responds to every
    request once its stream ends, and keeps what it received."""

    def __init__(self):
        self.received = bytearray()
        self.events = []
        super().__init__()

    def serve(self):
        try:
            conn, _ = self.sock.accept()
        except OSError as e:
            self.errors.append(e)
            return
        codec = H2Codec("server")
        with conn:
            conn.settimeout(TIMEOUT)
            conn.sendall(codec.serialize_settings(max_concurrent_streams=100))
            preface = b""
            try:
                while len(preface) < len(PREFACE):
                    chunk = conn.recv(len(PREFACE) - len(preface))
                    if not chunk:
                        return
                    preface += chunk
                assert preface == PREFACE
                while True:
                    data = conn.recv(65536)
                    if not data:
                        return
                    self.received += data
                    for ev in codec.receive(data):
                        self.events.append(ev)
                        conn.sendall(self._answer(ev))
            except Exception as e:  # reported by the test
                self.errors.append(e)

    @staticmethod
    def _answer(ev):
        codec = H2Codec("server")
        kind = type(ev).__name__
        if kind == "H2FrameSettings" and not ev.ack:
            return codec.serialize_settings_ack()
        if kind == "H2FramePing" and not ev.ack:
            return codec.serialize_ping_ack(ev.data)
        out = b""
        if kind == "H2FrameData" and ev.flow_controlled_len:
            # Give back what the DATA took of both windows.
            out += codec.serialize_window_update(0, ev.flow_controlled_len)
            if not ev.end_stream:
                out += codec.serialize_window_update(ev.stream_id, ev.flow_controlled_len)
        if kind in ("H2FrameHeaders", "H2FrameData") and ev.end_stream:
            head = len(RESPONSE_BLOCK).to_bytes(3, "big") + b"\x01\x05" + \
                ev.stream_id.to_bytes(4, "big")
            out += head + RESPONSE_BLOCK
        return out


@pytest.fixture
def listener():
    assert NGHTTP, "nghttp (Debian nghttp2-client) is required"
    server = Listener()
    yield server
    server.close()


@pytest.mark.parametrize("upload", [None, b"u" * 70000], ids=["get", "post"])
def test_nghttp_requests_become_events(listener, tmp_path, upload):
    paths = ["/", "/a/b?c=d", "/" + "long" * 300]
    urls = [f"http://127.0.0.1:{listener.port}{p}" for p in paths]
    args = [NGHTTP, "-nv", "-H", "x-test: " + "t" * 5000]
    if upload is not None:
        body = tmp_path / "body"
        body.write_bytes(upload)
        args += ["-d", str(body)]
    run = subprocess.run(args + urls, capture_output=True, timeout=TIMEOUT, env=PEER_ENV)
    listener.close()
    assert run.returncode == 0, run.stderr.decode(errors="replace")[-2000:]
    assert not listener.errors
    ours = our_view(listener.events)
    assert ours == peer_view(bytes(listener.received))
    kinds = {e[0] for e in ours}
    assert {"settings", "headers", "go_away"} <= kinds
    requests = [e for e in ours if e[0] == "headers"]
    assert sorted(r[6] for r in requests) == sorted(paths)
    for r in requests:
        assert r[3:6] == ("POST" if upload else "GET", "http", f"127.0.0.1:{listener.port}")
        assert ("x-test", b"t" * 5000) in r[8]
    if upload is not None:
        for stream in {r[1] for r in requests}:
            body = b"".join(e[3] for e in ours if e[0] == "data" and e[1] == stream)
            assert body == upload
