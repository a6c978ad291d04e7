"""Types of wendrel._wendrel, the HTTP/1.1 and HTTP/2 protocol engine.

The engine does no I/O: the driver hands it received bytes and gets events
back, and asks it to serialize heads, bodies and frames that it then writes.
"""
from collections.abc import Iterable, Iterator, Mapping, Sequence
from enum import IntEnum
from typing import ClassVar, Final, Literal, TypeAlias, TypeVar, final, overload

__all__ = [
    "__version__",
    "WendrelError",
    "ConnectionClosedError",
    "HeaderMap",
    "H2Codec",
    "H2FrameHeaders",
    "H2FrameData",
    "H2FrameSettings",
    "H2FrameWindowUpdate",
    "H2FramePing",
    "H2FrameGoAway",
    "H2FrameRstStream",
    "H2FramePriority",
    "H2FrameStreamError",
    "H2StreamState",
    "H2FlowControl",
    "H2Error",
    "H2ProtocolError",
    "H2StreamError",
    "H2UserError",
    "H2FlowControlError",
    "H2Reason",
    "H1Codec",
    "H1ResponseHead",
    "H1RequestHead",
    "H1BodyDecoder",
    "ProxyMatcher",
    "ProxyIntercept",
]

__version__: Final[str]

_T = TypeVar("_T")
# A header name or value as the module takes it: a str (its UTF-8 bytes) or bytes.
_Name: TypeAlias = str | bytes
_Value: TypeAlias = str | bytes
# How an HTTP/1 body is framed, as a head reports it and H1BodyDecoder takes it.
_BodyKind: TypeAlias = Literal["empty", "length", "chunked", "close"]
_Role: TypeAlias = Literal["client", "server"]
# Who ended a stream: the user of the module, the protocol layer, or the peer.
_Initiator: TypeAlias = Literal["user", "library", "remote"]

# --- exceptions ---------------------------------------------------------------

class WendrelError(Exception):
    """Base class for every wendrel error (HTTP/1 and HTTP/2)."""

class ConnectionClosedError(WendrelError):
    """The transport closed with work in flight (not a protocol violation).

    Raised by `H2StreamState.ensure_recv_open` after `recv_eof`.
    """

    args: tuple[str]

class H2Error(WendrelError):
    """Base class for every wendrel HTTP/2 protocol error."""

class H2ProtocolError(H2Error):
    """A connection-level violation: answer with GOAWAY carrying `args[0]`.

    Raised by `H2Codec.receive` and by `H2StreamState` for a frame received
    in the wrong state. args = (reason, message).
    """

    args: tuple[int | None, str]

class H2StreamError(H2Error):
    """A stream-level violation: reset the stream, the connection survives.

    Raised by `H2StreamState.ensure_recv_open` on a reset stream.
    args = (stream_id, reason, initiator).
    """

    args: tuple[int, int, _Initiator]

class H2UserError(H2Error):
    """Local misuse of the HTTP/2 API: a frame sent in the wrong state, or a
    DATA payload above the peer's frame size. args = (kind, message).
    """

    args: tuple[str, str]

class H2FlowControlError(H2Error):
    """A flow-control window would pass 2^31 - 1 or underflow. args = (3,)."""

    args: tuple[int]

class H2Reason(IntEnum):
    """The HTTP/2 error codes; the module takes and returns plain ints."""

    NO_ERROR = 0
    PROTOCOL_ERROR = 1
    INTERNAL_ERROR = 2
    FLOW_CONTROL_ERROR = 3
    SETTINGS_TIMEOUT = 4
    STREAM_CLOSED = 5
    FRAME_SIZE_ERROR = 6
    REFUSED_STREAM = 7
    CANCEL = 8
    COMPRESSION_ERROR = 9
    CONNECT_ERROR = 10
    ENHANCE_YOUR_CALM = 11
    INADEQUATE_SECURITY = 12
    HTTP_1_1_REQUIRED = 13

# --- header map ---------------------------------------------------------------

@final
class HeaderMap:
    """An ordered, case-insensitive, multi-valued header collection.

    Names are lower-case `str`, values `bytes`; both are validated on input.
    """

    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __init__(
        self,
        init: HeaderMap
        | Mapping[str, _Value]
        | Mapping[bytes, _Value]
        | Iterable[tuple[_Name, _Value]]
        | None = None,
    ) -> None:
        """A copy of a HeaderMap, the pairs of a dict, or (name, value) pairs;
        every pair is appended. Raises TypeError or ValueError for a bad name
        or value, ValueError when the map is full (24576 distinct names)."""
    @overload
    def get(self, name: _Name) -> bytes | None:
        """The first value of `name`, or None when it is absent. Raises
        TypeError or ValueError for a name that is not a header name."""
    @overload
    def get(self, name: _Name, default: _T) -> bytes | _T:
        """The first value of `name`, or `default` when it is absent."""
    def get_all(self, name: _Name) -> list[bytes]:
        """Every value of `name` in order; empty when it is absent."""
    def add(self, name: _Name, value: _Value) -> None:
        """Append a value for `name`, keeping any it has. Raises TypeError or
        ValueError for a bad name or value, ValueError when the map is full."""
    def setdefault(self, name: _Name, value: _Value) -> bytes:
        """The first value of `name`; when it is absent, append `value` and
        return it (as bytes). Raises as `add` does."""
    def keys(self) -> list[str]:
        """The distinct names, in the map's order."""
    def values(self) -> list[bytes]:
        """Every value in order, repeated names included."""
    def items(self) -> list[tuple[str, bytes]]:
        """Every (name, value) pair in order, repeated names included."""
    def __getitem__(self, name: _Name, /) -> bytes:
        """The first value of `name`; KeyError (the lower-case name) when absent."""
    def __setitem__(self, name: _Name, value: _Value, /) -> None:
        """Make `value` the only value of `name`; a present name keeps its place."""
    def __delitem__(self, name: _Name, /) -> None:
        """Remove `name` and all its values (the last name takes its place);
        KeyError when absent."""
    def __contains__(self, name: object, /) -> bool:
        """Whether `name` is present; False for anything that is no header name."""
    def __iter__(self) -> Iterator[str]:
        """The distinct names, as they are at the call."""
    def __len__(self) -> int:
        """The number of values (a name with three values counts three)."""
    def __eq__(self, other: object, /) -> bool:
        """The same values per name, in the same order; name order is ignored."""
    def __ne__(self, other: object, /) -> bool:
        """The negation of `==`."""

# --- HTTP/1 ----------------------------------------------------------------------

@final
class H1Codec:
    """One HTTP/1.1 or HTTP/1.0 connection, for a client or a server.

    It frames what the driver sends and parses the heads it receives; a
    received body goes through an H1BodyDecoder. `H1Codec()` starts with
    no message in flight and nothing buffered.
    """

    def serialize_request(
        self,
        method: str,
        url: str,
        headers: HeaderMap | None = None,
        *,
        http10: bool = False,
        content_length: int | None = None,
        chunked: bool = False,
        trailer_fields: Sequence[str] = ...,
    ) -> bytes:
        """Client: the request head; `content_length` or `chunked` frames the
        body, which `serialize_data` and `serialize_end` then carry.
        Raises ValueError for a bad method, URL or trailer field name."""
    def serialize_data(self, chunk: bytes) -> bytes:
        """Either side: one body chunk as the framing in flight wants it.
        Raises ValueError with no message in flight, or for a chunk that
        would pass a declared length (nothing changes then)."""
    def serialize_end(self) -> bytes:
        """Either side: the end of the body (chunked: the last chunk).
        Raises ValueError when a declared length was not filled."""
    def serialize_trailers(self, trailers: HeaderMap) -> bytes:
        """Either side: end a chunked body with the declared trailer fields
        (others are dropped). Raises as `serialize_end`."""
    def body_is_eof(self) -> bool:
        """Either side: True when the message in flight carries no body (an
        answer to HEAD, 204, 304, a zero length), so none need be read."""
    def receive_head(self, data: bytes) -> H1ResponseHead | None:
        """Client: feed received bytes; the response head once it is complete
        (interim 1xx heads are skipped), else None. Raises ValueError for a
        malformed head. The bytes after it wait in `take_body`."""
    def receive_request_head(self, data: bytes) -> H1RequestHead | None:
        """Server: feed received bytes; the request head once it is complete,
        else None. Raises ValueError for a malformed head; no limit on its
        size (check `buffered()`). The bytes after it wait in `take_body`."""
    def serialize_response(
        self,
        status: int,
        headers: HeaderMap | None = None,
        *,
        keep_alive: bool = True,
        http10: bool = False,
        content_length: int | None = None,
        chunked: bool = False,
    ) -> bytes:
        """Server: the response head, with a date field unless `headers` has
        one; the answer to HEAD, CONNECT, 204 and 304 has no body. Raises
        ValueError for a bad status or conflicting framing fields."""
    def take_body(self) -> bytes:
        """Either side: drain the bytes buffered after the head, for the body
        decoder."""
    def buffered(self) -> int:
        """Either side: the bytes buffered: an unfinished head, or what
        followed a head."""

@final
class H1ResponseHead:
    """A parsed response head, as `H1Codec.receive_head` returns it."""

    @property
    def status(self) -> int:
        """The status code, 100..999."""
    @property
    def keep_alive(self) -> bool:
        """Whether the connection may carry another exchange after this one."""
    @property
    def headers(self) -> HeaderMap:
        """The header fields (the same map on every read)."""
    @property
    def body_kind(self) -> _BodyKind:
        """How the body is framed; pass it to H1BodyDecoder."""
    @property
    def content_length(self) -> int | None:
        """The body length for "empty" (0) and "length", else None."""
    @property
    def is_upgrade(self) -> bool:
        """101, or a 2xx answer to CONNECT: the connection becomes a tunnel."""
    @property
    def http10(self) -> bool:
        """The response was HTTP/1.0."""

@final
class H1RequestHead:
    """A parsed request head, as `H1Codec.receive_request_head` returns it."""

    @property
    def method(self) -> str:
        """The method: a standard name in upper case, or the token as sent."""
    @property
    def target(self) -> str:
        """The request-target (origin, absolute or authority form)."""
    @property
    def keep_alive(self) -> bool:
        """Whether the connection may carry another exchange after this one."""
    @property
    def headers(self) -> HeaderMap:
        """The header fields (the same map on every read)."""
    @property
    def body_kind(self) -> Literal["empty", "length", "chunked"]:
        """How the body is framed; pass it to H1BodyDecoder."""
    @property
    def content_length(self) -> int | None:
        """The body length for "empty" (0) and "length", else None."""
    @property
    def expect_continue(self) -> bool:
        """The client waits for a 100 (Continue) before it sends the body."""
    @property
    def is_upgrade(self) -> bool:
        """A CONNECT or Upgrade request: the connection becomes a tunnel."""
    @property
    def http10(self) -> bool:
        """The request was HTTP/1.0; the response must say HTTP/1.0 too."""

@final
class H1BodyDecoder:
    """Decodes one received HTTP/1 body: content-length, chunked (with
    trailers) or close-delimited."""

    def __init__(self, kind: _BodyKind, length: int = 0) -> None:
        """A decoder for a head's `body_kind` and `content_length` (0 for None)."""
    def feed(self, data: bytes) -> None:
        """Append received bytes."""
    def mark_eof(self) -> None:
        """The transport closed: a close-delimited body ends here, any other
        body is then cut short (ValueError from `decode`)."""
    def decode(self) -> bytes | None:
        """The next body chunk, or None: see `is_complete` for the end.
        Raises ValueError for a malformed or cut-short body."""
    @property
    def is_complete(self) -> bool:
        """True once the whole body has been decoded."""
    def take_buffered(self) -> bytes:
        """Drain the bytes fed past the body's end: the next message's start."""
    def take_trailers(self) -> HeaderMap | None:
        """The chunked body's trailers once it is complete, else None; taken."""

# --- HTTP/2 ----------------------------------------------------------------------

@final
class H2FrameHeaders:
    """A complete header block: HEADERS and its CONTINUATION frames, decoded."""

    @property
    def stream_id(self) -> int:
        """The stream."""
    @property
    def end_stream(self) -> bool:
        """END_STREAM: the peer sends nothing more on the stream."""
    @property
    def end_headers(self) -> bool:
        """Always True: the event comes once END_HEADERS has arrived."""
    @property
    def method(self) -> str | None:
        """:method (a request), else None."""
    @property
    def scheme(self) -> str | None:
        """:scheme, or None."""
    @property
    def authority(self) -> str | None:
        """:authority, or None."""
    @property
    def path(self) -> str | None:
        """:path, or None."""
    @property
    def status(self) -> int | None:
        """:status (a response), else None."""
    @property
    def headers(self) -> HeaderMap:
        """The regular header fields, in received order."""

@final
class H2FrameData:
    """One DATA frame."""

    @property
    def stream_id(self) -> int:
        """The stream (never 0)."""
    @property
    def end_stream(self) -> bool:
        """END_STREAM: the peer sends nothing more on the stream."""
    @property
    def data(self) -> bytes:
        """The payload without padding."""
    @property
    def flow_controlled_len(self) -> int:
        """What flow control counts: the payload with its padding. Count
        windows on this, not on len(data)."""

@final
class H2FrameSettings:
    """One SETTINGS frame as received; the driver applies it with the setters
    of H2Codec and acknowledges it."""

    @property
    def ack(self) -> bool:
        """An acknowledgement of our SETTINGS; every value is then None."""
    @property
    def header_table_size(self) -> int | None:
        """SETTINGS_HEADER_TABLE_SIZE: for `set_send_header_table_size`."""
    @property
    def enable_push(self) -> bool | None:
        """SETTINGS_ENABLE_PUSH."""
    @property
    def max_concurrent_streams(self) -> int | None:
        """SETTINGS_MAX_CONCURRENT_STREAMS."""
    @property
    def initial_window_size(self) -> int | None:
        """SETTINGS_INITIAL_WINDOW_SIZE: the send window of every stream."""
    @property
    def max_frame_size(self) -> int | None:
        """SETTINGS_MAX_FRAME_SIZE: for `set_send_max_frame_size`."""
    @property
    def max_header_list_size(self) -> int | None:
        """SETTINGS_MAX_HEADER_LIST_SIZE."""

@final
class H2FrameWindowUpdate:
    """One WINDOW_UPDATE frame."""

    @property
    def stream_id(self) -> int:
        """The stream whose send window grows; 0 for the connection."""
    @property
    def increment(self) -> int:
        """The increment, 1..2147483647: for `H2FlowControl.inc_window`."""

@final
class H2FramePing:
    """One PING frame; answer one without ACK with `serialize_ping_ack`."""

    @property
    def ack(self) -> bool:
        """An answer to our PING."""
    @property
    def data(self) -> bytes:
        """The 8 payload bytes."""

@final
class H2FrameGoAway:
    """One GOAWAY frame: the peer ends the connection."""

    @property
    def last_stream_id(self) -> int:
        """Streams above this one were not processed and may be retried."""
    @property
    def error_code(self) -> int:
        """The HTTP/2 error code (H2Reason)."""
    @property
    def debug_data(self) -> bytes:
        """The rest of the payload, possibly empty."""

@final
class H2FrameRstStream:
    """One RST_STREAM frame: for `H2StreamState.recv_reset`."""

    @property
    def stream_id(self) -> int:
        """The stream that is reset (0 is possible)."""
    @property
    def error_code(self) -> int:
        """The HTTP/2 error code (H2Reason)."""

@final
class H2FramePriority:
    """One PRIORITY frame (dependency and weight are not reported)."""

    @property
    def stream_id(self) -> int:
        """The stream."""

@final
class H2FrameStreamError:
    """A stream-level error found while decoding (a malformed header block):
    reset `stream_id` with `error_code`; the connection lives on."""

    @property
    def stream_id(self) -> int:
        """The stream to reset."""
    @property
    def error_code(self) -> int:
        """Always 1 (PROTOCOL_ERROR)."""

_H2Event: TypeAlias = (
    H2FrameHeaders
    | H2FrameData
    | H2FrameSettings
    | H2FrameWindowUpdate
    | H2FramePing
    | H2FrameGoAway
    | H2FrameRstStream
    | H2FramePriority
    | H2FrameStreamError
)

@final
class H2Codec:
    """One HTTP/2 connection's framing and HPACK state. The driver writes and
    expects the connection preface itself, and applies the settings of both
    sides with the setters."""

    def __init__(self, role: _Role = "client") -> None:
        """Raises ValueError for a role other than "client" and "server"."""
    @property
    def role_client(self) -> bool:
        """True for the client role."""
    def receive(self, data: bytes) -> list[_H2Event]:
        """Feed the peer's bytes (after the preface); the events of the frames
        now complete, in arrival order. Raises H2ProtocolError for a
        connection error (then send GOAWAY); a stream error is an event."""
    def buffered(self) -> int:
        """The bytes buffered awaiting a complete frame."""
    def set_send_header_table_size(self, val: int) -> None:
        """Apply the peer's SETTINGS_HEADER_TABLE_SIZE to our encoder (on its
        SETTINGS, before acknowledging)."""
    def set_recv_header_table_size(self, val: int) -> None:
        """Apply our SETTINGS_HEADER_TABLE_SIZE to our decoder: a larger one
        when we send it, a smaller one once the peer acknowledges it."""
    def set_max_recv_frame_size(self, val: int) -> None:
        """Apply our SETTINGS_MAX_FRAME_SIZE to what `receive` accepts: a
        larger one when we send it, a smaller one once the peer acknowledges."""
    def set_max_header_list_size(self, val: int) -> None:
        """Bound the decoded header lists of `receive` (default 16 MiB); our
        SETTINGS_MAX_HEADER_LIST_SIZE tells the peer."""
    def set_send_max_frame_size(self, val: int) -> None:
        """Apply the peer's SETTINGS_MAX_FRAME_SIZE to what we serialize."""
    def serialize_settings(
        self,
        *,
        header_table_size: int | None = None,
        enable_push: bool | None = None,
        max_concurrent_streams: int | None = None,
        initial_window_size: int | None = None,
        max_frame_size: int | None = None,
        max_header_list_size: int | None = None,
    ) -> bytes:
        """Our SETTINGS frame, one entry per setting given. Raises ValueError
        for a frame size outside 16384..16777215 or a window above 2^31 - 1."""
    def serialize_settings_ack(self) -> bytes:
        """The acknowledgement of the peer's SETTINGS, once they are applied."""
    def serialize_request_headers(
        self,
        stream_id: int,
        method: str,
        url: str,
        headers: HeaderMap | None = None,
        end_stream: bool = False,
    ) -> bytes:
        """Client: a request's HEADERS (+ CONTINUATION) frames; send them whole
        and in order. Raises ValueError for a bad method, URL or stream id
        (0 included) and for a connection-specific field in `headers`."""
    def serialize_response_headers(
        self,
        stream_id: int,
        status: int,
        headers: HeaderMap | None = None,
        end_stream: bool = False,
    ) -> bytes:
        """Server: a response's HEADERS (+ CONTINUATION) frames; send them whole
        and in order. Raises ValueError for a bad status or stream id (0
        included) and for a connection-specific field in `headers`."""
    def serialize_trailers(self, stream_id: int, trailers: HeaderMap) -> bytes:
        """Either side: trailing HEADERS frames with END_STREAM, after the DATA.
        Raises ValueError for a bad stream id (0 included) and for a
        connection-specific field in `trailers`."""
    def serialize_data(self, stream_id: int, data: bytes, end_stream: bool = False) -> bytes:
        """Either side: one DATA frame; count it on the windows first. Raises
        H2UserError above the peer's frame size, ValueError for a bad id (0
        included)."""
    def serialize_window_update(self, stream_id: int, increment: int) -> bytes:
        """A WINDOW_UPDATE that grows our receive window of a stream, or of
        the connection with stream 0."""
    def serialize_ping_ack(self, payload: bytes) -> bytes:
        """The answer to the peer's PING, echoing its 8 bytes. Raises
        ValueError for another length."""
    def serialize_ping(self, payload: bytes) -> bytes:
        """A PING of 8 bytes (a keep-alive or a round-trip probe). Raises
        ValueError for another length."""
    def serialize_go_away(
        self, last_stream_id: int, error_code: int, debug_data: bytes | None = None
    ) -> bytes:
        """GOAWAY: the connection ends; the peer's streams above
        `last_stream_id` were not processed."""
    def serialize_rst_stream(self, stream_id: int, error_code: int) -> bytes:
        """RST_STREAM: end one stream at once with an error code."""

@final
class H2StreamState:
    """One HTTP/2 stream's state machine, idle at first. The driver reports
    what it sends and receives on the stream; wrong-state events raise and
    change nothing."""

    def send_open(self, eos: bool) -> None:
        """We send a head (with END_STREAM when `eos`). Raises H2UserError in
        the wrong state."""
    def recv_open(self, eos: bool, informational: bool) -> bool:
        """We received a head (`informational` for a 1xx); True when it opened
        the stream. Raises H2ProtocolError in the wrong state."""
    def reserve_remote(self) -> None:
        """The peer reserved the stream. Raises H2ProtocolError when not idle."""
    def reserve_local(self) -> None:
        """We reserved the stream. Raises H2UserError when not idle."""
    def recv_close(self) -> None:
        """We received END_STREAM. Raises H2ProtocolError in the wrong state."""
    def recv_reset(self, stream_id: int, reason: int, queued: bool) -> None:
        """We received RST_STREAM (`queued`: frames of ours are still
        queued); a closed stream changes only when `queued`."""
    def recv_eof(self) -> None:
        """The transport closed: an open stream fails with ConnectionClosedError."""
    def send_close(self) -> None:
        """We send END_STREAM. Raises H2UserError in the wrong state."""
    def set_reset(self, stream_id: int, reason: int, initiator: _Initiator) -> None:
        """We reset the stream (sending RST_STREAM). Raises ValueError for
        another initiator."""
    def set_scheduled_reset(self, reason: int) -> None:
        """The library will reset the stream with `reason`."""
    def get_scheduled_reset(self) -> int | None:
        """The code of a scheduled reset, else None."""
    def ensure_recv_open(self) -> bool:
        """Whether the stream may still receive. Raises H2StreamError,
        H2ProtocolError or ConnectionClosedError for a stream reset or failed."""
    def is_scheduled_reset(self) -> bool:
        """A reset is scheduled by the library."""
    def is_local_error(self) -> bool:
        """Closed by an error of ours (a reset we sent, a lost transport)."""
    def is_remote_reset(self) -> bool:
        """Closed by the peer's RST_STREAM."""
    def is_reset(self) -> bool:
        """Closed other than by END_STREAM both ways."""
    def is_send_streaming(self) -> bool:
        """We may send DATA."""
    def is_recv_headers(self) -> bool:
        """We wait for the peer's head."""
    def is_recv_streaming(self) -> bool:
        """The peer may send DATA."""
    def is_recv_end_stream(self) -> bool:
        """The peer has ended its side."""
    def is_closed(self) -> bool:
        """Closed, for whatever reason."""
    def is_send_closed(self) -> bool:
        """We may send nothing more."""
    def is_idle(self) -> bool:
        """Nothing sent or received yet."""

@final
class H2FlowControl:
    """One flow-control window, a stream's or the connection's, in one
    direction. Over- and underflow raise H2FlowControlError and change
    nothing. The window starts at 0: give it the initial size first."""

    def window_size(self) -> int:
        """The window, or 0 when it is negative."""
    def available(self) -> int:
        """The capacity assigned and not yet used (may be negative)."""
    def has_unavailable(self) -> bool:
        """The window is larger than the capacity assigned."""
    def unclaimed_capacity(self) -> int | None:
        """Receive side: what to announce in a WINDOW_UPDATE (then `inc_window`
        by it), once it is at least half the window; else None."""
    def claim_capacity(self, capacity: int) -> None:
        """Take capacity back."""
    def assign_capacity(self, capacity: int) -> None:
        """Receive side: data was consumed, its capacity may be announced.
        Send side: capacity for data about to be sent."""
    def inc_window(self, sz: int) -> None:
        """Grow the window: the initial size, a WINDOW_UPDATE received (send
        side) or announced (receive side)."""
    def dec_send_window(self, sz: int) -> None:
        """Shrink the window (a lower SETTINGS_INITIAL_WINDOW_SIZE)."""
    def dec_recv_window(self, sz: int) -> None:
        """Receive side: DATA arrived (count `flow_controlled_len`)."""
    def send_data(self, sz: int) -> None:
        """Send side: DATA of `sz` leaves. Raises H2FlowControlError above
        the window."""

# --- proxies ----------------------------------------------------------------------

@final
class ProxyMatcher:
    """Chooses the proxy for a destination URL, from the environment or from
    explicit settings; made by `from_env` or `from_parts`."""

    @staticmethod
    def from_env() -> ProxyMatcher:
        """From ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY (upper case
        first); no proxy at all under CGI (REQUEST_METHOD set)."""
    @staticmethod
    def from_parts(
        *, all: str | None = None, http: str | None = None, https: str | None = None, no: str | None = None
    ) -> ProxyMatcher:
        """From explicit proxy URLs (`all` for both schemes) and the no-proxy
        list; a malformed URL leaves that proxy unset."""
    def intercept(self, url: str) -> ProxyIntercept | None:
        """The proxy for `url`, or None to go directly (no-proxy list, a
        scheme other than http and https, no host, unparsable)."""

@final
class ProxyIntercept:
    """A chosen proxy: its URL and the credentials of its user information."""

    @property
    def uri(self) -> str:
        """The proxy URL, user information stripped."""
    def basic_auth(self) -> str | None:
        """The Proxy-Authorization value ("Basic ...") for an HTTP proxy with
        credentials, else None."""
    def raw_auth(self) -> tuple[str, str] | None:
        """(user, password) for a SOCKS proxy with credentials, else None."""
