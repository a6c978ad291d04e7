"""A small HTTP/2 client and server built only on the module's classes.

`Endpoint` keeps one connection: the H2Codec for framing, one H2StreamState and
two H2FlowControl windows (send and receive) per stream, and one window pair
for the connection. It does no I/O itself: `receive(data)` takes the peer's
bytes and `take_output()` returns what to write, so the same code runs over a
socket (`serve_socket`, `run_client`) and in memory (the benchmark).

A peer that breaks the rules gets the error the module raised for it: a
connection error (H2ProtocolError, a connection window's H2FlowControlError)
becomes GOAWAY with its reason, a stream error (H2StreamError, a stream
window's H2FlowControlError, a stream closed to data) RST_STREAM. Every such
exception is kept in `Endpoint.errors` for the tests to inspect.
"""
import socket
import threading

from wendrel._wendrel import (ConnectionClosedError, H2Codec, H2FlowControl, H2FlowControlError,
                              H2FrameData, H2FrameGoAway, H2FrameHeaders, H2FramePing,
                              H2FramePriority, H2FrameRstStream, H2FrameSettings, H2FrameStreamError,
                              H2FrameWindowUpdate, H2ProtocolError, H2Reason, H2StreamError,
                              H2StreamState)

from header_maps import header_map

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
DEFAULT_WINDOW = 65535
NOTHING = memoryview(b"")


class StreamClosed(Exception):
    """DATA on a stream that no longer receives: a stream error STREAM_CLOSED."""


class Stream:
    __slots__ = ("id", "state", "send", "recv", "headers", "trailers", "body", "pending",
                 "pending_end", "reset_code")

    def __init__(self, stream_id, send_window, recv_window):
        self.id = stream_id
        self.state = H2StreamState()
        self.send = H2FlowControl()
        self.send.inc_window(send_window)
        self.recv = H2FlowControl()
        self.recv.inc_window(recv_window)
        self.recv.assign_capacity(recv_window)
        self.headers = None  # the H2FrameHeaders event of the peer's head
        self.trailers = None
        self.body = bytearray()
        self.pending = NOTHING  # body bytes still to send
        self.pending_end = False  # END_STREAM after the pending bytes
        self.reset_code = None  # RST_STREAM code received from the peer


class Endpoint:
    def __init__(self, role, *, initial_window=DEFAULT_WINDOW, max_frame_size=16384,
                 max_concurrent_streams=100, handler=None):
        self.codec = H2Codec(role)
        self.is_client = role == "client"
        self.handler = handler  # server: stream -> (status, headers, body)
        self.out = bytearray()
        self.streams = {}
        self.sending = set()  # streams with body bytes still to send
        self.errors = []
        self.closed = False
        # WINDOW_UPDATE frames by [stream, connection], sent and received.
        self.window_updates_sent = [0, 0]
        self.window_updates_received = [0, 0]
        self.go_away = None  # the peer's H2FrameGoAway
        self.next_id = 1 if self.is_client else 2
        self.last_peer_id = 0
        self.awaiting_preface = not self.is_client
        # Our settings, in force for the peer once it acknowledges them; the
        # windows of streams opened before that follow the default.
        self.local = {"initial_window_size": initial_window, "max_frame_size": max_frame_size,
                      "max_concurrent_streams": max_concurrent_streams}
        self.local_window = DEFAULT_WINDOW
        self.peer_window = DEFAULT_WINDOW
        self.peer_max_frame = 16384
        self.conn_send = H2FlowControl()
        self.conn_send.inc_window(DEFAULT_WINDOW)
        self.conn_recv = H2FlowControl()
        self.conn_recv.inc_window(DEFAULT_WINDOW)
        self.conn_recv.assign_capacity(DEFAULT_WINDOW)
        self._dispatch = {
            H2FrameData: self._on_data, H2FrameHeaders: self._on_headers,
            H2FrameWindowUpdate: self._on_window_update, H2FrameSettings: self._on_settings,
            H2FramePing: self._on_ping, H2FrameRstStream: self._on_rst_stream,
            H2FrameGoAway: self._on_go_away, H2FrameStreamError: self._on_stream_error,
            H2FramePriority: self._on_priority,
        }
        if self.is_client:
            self.out += PREFACE
        self.out += self.codec.serialize_settings(**self.local)

    # --- what the driver's user calls ---------------------------------------------

    def request(self, method, url, headers=(), body=b""):
        """Opens a stream with a request; returns its Stream."""
        stream_id = self.next_id
        self.next_id += 2
        stream = self.streams[stream_id] = Stream(stream_id, self.peer_window, self.local_window)
        end_stream = not body
        self.out += self.codec.serialize_request_headers(stream_id, method, url,
                                                         header_map(headers), end_stream)
        stream.state.send_open(end_stream)
        if body:
            self._queue_body(stream, body)
        return stream

    def reset(self, stream, code=H2Reason.CANCEL):
        stream.state.set_reset(stream.id, code, "user")
        stream.pending = NOTHING
        self.out += self.codec.serialize_rst_stream(stream.id, code)

    def take_output(self):
        self._flush()
        data = bytes(self.out)
        self.out.clear()
        return data

    def receive(self, data):
        """Feeds the peer's bytes; errors of the peer become GOAWAY or RST_STREAM."""
        if self.closed:
            return
        if self.awaiting_preface:
            data = self._strip_preface(data)
            if data is None:
                return
        try:
            dispatch = self._dispatch
            for event in self.codec.receive(data):
                dispatch[type(event)](event)
        except (H2ProtocolError, H2FlowControlError) as e:
            self._connection_error(e, e.args[0])

    def receive_eof(self):
        for stream in self.streams.values():
            stream.state.recv_eof()
        self.closed = True

    # --- events ----------------------------------------------------------------------

    def _on_ping(self, event):
        if not event.ack:
            self.out += self.codec.serialize_ping_ack(event.data)

    def _on_rst_stream(self, event):
        stream = self.streams.get(event.stream_id)
        if stream is None:
            self._protocol_error("RST_STREAM on an idle stream")
        stream.reset_code = event.error_code
        stream.state.recv_reset(event.stream_id, event.error_code, False)

    def _on_go_away(self, event):
        self.go_away = event
        for stream_id, stream in self.streams.items():
            if stream_id > event.last_stream_id:
                stream.state.recv_eof()

    def _on_stream_error(self, event):
        self._stream_error(event.stream_id, event.error_code, None)

    def _on_priority(self, event):
        pass

    def _on_headers(self, event):
        stream_id, end_stream = event.stream_id, event.end_stream
        stream = self.streams.get(stream_id)
        if stream is None:
            if self.is_client or stream_id % 2 == 0 or stream_id <= self.last_peer_id:
                self._protocol_error("HEADERS on a stream the peer may not open")
            self.last_peer_id = stream_id
            stream = self.streams[stream_id] = Stream(stream_id, self.peer_window,
                                                      self.local_window)
        elif stream.state.is_recv_streaming():
            # Trailers: a second head that must end the stream.
            if not end_stream:
                self._protocol_error("trailers without END_STREAM")
            stream.trailers = event
            stream.state.recv_close()
            self._on_end(stream)
            return
        status = event.status
        informational = status is not None and status < 200
        stream.state.recv_open(end_stream, informational)
        if not informational:
            stream.headers = event
        if end_stream:
            self._on_end(stream)

    def _on_data(self, event):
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
            self._protocol_error("DATA on an idle stream")
        try:
            if not stream.state.is_recv_streaming():
                # The stored reset or transport failure, else the stream is closed to data.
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
        stream.body += event.data
        if event.end_stream:
            stream.state.recv_close()
            self._on_end(stream)
        else:
            self._release(stream.recv, stream.id, n)

    def _on_window_update(self, event):
        self.window_updates_received[event.stream_id == 0] += 1
        if event.stream_id == 0:
            self.conn_send.inc_window(event.increment)  # overflow: a connection error
            return
        stream = self.streams.get(event.stream_id)
        if stream is None or stream.state.is_closed():
            return
        try:
            stream.send.inc_window(event.increment)
        except H2FlowControlError as e:
            self._stream_error(stream.id, e.args[0], e)

    def _on_settings(self, event):
        if event.ack:
            # Our settings are in force from here on.
            self.codec.set_max_recv_frame_size(self.local["max_frame_size"])
            delta = self.local["initial_window_size"] - self.local_window
            self.local_window = self.local["initial_window_size"]
            for stream in self.streams.values() if delta else ():
                self._adjust(stream.recv, delta, claim=True)
                if not stream.state.is_recv_end_stream() and not stream.state.is_reset():
                    self._announce(stream.recv, stream.id)
            return
        if event.max_frame_size is not None:
            self.peer_max_frame = event.max_frame_size
            self.codec.set_send_max_frame_size(event.max_frame_size)
        if event.header_table_size is not None:
            self.codec.set_send_header_table_size(event.header_table_size)
        if event.initial_window_size is not None:
            delta = event.initial_window_size - self.peer_window
            self.peer_window = event.initial_window_size
            for stream in self.streams.values() if delta else ():
                self._adjust(stream.send, delta, claim=False)
        self.out += self.codec.serialize_settings_ack()

    def _on_end(self, stream):
        """The peer finished its side of `stream`; a server answers it."""
        if self.handler is None or stream.state.is_closed():
            return
        status, headers, body = self.handler(stream)
        end_stream = not body
        self.out += self.codec.serialize_response_headers(stream.id, status,
                                                          header_map(headers), end_stream)
        stream.state.send_open(end_stream)
        if body:
            self._queue_body(stream, body)

    # --- windows -----------------------------------------------------------------------

    def _release(self, window, stream_id, n):
        """The data was consumed: give the capacity back, announcing it once it is worth it."""
        window.assign_capacity(n)
        self._announce(window, stream_id)

    def _announce(self, window, stream_id):
        grant = window.unclaimed_capacity()
        if grant:
            window.inc_window(grant)
            self.out += self.codec.serialize_window_update(stream_id, grant)
            self.window_updates_sent[stream_id == 0] += 1

    @staticmethod
    def _adjust(window, delta, claim):
        # A size of 2^32 - |delta| counts as -|delta|: one call moves the window either way.
        window.inc_window(delta % 2**32)
        if claim:
            window.assign_capacity(delta % 2**32)

    # --- sending ----------------------------------------------------------------------

    def _queue_body(self, stream, body):
        stream.pending = memoryview(body)
        stream.pending_end = True
        self.sending.add(stream)

    def _flush(self):
        """Writes as much pending body data as the windows allow."""
        if self.closed or not self.sending:
            return
        max_frame = self.peer_max_frame
        conn = self.conn_send
        for stream in list(self.sending):
            state, window = stream.state, stream.send
            while stream.pending:
                if not state.is_send_streaming():
                    stream.pending = NOTHING
                    break
                n = min(len(stream.pending), window.window_size(), conn.window_size(), max_frame)
                if n == 0:
                    break
                conn.assign_capacity(n)
                conn.send_data(n)
                window.assign_capacity(n)
                window.send_data(n)
                chunk, stream.pending = stream.pending[:n], stream.pending[n:]
                last = not stream.pending and stream.pending_end
                self.out += self.codec.serialize_data(stream.id, chunk.tobytes(), end_stream=last)
                if last:
                    state.send_close()
            if not stream.pending:
                self.sending.discard(stream)

    # --- errors ------------------------------------------------------------------------

    def _protocol_error(self, why):
        raise H2ProtocolError(H2Reason.PROTOCOL_ERROR, why)

    def _connection_error(self, exc, code):
        self.errors.append(exc)
        self.out += self.codec.serialize_go_away(self.last_peer_id, code)
        self.closed = True

    def _stream_error(self, stream_id, code, exc):
        if exc is not None:
            self.errors.append(exc)
        stream = self.streams.get(stream_id)
        if stream is not None:
            stream.state.set_reset(stream_id, code, "library")
            stream.pending = NOTHING
        self.out += self.codec.serialize_rst_stream(stream_id, code)

    def _strip_preface(self, data):
        self._preface_buf = getattr(self, "_preface_buf", b"") + data
        if len(self._preface_buf) < len(PREFACE):
            return None
        if not self._preface_buf.startswith(PREFACE):
            self._connection_error(H2ProtocolError(H2Reason.PROTOCOL_ERROR, "bad preface"),
                                   H2Reason.PROTOCOL_ERROR)
            return None
        self.awaiting_preface = False
        return self._preface_buf[len(PREFACE):]


# --- sockets ------------------------------------------------------------------------------


def pump(sock, endpoint, done, stop=None, idle_limit=30.0):
    """Exchanges bytes until `done()` holds, the connection closes or `stop` is set.
    Nothing received for `idle_limit` seconds raises TimeoutError, so a hung
    exchange fails instead of blocking the suite."""
    step = 0.2
    sock.settimeout(step)
    idle = 0.0
    while True:
        out = endpoint.take_output()
        if out:
            sock.sendall(out)
        if done() or endpoint.closed or (stop is not None and stop.is_set()):
            return
        try:
            data = sock.recv(1 << 16)
        except socket.timeout:
            idle += step
            if idle > idle_limit:
                raise TimeoutError("the peer went quiet")
            continue
        idle = 0.0
        if not data:
            endpoint.receive_eof()
            return
        endpoint.receive(data)


class Server:
    """Serves HTTP/2 with prior knowledge on a loopback port, one thread per connection."""

    def __init__(self, handler, **endpoint_options):
        self.handler = handler
        self.options = endpoint_options
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.endpoints = []
        self.failures = []
        self._stop = threading.Event()
        self._threads = []
        self._accepting = threading.Thread(target=self._accept, daemon=True)

    def __enter__(self):
        self._accepting.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._accepting.join(10)
        for t in self._threads:
            t.join(10)
        self.listener.close()
        assert not any(t.is_alive() for t in [self._accepting, *self._threads])

    def _accept(self):
        while not self._stop.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            t = threading.Thread(target=self._serve, args=(conn,), daemon=True)
            self._threads.append(t)
            t.start()

    def _serve(self, conn):
        endpoint = Endpoint("server", handler=self.handler, **self.options)
        self.endpoints.append(endpoint)
        with conn:
            try:
                pump(conn, endpoint, lambda: False, self._stop)
            except Exception as e:  # noqa: BLE001 - reported to the test
                self.failures.append(e)
