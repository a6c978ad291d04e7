"""Long sequences of header blocks on one connection, with table-size changes
between them (shrink, grow, shrink then grow, empty the table): every block
we encode decodes in the hpack package to the list we gave, and so it does
in our own decoder (an H2Codec of the other role receiving our frames).

The header lists are the raw-data stories of the hpack-test-case corpus:
requests through serialize_request_headers, responses through
serialize_response_headers, every fourth one also as trailers."""
import json

import hpack
import pytest

from hpack_stories import CONNECTION_SPECIFIC, block_of, story_files
from wendrel._wendrel import H2Codec, H2FrameHeaders, HeaderMap

# Table sizes applied before the block of the same number, cycling; a pair
# is a shrink followed by a growth before one block.
SIZE_CHANGES = {5: [1024], 11: [8192], 17: [256, 2048], 23: [0], 29: [0, 4096], 31: [4096], 37: [100]}


def split(case):
    pseudo, fields = {}, []
    for entry in case["headers"]:
        ((name, value),) = entry.items()
        if name.startswith(":"):
            pseudo[name] = value
        elif name not in CONNECTION_SPECIFIC:
            fields.append((name, value))
    return pseudo, fields


def send_case(codec, sid, pseudo, fields):
    """Serializes one story case; returns the bytes and the list a decoder
    must give back."""
    m = HeaderMap()
    for name, value in fields:
        m.add(name, value)
    regular = [(n.encode(), v) for n, v in m.items()]
    if ":status" in pseudo:
        status = pseudo[":status"]
        return codec.serialize_response_headers(sid, int(status), m), [(b":status", status.encode())] + regular
    method, scheme, authority, path = (pseudo[k] for k in (":method", ":scheme", ":authority", ":path"))
    expected = [(b":method", method.encode()), (b":scheme", scheme.encode()),
                (b":authority", authority.encode()), (b":path", path.encode())]
    return codec.serialize_request_headers(sid, method, f"{scheme}://{authority}{path}", m), expected + regular


PSEUDO_ATTRS = [(b":method", "method"), (b":scheme", "scheme"), (b":authority", "authority"),
                (b":path", "path"), (b":status", "status")]


def received(codec, wire):
    """The header list our own receive side decodes from `wire`."""
    (event,) = codec.receive(wire)
    assert isinstance(event, H2FrameHeaders)
    out = []
    for name, attr in PSEUDO_ATTRS:
        value = getattr(event, attr)
        if value is not None:
            out.append((name, str(value).encode()))
    return out + [(n.encode(), v) for n, v in event.headers.items()]


@pytest.mark.parametrize("story", story_files(), ids=lambda p: p.stem)
def test_story_decodes_in_hpack(story):
    cases = json.loads(story.read_text())["cases"]
    codec = H2Codec()
    decoder = hpack.Decoder()
    decoder.max_allowed_table_size = 8192
    ours = H2Codec("server")
    ours.set_recv_header_table_size(8192)
    for n, case in enumerate(cases):
        for size in SIZE_CHANGES.get(n % 40, []):
            codec.set_send_header_table_size(size)
        pseudo, fields = split(case)
        wire, expected = send_case(codec, 2 * n + 1, pseudo, fields)
        assert decoder.decode(block_of(wire), raw=True) == expected, (story.name, n)
        assert received(ours, wire) == expected, (story.name, n)
        if n % 4 == 3 and fields:
            m = HeaderMap()
            for name, value in fields:
                m.add(name, value)
            wire = codec.serialize_trailers(2 * n + 1, m)
            trailers = [(k.encode(), v) for k, v in m.items()]
            assert decoder.decode(block_of(wire), raw=True) == trailers
            assert received(ours, wire) == trailers
