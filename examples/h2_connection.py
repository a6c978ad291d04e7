"""One HTTP/2 connection driven by the module's classes: the core of the
example client (h2_client.py) and server (h2_server.py).

`Connection` keeps an H2Codec for the framing, one H2StreamState and two
H2FlowControl windows (send and receive) per stream, and one window pair
for the connection. It does no I/O itself: `receive(data)` takes the peer's
bytes and `take_output()` returns what to write, so the same code runs over
a socket (`pump`) and in memory.

The order of things that peers expect:
- The client writes the preface and its SETTINGS; the server reads the
  preface and writes its SETTINGS; each side acknowledges the other's.
- The peer's SETTINGS take effect when they are read, before the ACK is
  sent: frame size and header table size through the codec's setters, the
  initial window on every stream's send window.
- Our own receive limits (frame size, header table size) take effect in two
  steps: an increase when our SETTINGS are sent, since the peer may use it
  in frames that follow its ACK in the same read; a decrease only once the
  peer has acknowledged it. A new initial window moves our receive windows
  on the ACK, which frames sent after it are counted against.
- DATA is counted against the stream's and the connection's window by its
  `flow_controlled_len`; what has been consumed is given back with
  WINDOW_UPDATE once it reaches half the window.

A peer that breaks the rules gets the error the module raised for it: a
connection error (H2ProtocolError, a connection window's H2FlowControlError)
becomes GOAWAY with its reason, a stream error (H2StreamError, a stream
window's H2FlowControlError, a stream closed to data, an
H2FrameStreamError) RST_STREAM. Each such exception is kept in `errors`.
"""
import collections
import socket
import threading
from collections.abc import Callable
from dataclasses import dataclass

from app import MAX_BODY, Fields, header_map
from wendrel._wendrel import (ConnectionClosedError, H2Codec, H2FlowControl, H2FlowControlError,
                              H2FrameData, H2FrameGoAway, H2FrameHeaders, H2FramePing,
                              H2FramePriority, H2FrameRstStream, H2FrameSettings,
                              H2FrameStreamError, H2FrameWindowUpdate, H2ProtocolError, H2Reason,
                              H2StreamError, H2StreamState)

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
DEFAULT_WINDOW = 65535
DEFAULT_FRAME_SIZE = 16384
DEFAULT_TABLE_SIZE = 4096
RETIRED_STREAMS = 100  # closed streams remembered, for frames still in flight
NOTHING = memoryview(b"")


class StreamClosed(Exception):
    """DATA on a stream that no longer receives: a stream error STREAM_CLOSED."""


class Stream:
    def __init__(self, stream_id: int, send_window: int, recv_window: int) -> None:
        self.id = stream_id
        self.state = H2StreamState()
        self.send = H2FlowControl()  # what the peer lets us send
        self.send.inc_window(send_window)
        self.recv = H2FlowControl()  # what we let the peer send
        self.recv.inc_window(recv_window)
        self.recv.assign_capacity(recv_window)
        self.headers: H2FrameHeaders | None = None  # the peer's head
        self.trailers: H2FrameHeaders | None = None
        self.body = bytearray()
        self.pending = NOTHING  # body bytes still to send
        self.pending_trailers: Fields | None = None  # sent after them
        self.reset_code: int | None = None  # the code of the peer's RST_STREAM
        self.retired = False  # closed, and counted among the streams remembered


# A server answers a stream whose request has ended: (status, fields, body, trailers).
Handler = Callable[[Stream], tuple[int, Fields, bytes, Fields | None]]


def adjust(window: H2FlowControl, delta: int, receiving: bool) -> None:
    """Moves a window by the change of SETTINGS_INITIAL_WINDOW_SIZE."""
    if delta > 0:
        window.inc_window(delta)
        if receiving:
            window.assign_capacity(delta)
    elif receiving:
        window.dec_recv_window(-delta)
    else:
        window.dec_send_window(-delta)


@dataclass(frozen=True)
class Settings:
    """What we announce in our SETTINGS, and the connection window we grant."""

    initial_window: int = DEFAULT_WINDOW
    connection_window: int = DEFAULT_WINDOW
    max_frame_size: int = DEFAULT_FRAME_SIZE
    header_table_size: int = DEFAULT_TABLE_SIZE
    max_concurrent_streams: int = 100
    max_header_list_size: int = 1 << 16


class Connection:
    def __init__(self, role: str, settings: Settings = Settings(),
                 handler: Handler | None = None) -> None:
        self.is_client = role == "client"
        self.codec = H2Codec("client" if self.is_client else "server")
        self.handler = handler
        self.out = bytearray()
        self.streams: dict[int, Stream] = {}
        self.retired: collections.deque[int] = collections.deque()
        self.sending: dict[int, Stream] = {}  # streams with body bytes to send, in order
        # Requests waiting for a stream the peer allows: (stream, method, url, headers).
        self.queued: collections.deque[tuple[Stream, str, str, Fields]] = collections.deque()
        self.errors: list[Exception] = []
        self.closed = False
        self.go_away: H2FrameGoAway | None = None  # the peer's GOAWAY
        # WINDOW_UPDATE frames by [stream, connection], sent and received.
        self.window_updates_sent = [0, 0]
        self.window_updates_received = [0, 0]
        self.next_id = 1 if self.is_client else 2
        self.last_peer_id = 0
        self.awaiting_preface = not self.is_client
        self.preface = b""
        self.peer_settings_seen = False
        # What the peer allows us.
        self.peer_window = DEFAULT_WINDOW
        self.peer_max_frame = DEFAULT_FRAME_SIZE
        self.peer_max_streams: int | None = None
        # Our receive limits as the codec applies them now, and the SETTINGS
        # the peer has not acknowledged yet, oldest first.
        self.recv_frame_size = DEFAULT_FRAME_SIZE
        self.recv_table_size = DEFAULT_TABLE_SIZE
        self.local_window = DEFAULT_WINDOW
        self.max_concurrent_streams = settings.max_concurrent_streams
        self.unacked: collections.deque[Settings] = collections.deque()
        self.conn_send = H2FlowControl()
        self.conn_send.inc_window(DEFAULT_WINDOW)
        self.conn_recv = H2FlowControl()
        self.conn_recv.inc_window(DEFAULT_WINDOW)
        self.conn_recv.assign_capacity(DEFAULT_WINDOW)
        # The header-list bound is our own policy, enforced from the start
        # whatever the peer has read of it; SETTINGS only tell the peer.
        self.codec.set_max_header_list_size(settings.max_header_list_size)
        if self.is_client:
            self.out += PREFACE
        self.send_settings(settings)
        if settings.connection_window > DEFAULT_WINDOW:
            grow = settings.connection_window - DEFAULT_WINDOW
            self.conn_recv.inc_window(grow)
            self.conn_recv.assign_capacity(grow)
            self._window_update(0, grow)

    # --- what the driver's user calls --------------------------------------------

    def send_settings(self, settings: Settings) -> None:
        """Sends our SETTINGS; raises our receive limits at once (see above)."""
        self.out += self.codec.serialize_settings(
            header_table_size=settings.header_table_size,
            enable_push=False if self.is_client else None,
            max_concurrent_streams=settings.max_concurrent_streams,
            initial_window_size=settings.initial_window,
            max_frame_size=settings.max_frame_size,
            max_header_list_size=settings.max_header_list_size)
        self.unacked.append(settings)
        if settings.max_frame_size > self.recv_frame_size:
            self.recv_frame_size = settings.max_frame_size
            self.codec.set_max_recv_frame_size(self.recv_frame_size)
        if settings.header_table_size > self.recv_table_size:
            self.recv_table_size = settings.header_table_size
            self.codec.set_recv_header_table_size(self.recv_table_size)

    def request(self, method: str, url: str, headers: Fields = (), body: bytes = b"",
                trailers: Fields | None = None) -> Stream:
        """Opens a stream with a request, or queues it while the peer's limit
        of concurrent streams is reached; returns its Stream."""
        if self.go_away is not None or self.closed:
            raise ConnectionClosedError("the connection is going away")
        stream = Stream(self.next_id, self.peer_window, self.local_window)
        self.next_id += 2
        self.streams[stream.id] = stream
        stream.pending = memoryview(body)
        stream.pending_trailers = trailers
        self.queued.append((stream, method, url, headers))
        self._open_queued()
        return stream

    def reset(self, stream: Stream, code: int = H2Reason.CANCEL) -> None:
        stream.state.set_reset(stream.id, code, "user")
        self._drop_output(stream)
        self.out += self.codec.serialize_rst_stream(stream.id, code)

    def close(self, code: int = H2Reason.NO_ERROR) -> None:
        """Says GOAWAY; nothing more is sent or read."""
        if not self.closed:
            self.out += self.codec.serialize_go_away(self.last_peer_id, code)
            self.closed = True

    def take_output(self) -> bytes:
        self._flush()
        data = bytes(self.out)
        self.out.clear()
        return data

    def receive(self, data: bytes) -> None:
        """Feeds the peer's bytes; errors of the peer become GOAWAY or RST_STREAM."""
        if self.closed:
            return
        if self.awaiting_preface:
            data = self._strip_preface(data)
            if not data:
                return
        try:
            for event in self.codec.receive(data):
                self._on_event(event)
        except (H2ProtocolError, H2FlowControlError) as e:
            reason = e.args[0]
            self._connection_error(e, H2Reason.PROTOCOL_ERROR if reason is None else reason)
        except MemoryError as e:
            # The codec decodes nothing more after this (see README).
            self._connection_error(e, H2Reason.INTERNAL_ERROR)

    def receive_eof(self) -> None:
        for stream in self.streams.values():
            stream.state.recv_eof()
        self.closed = True

    def active_streams(self) -> int:
        return sum(not s.state.is_closed() for s in self.streams.values())

    # --- events ------------------------------------------------------------------

    def _on_event(self, event: object) -> None:
        if not self.peer_settings_seen and not isinstance(event, H2FrameSettings):
            self._protocol_error("the peer's first frame is not SETTINGS")
        match event:
            case H2FrameData():
                self._on_data(event)
            case H2FrameHeaders():
                self._on_headers(event)
            case H2FrameWindowUpdate():
                self._on_window_update(event)
            case H2FrameSettings():
                self._on_settings(event)
            case H2FramePing():
                if not event.ack:
                    self.out += self.codec.serialize_ping_ack(event.data)
            case H2FrameRstStream():
                self._on_rst_stream(event)
            case H2FrameGoAway():
                self._on_go_away(event)
            case H2FrameStreamError():
                self._stream_error(event.stream_id, event.error_code, None)
            case H2FramePriority():
                pass

    def _on_settings(self, event: H2FrameSettings) -> None:
        if event.ack:
            if not self.unacked:
                self._protocol_error("SETTINGS ACK without SETTINGS")
            self._settings_acked(self.unacked.popleft())
            return
        self.peer_settings_seen = True
        if event.max_frame_size is not None:
            self.peer_max_frame = event.max_frame_size
            self.codec.set_send_max_frame_size(event.max_frame_size)
        if event.header_table_size is not None:
            self.codec.set_send_header_table_size(event.header_table_size)
        if event.max_concurrent_streams is not None:
            self.peer_max_streams = event.max_concurrent_streams
        if event.initial_window_size is not None:
            delta = event.initial_window_size - self.peer_window
            self.peer_window = event.initial_window_size
            for stream in self.streams.values() if delta else ():
                try:
                    adjust(stream.send, delta, receiving=False)
                except H2FlowControlError as e:  # a window past 2^31 - 1
                    self._connection_error(e, H2Reason.FLOW_CONTROL_ERROR)
                    return
        self.out += self.codec.serialize_settings_ack()

    def _settings_acked(self, settings: Settings) -> None:
        """The peer now applies these SETTINGS of ours: lower limits take effect."""
        if settings.max_frame_size < self.recv_frame_size:
            self.recv_frame_size = settings.max_frame_size
            self.codec.set_max_recv_frame_size(self.recv_frame_size)
        if settings.header_table_size < self.recv_table_size:
            self.recv_table_size = settings.header_table_size
            self.codec.set_recv_header_table_size(self.recv_table_size)
        delta = settings.initial_window - self.local_window
        self.local_window = settings.initial_window
        for stream in self.streams.values() if delta else ():
            adjust(stream.recv, delta, receiving=True)
            # A smaller window may make what was consumed worth announcing.
            if stream.state.is_recv_streaming():
                self._announce(stream.recv, stream.id)

    def _on_headers(self, event: H2FrameHeaders) -> None:
        stream_id, end_stream = event.stream_id, event.end_stream
        stream = self.streams.get(stream_id)
        if stream is None:
            if self.is_client or stream_id % 2 == 0 or stream_id <= self.last_peer_id:
                self._protocol_error("HEADERS on a stream the peer may not open")
            self.last_peer_id = stream_id
            stream = Stream(stream_id, self.peer_window, self.local_window)
            if self.active_streams() >= self.max_concurrent_streams:
                stream.state.recv_open(end_stream, False)
                self.streams[stream_id] = stream
                self._stream_error(stream_id, H2Reason.REFUSED_STREAM, None)
                return
            self.streams[stream_id] = stream
        elif stream.state.is_recv_streaming():
            # Trailers: a second head, which must end the stream.
            if not end_stream:
                self._protocol_error("trailers without END_STREAM")
            stream.trailers = event
            stream.state.recv_close()
            self._on_end(stream)
            return
        informational = event.status is not None and event.status < 200
        stream.state.recv_open(end_stream, informational)
        if not informational:
            stream.headers = event
        if end_stream:
            self._on_end(stream)

    def _on_data(self, event: H2FrameData) -> None:
        n = event.flow_controlled_len
        # The connection window counts every DATA frame, also one that the
        # stream refuses; what arrives is consumed at once.
        conn = self.conn_recv
        if n > conn.window_size():
            raise H2FlowControlError(H2Reason.FLOW_CONTROL_ERROR)
        conn.dec_recv_window(n)
        self._release(conn, 0, n)
        stream = self.streams.get(event.stream_id)
        if stream is None:
            if self._is_idle(event.stream_id):
                self._protocol_error("DATA on an idle stream")
            self._stream_error(event.stream_id, H2Reason.STREAM_CLOSED, None)
            return
        try:
            if not stream.state.is_recv_streaming():
                # The stored reset or transport failure, else closed to data.
                stream.state.ensure_recv_open()
                raise StreamClosed(event.stream_id)
            if n > stream.recv.window_size():
                raise H2FlowControlError(H2Reason.FLOW_CONTROL_ERROR)
            stream.recv.dec_recv_window(n)
        except (H2StreamError, ConnectionClosedError, StreamClosed, H2FlowControlError) as e:
            code = (H2Reason.FLOW_CONTROL_ERROR if isinstance(e, H2FlowControlError)
                    else H2Reason.STREAM_CLOSED)
            self._stream_error(stream.id, code, e)
            return
        if len(stream.body) + len(event.data) > MAX_BODY:  # we keep bodies whole
            self._stream_error(stream.id, H2Reason.CANCEL, None)
            return
        stream.body += event.data
        if event.end_stream:
            stream.state.recv_close()
            self._on_end(stream)
        else:
            self._release(stream.recv, stream.id, n)

    def _on_window_update(self, event: H2FrameWindowUpdate) -> None:
        self.window_updates_received[event.stream_id == 0] += 1
        if event.stream_id == 0:
            self.conn_send.inc_window(event.increment)  # overflow: a connection error
            return
        stream = self.streams.get(event.stream_id)
        if stream is None:
            if self._is_idle(event.stream_id):
                self._protocol_error("WINDOW_UPDATE on an idle stream")
            return
        if stream.state.is_closed():
            return
        try:
            stream.send.inc_window(event.increment)
        except H2FlowControlError as e:
            self._stream_error(stream.id, e.args[0], e)

    def _on_rst_stream(self, event: H2FrameRstStream) -> None:
        stream = self.streams.get(event.stream_id)
        if stream is None:
            if event.stream_id == 0 or self._is_idle(event.stream_id):
                self._protocol_error("RST_STREAM on an idle stream")
            return
        stream.reset_code = event.error_code
        stream.state.recv_reset(event.stream_id, event.error_code, False)
        self._drop_output(stream)

    def _on_go_away(self, event: H2FrameGoAway) -> None:
        """The peer ends the connection: our streams above its last one were
        not processed and fail; the others may still finish."""
        self.go_away = event
        for stream_id, stream in self.streams.items():
            if stream_id > event.last_stream_id and (stream_id % 2 == 1) == self.is_client:
                stream.state.recv_eof()
                self._drop_output(stream)
        self.queued.clear()

    def _on_end(self, stream: Stream) -> None:
        """The peer finished its side of `stream`; a server answers it."""
        if self.handler is None or stream.state.is_closed():
            return
        status, fields, body, trailers = self.handler(stream)
        if stream.headers is not None and stream.headers.method == "HEAD":
            body, trailers = b"", None
        end_stream = not body and trailers is None
        self.out += self.codec.serialize_response_headers(stream.id, status, header_map(fields),
                                                          end_stream)
        stream.state.send_open(end_stream)
        if not end_stream:
            stream.pending = memoryview(body)
            stream.pending_trailers = trailers
            self.sending[stream.id] = stream

    # --- windows -------------------------------------------------------------------

    def _release(self, window: H2FlowControl, stream_id: int, n: int) -> None:
        """The data was consumed: give the capacity back, announcing it once
        it is at least half the window."""
        window.assign_capacity(n)
        self._announce(window, stream_id)

    def _announce(self, window: H2FlowControl, stream_id: int) -> None:
        grant = window.unclaimed_capacity()
        if grant:
            window.inc_window(grant)
            self._window_update(stream_id, grant)

    def _window_update(self, stream_id: int, increment: int) -> None:
        self.out += self.codec.serialize_window_update(stream_id, increment)
        self.window_updates_sent[stream_id == 0] += 1

    # --- sending -------------------------------------------------------------------

    def _open_queued(self) -> None:
        """Sends the heads of queued requests while the peer allows more
        streams. A head is serialized only as it is sent: header blocks must
        reach the peer in the order in which the encoder made them."""
        while self.queued and (self.peer_max_streams is None
                               or self.active_streams() - len(self.queued) < self.peer_max_streams):
            stream, method, url, headers = self.queued.popleft()
            end_stream = not stream.pending and stream.pending_trailers is None
            self.out += self.codec.serialize_request_headers(stream.id, method, url,
                                                             header_map(headers), end_stream)
            stream.state.send_open(end_stream)
            if not end_stream:
                self.sending[stream.id] = stream

    def _flush(self) -> None:
        """Opens queued streams, then writes as much pending body data as the
        windows allow."""
        if self.closed:
            return
        self._open_queued()
        conn = self.conn_send
        for stream in list(self.sending.values()):
            window = stream.send
            while stream.pending and stream.state.is_send_streaming():
                n = min(len(stream.pending), window.window_size(), conn.window_size(),
                        self.peer_max_frame)
                if n == 0:
                    break
                conn.assign_capacity(n)
                conn.send_data(n)
                window.assign_capacity(n)
                window.send_data(n)
                chunk, stream.pending = stream.pending[:n], stream.pending[n:]
                last = not stream.pending and stream.pending_trailers is None
                self.out += self.codec.serialize_data(stream.id, chunk.tobytes(), last)
                if last:
                    stream.state.send_close()
            if stream.pending and stream.state.is_send_streaming():
                continue
            if stream.pending_trailers is not None and stream.state.is_send_streaming():
                self.out += self.codec.serialize_trailers(stream.id,
                                                          header_map(stream.pending_trailers))
                stream.state.send_close()
            del self.sending[stream.id]
        self._retire_closed()

    def _drop_output(self, stream: Stream) -> None:
        stream.pending = NOTHING
        stream.pending_trailers = None
        self.sending.pop(stream.id, None)

    def _retire_closed(self) -> None:
        """Forgets the oldest closed streams beyond RETIRED_STREAMS, so that a
        long connection holds only its open streams and a few closed ones."""
        for stream_id, stream in self.streams.items():
            if not stream.retired and stream.state.is_closed():
                stream.retired = True
                self.retired.append(stream_id)
        while len(self.retired) > RETIRED_STREAMS:
            self.streams.pop(self.retired.popleft(), None)

    def _is_idle(self, stream_id: int) -> bool:
        """Whether `stream_id` was never opened (a stream we forgot was)."""
        if (stream_id % 2 == 1) == self.is_client:
            return stream_id >= self.next_id
        return stream_id > self.last_peer_id

    # --- errors --------------------------------------------------------------------

    def _protocol_error(self, why: str) -> None:
        raise H2ProtocolError(H2Reason.PROTOCOL_ERROR, why)

    def _connection_error(self, exc: Exception, code: int) -> None:
        self.errors.append(exc)
        self.close(code)

    def _stream_error(self, stream_id: int, code: int, exc: Exception | None) -> None:
        if exc is not None:
            self.errors.append(exc)
        stream = self.streams.get(stream_id)
        if stream is not None:
            stream.state.set_reset(stream_id, code, "library")
            self._drop_output(stream)
        self.out += self.codec.serialize_rst_stream(stream_id, code)

    def _strip_preface(self, data: bytes) -> bytes:
        self.preface += data
        if len(self.preface) < len(PREFACE):
            if not PREFACE.startswith(self.preface):
                self._connection_error(H2ProtocolError(H2Reason.PROTOCOL_ERROR, "bad preface"),
                                       H2Reason.PROTOCOL_ERROR)
            return b""
        if not self.preface.startswith(PREFACE):
            self._connection_error(H2ProtocolError(H2Reason.PROTOCOL_ERROR, "bad preface"),
                                   H2Reason.PROTOCOL_ERROR)
            return b""
        self.awaiting_preface = False
        rest, self.preface = self.preface[len(PREFACE):], b""
        return rest


# --- sockets ------------------------------------------------------------------------


def pump(sock: socket.socket, connection: Connection, done: Callable[[], bool],
         stop: threading.Event | None = None, idle_limit: float = 30.0) -> None:
    """Exchanges bytes until `done()` holds, the connection closes or `stop`
    is set. Nothing received for `idle_limit` seconds raises TimeoutError, so
    a hung exchange fails instead of blocking."""
    step = 0.2
    sock.settimeout(step)
    idle = 0.0
    while True:
        out = connection.take_output()
        if out:
            sock.sendall(out)
        if done() or connection.closed or (stop is not None and stop.is_set()):
            return
        try:
            data = sock.recv(1 << 16)
        except socket.timeout:
            idle += step
            if idle > idle_limit:
                raise TimeoutError("the peer went quiet") from None
            continue
        idle = 0.0
        if not data:
            connection.receive_eof()
            return
        connection.receive(data)
