"""Socket and frame plumbing for the HTTP/2 loopback tests: a small client
and a small server whose every frame is serialized by H2Codec, speaking
HTTP/2 with prior knowledge (no TLS) to real peers on 127.0.0.1.

What the peer sends is read with hyperframe and hpack, independent parsers,
so that these drivers test what we send and nothing else. Every socket has
a timeout and every loop ends with its connection, so nothing can hang.
"""
import socket
import threading

import hpack
from hyperframe import frame as hf

from app import header_map
from peers import TIMEOUT, LoopbackListener
from wendrel._wendrel import H2Codec

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
# The window we announce, so that a peer never waits for a WINDOW_UPDATE.
BIG_WINDOW = 2**31 - 1


class FrameReader:
    """Cuts whole frames off a socket and joins header blocks: yields
    hyperframe frames, with a HEADERS frame's `decoded` set to its header
    list once the block is complete (CONTINUATION frames folded in)."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray()
        self.decoder = hpack.Decoder()
        self.decoder.max_allowed_table_size = 65536
        self._pending = None  # a HEADERS frame waiting for CONTINUATION

    def _fill(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                return False
            self.buf += chunk
        return True

    def skip_preface(self):
        if not self._fill(len(PREFACE)) or bytes(self.buf[: len(PREFACE)]) != PREFACE:
            raise AssertionError("no connection preface")
        del self.buf[: len(PREFACE)]

    def next(self):
        """The next frame, or None when the peer closed the connection."""
        while True:
            if not self._fill(9):
                return None
            f, length = hf.Frame.parse_frame_header(memoryview(bytes(self.buf[:9])))
            if not self._fill(9 + length):
                return None
            f.parse_body(memoryview(bytes(self.buf[9 : 9 + length])))
            del self.buf[: 9 + length]
            if isinstance(f, hf.HeadersFrame):
                assert self._pending is None, "HEADERS inside a header block"
                f.block = bytes(f.data)
                self._pending = f
            elif isinstance(f, hf.ContinuationFrame):
                assert self._pending is not None and f.stream_id == self._pending.stream_id
                self._pending.block += f.data
            else:
                assert self._pending is None, "a frame inside a header block"
                return f
            if "END_HEADERS" in f.flags:
                h, self._pending = self._pending, None
                h.decoded = self.decoder.decode(h.block, raw=True)
                return h


class Connection:
    """One HTTP/2 connection on a socket: our codec for everything we send,
    a FrameReader for what the peer sends. Answers SETTINGS and PING and
    applies the peer's SETTINGS_MAX_FRAME_SIZE to the codec."""

    def __init__(self, sock, role):
        self.sock = sock
        self.sock.settimeout(TIMEOUT)
        self.codec = H2Codec(role)
        self.reader = FrameReader(sock)
        self.peer_max_frame_size = 16384

    def send(self, *pieces):
        self.sock.sendall(b"".join(pieces))

    def start(self, **settings):
        settings.setdefault("initial_window_size", BIG_WINDOW)
        settings.setdefault("max_frame_size", 16384)
        self.send(
            self.codec.serialize_settings(**settings),
            self.codec.serialize_window_update(0, BIG_WINDOW - 65535),
        )

    def next_frame(self):
        """The next frame that is not connection housekeeping."""
        while True:
            f = self.reader.next()
            if f is None:
                return None
            if isinstance(f, hf.SettingsFrame):
                if "ACK" not in f.flags:
                    size = f.settings.get(hf.SettingsFrame.MAX_FRAME_SIZE)
                    if size:
                        self.peer_max_frame_size = size
                        self.codec.set_send_max_frame_size(size)
                    self.send(self.codec.serialize_settings_ack())
                continue
            if isinstance(f, hf.PingFrame):
                if "ACK" not in f.flags:
                    self.send(self.codec.serialize_ping_ack(f.opaque_data))
                continue
            if isinstance(f, (hf.WindowUpdateFrame, hf.PriorityFrame)):
                continue
            return f

    def send_body(self, stream_id, body, end_stream=True):
        """DATA frames of at most the peer's frame size; an empty body is one
        empty DATA frame."""
        size = self.peer_max_frame_size
        pieces = [body[i : i + size] for i in range(0, len(body), size)] or [b""]
        self.send(*(
            self.codec.serialize_data(stream_id, p, end_stream=end_stream and i == len(pieces) - 1)
            for i, p in enumerate(pieces)
        ))

    def close(self):
        try:
            self.send(self.codec.serialize_go_away(0, 0))
        except OSError:
            pass
        self.sock.close()


class Exchange:
    """A request or response as the peer sent it."""

    def __init__(self):
        self.headers = None
        self.trailers = None
        self.body = bytearray()
        self.ended = False
        self.data_frames = 0

    def field(self, name):
        return dict(self.headers)[name]

    def take(self, f):
        """Records one frame of this stream; True once it ends the stream."""
        if isinstance(f, hf.HeadersFrame):
            if self.headers is None:
                self.headers = f.decoded
            else:
                self.trailers = f.decoded
        elif isinstance(f, hf.DataFrame):
            self.body += f.data
            self.data_frames += 1
        return "END_STREAM" in f.flags


def collect(conn, exchanges, until):
    """Reads frames into `exchanges` (by stream) until `until()` holds."""
    while not until():
        f = conn.next_frame()
        if f is None:
            raise AssertionError("peer closed the connection")
        if isinstance(f, hf.GoAwayFrame):
            raise AssertionError(f"peer sent GOAWAY {f.error_code}: {f.additional_data!r}")
        if isinstance(f, hf.RstStreamFrame):
            raise AssertionError(f"peer reset stream {f.stream_id}: {f.error_code}")
        ex = exchanges.setdefault(f.stream_id, Exchange())
        if ex.take(f):
            ex.ended = True


class Client(Connection):
    """A client that sends requests and reads their responses."""

    def __init__(self, port):
        super().__init__(socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT), "client")
        self.send(PREFACE)
        self.start(enable_push=False)
        self.next_stream = 1
        self.responses = {}
        self.sent_heads = {}  # the header frames of each request, as sent

    def request(self, method, url, fields=(), body=None):
        sid = self.next_stream
        self.next_stream += 2
        head = self.codec.serialize_request_headers(
            sid, method, url, header_map(fields), end_stream=body is None
        )
        self.sent_heads[sid] = head
        self.send(head)
        if body is not None:
            self.send_body(sid, body)
        return sid

    def wait(self, *stream_ids):
        collect(self, self.responses,
                lambda: all(s in self.responses and self.responses[s].ended for s in stream_ids))
        return [self.responses[s] for s in stream_ids]


class Server(LoopbackListener):
    """Serves connections, each in a thread: each request, once its stream
    has ended, is answered by `handler(request) -> (status, fields, body)`.
    Records every request and every failure."""

    # Short waits in accept, so that close() is seen soon.
    accept_timeout = 0.2

    def __init__(self, handler):
        self.handler = handler
        self.requests = []
        self.connections = 0
        self._stop = threading.Event()
        self._threads = []
        super().__init__()

    def close(self):
        self._stop.set()
        super().close()
        for t in self._threads:
            t.join(TIMEOUT)
        assert not any(t.is_alive() for t in self._threads)

    def serve(self):
        while not self._stop.is_set():
            try:
                sock, _ = self.sock.accept()
            except socket.timeout:
                continue
            self.connections += 1
            t = threading.Thread(target=self._connection, args=(sock,), daemon=True)
            self._threads.append(t)
            t.start()

    def _connection(self, sock):
        conn = Connection(sock, "server")
        try:
            conn.reader.skip_preface()
            conn.start(max_concurrent_streams=100)
            exchanges = {}
            while not self._stop.is_set():
                f = conn.next_frame()
                if f is None or isinstance(f, hf.GoAwayFrame):
                    return
                ex = exchanges.setdefault(f.stream_id, Exchange())
                if ex.take(f):
                    del exchanges[f.stream_id]
                    self.requests.append(ex)
                    self._answer(conn, f.stream_id, ex)
        except Exception as e:  # recorded for the test to report
            if not self._stop.is_set():
                self.errors.append(repr(e))
        finally:
            sock.close()

    def _answer(self, conn, stream_id, request):
        status, fields, body = self.handler(request)
        head_only = not body
        conn.send(conn.codec.serialize_response_headers(
            stream_id, status, header_map(fields), end_stream=head_only))
        if not head_only:
            conn.send_body(stream_id, body)


def split_heads(wire):
    """(type, flags) of each frame in `wire`."""
    out = []
    while wire:
        n = int.from_bytes(wire[:3], "big")
        out.append((wire[3], wire[4]))
        wire = wire[9 + n :]
    return out
