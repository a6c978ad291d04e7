"""The frames of a byte stream as independent peers read them (hyperframe
cuts and parses the frames, hpack decodes the header blocks), and our
events in the same canonical form, so that the two can be compared."""
import hpack
from hyperframe import frame as hf

PSEUDO = (b":method", b":scheme", b":authority", b":path", b":status")


def canonical_headers(stream, end_stream, fields):
    pseudo = {n: v for n, v in fields if n.startswith(b":")}
    regular = [(n.decode(), v) for n, v in fields if not n.startswith(b":")]
    method, scheme, authority, path, status = (pseudo.get(n) for n in PSEUDO)
    text = [None if v is None else v.decode() for v in (method, scheme, authority, path)]
    return ("headers", stream, end_stream, *text, None if status is None else int(status), regular)


def peer_view(data):
    """The canonical events of `data` (whole frames) as the peers read it."""
    decoder = hpack.Decoder()
    decoder.max_header_list_size = 1 << 30
    out, at, block = [], 0, None
    while at < len(data):
        f, length = hf.Frame.parse_frame_header(memoryview(data[at:at + 9]))
        f.parse_body(memoryview(data[at + 9:at + 9 + length]))
        at += 9 + length
        if isinstance(f, (hf.HeadersFrame, hf.ContinuationFrame)):
            if isinstance(f, hf.HeadersFrame):
                block = (f.stream_id, "END_STREAM" in f.flags, bytearray())
            block[2].extend(f.data)
            if "END_HEADERS" in f.flags:
                fields = decoder.decode(bytes(block[2]), raw=True)
                out.append(canonical_headers(block[0], block[1], fields))
                block = None
        elif isinstance(f, hf.DataFrame):
            out.append(("data", f.stream_id, "END_STREAM" in f.flags, f.data,
                        f.flow_controlled_length))
        elif isinstance(f, hf.SettingsFrame):
            s = dict(f.settings)
            out.append(("settings", "ACK" in f.flags,
                        *(s.get(i) for i in (1, 2, 3, 4, 5, 6))))
        elif isinstance(f, hf.PingFrame):
            out.append(("ping", "ACK" in f.flags, f.opaque_data))
        elif isinstance(f, hf.WindowUpdateFrame):
            out.append(("window_update", f.stream_id, f.window_increment))
        elif isinstance(f, hf.RstStreamFrame):
            out.append(("rst_stream", f.stream_id, f.error_code))
        elif isinstance(f, hf.GoAwayFrame):
            out.append(("go_away", f.last_stream_id, f.error_code, f.additional_data))
        elif isinstance(f, hf.PriorityFrame):
            out.append(("priority", f.stream_id))
        # Extension frames carry nothing the driver sees.
    return out


def our_view(events):
    out = []
    for e in events:
        kind = type(e).__name__
        if kind == "H2FrameHeaders":
            assert e.end_headers is True
            out.append(("headers", e.stream_id, e.end_stream, e.method, e.scheme, e.authority,
                        e.path, e.status, list(e.headers.items())))
        elif kind == "H2FrameData":
            out.append(("data", e.stream_id, e.end_stream, e.data, e.flow_controlled_len))
        elif kind == "H2FrameSettings":
            push = None if e.enable_push is None else int(e.enable_push)
            out.append(("settings", e.ack, e.header_table_size, push, e.max_concurrent_streams,
                        e.initial_window_size, e.max_frame_size, e.max_header_list_size))
        elif kind == "H2FramePing":
            out.append(("ping", e.ack, e.data))
        elif kind == "H2FrameWindowUpdate":
            out.append(("window_update", e.stream_id, e.increment))
        elif kind == "H2FrameRstStream":
            out.append(("rst_stream", e.stream_id, e.error_code))
        elif kind == "H2FrameGoAway":
            out.append(("go_away", e.last_stream_id, e.error_code, e.debug_data))
        elif kind == "H2FramePriority":
            out.append(("priority", e.stream_id))
        else:
            out.append((kind, e.stream_id, e.error_code))
    return out
