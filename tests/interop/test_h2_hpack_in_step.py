"""The HPACK tables of both directions stay in step with the hpack package
whatever fails: blocks whose stream fails (a HEADERS frame depending on its
own stream, a field a request must not have) are still decoded, wherever
the frames are cut; a field sent never-indexed stays never-indexed when the
event's map is forwarded; and header serializers that run out of memory
leave the encoder as it was, so the peer decodes the blocks that were sent.

The header lists are the raw-data stories of the hpack-test-case corpus."""
import json
import os
import random

import hpack
import pytest
from hpack.struct import NeverIndexedHeaderTuple
from hyperframe import frame as hf

from hpack_stories import CONNECTION_SPECIFIC, block_of, story_files
from wendrel._wendrel import H2Codec, H2FrameHeaders, H2FrameStreamError, HeaderMap

PSEUDO_ATTRS = [(":method", "method"), (":scheme", "scheme"), (":authority", "authority"),
                (":path", "path"), (":status", "status")]


def cases_of(story):
    """Each case's list without the fields HTTP/2 forbids, in the order a
    header list must have: pseudo-header fields first."""
    for case in json.loads(story.read_text())["cases"]:
        fields = [next(iter(e.items())) for e in case["headers"]]
        fields = [(n, v) for n, v in fields if n not in CONNECTION_SPECIFIC]
        yield sorted(fields, key=lambda f: not f[0].startswith(":"))


def frames(block, stream, rng, self_dependent):
    """The block as a HEADERS frame and CONTINUATION frames, cut anywhere."""
    cuts = sorted(rng.randrange(len(block) + 1) for _ in range(rng.randrange(4)))
    parts = [block[a:b] for a, b in zip([0] + cuts, cuts + [len(block)])]
    first = hf.HeadersFrame(stream, parts[0], flags=["END_STREAM"])
    if self_dependent:
        first.flags.add("PRIORITY")
        first.depends_on, first.stream_weight = stream, 15
    if len(parts) == 1:
        first.flags.add("END_HEADERS")
    out = first.serialize()
    for i, part in enumerate(parts[1:], 2):
        last = ["END_HEADERS"] if i == len(parts) else []
        out += hf.ContinuationFrame(stream, part, flags=last).serialize()
    return out


def listed(event):
    """The event's list: its pseudo-header fields (in any order), then the
    regular ones in order."""
    pseudo = {n.encode(): str(getattr(event, a)).encode() for n, a in PSEUDO_ATTRS
              if getattr(event, a) is not None}
    return pseudo, [(n.encode(), v) for n, v in event.headers.items()]


def split(decoded):
    """A decoded list as `listed` gives it: the map groups the values of a
    name in the place of its first."""
    pseudo = {bytes(k): bytes(v) for k, v in decoded if k.startswith(b":")}
    groups = {}
    for k, v in decoded:
        if not k.startswith(b":"):
            groups.setdefault(bytes(k), []).append(bytes(v))
    return pseudo, [(k, v) for k, vs in groups.items() for v in vs]


@pytest.mark.parametrize("story", story_files(), ids=lambda p: p.stem)
def test_blocks_of_failing_streams_keep_the_tables_in_step(story):
    rng = random.Random(story.name)
    peer = hpack.Encoder()
    reference = hpack.Decoder()  # applies every block, as the peer's encoder did
    ours = H2Codec("server")
    for n, fields in enumerate(cases_of(story)):
        stream = 2 * n + 1
        form = n % 4
        if form == 2:
            fields = fields + [("connection", "close")]
        elif form == 3:
            fields = fields + [("te", "gzip")]
        # Every fifth regular field is sent never-indexed.
        sent = [NeverIndexedHeaderTuple(k, v) if i % 5 == 4 and not k.startswith(":") else (k, v)
                for i, (k, v) in enumerate(fields)]
        block = peer.encode(sent)
        decoded = reference.decode(block, raw=True)
        wire = frames(block, stream, rng, self_dependent=form == 1)
        events = []
        for i in range(0, len(wire), 97):
            events += ours.receive(wire[i : i + 97])
        (event,) = events
        if form == 0:
            assert isinstance(event, H2FrameHeaders), (story.name, n)
            assert listed(event) == split(decoded), (story.name, n)
            # Forwarded, the never-indexed values go out never-indexed again.
            onward = H2Codec().serialize_trailers(1, event.headers)
            again = hpack.Decoder().decode(block_of(onward), raw=True)
            never = {(bytes(h[0]), bytes(h[1])) for h in decoded if isinstance(h, NeverIndexedHeaderTuple)}
            assert [(bytes(k), bytes(v)) for k, v in again] == listed(event)[1]
            assert {(bytes(h[0]), bytes(h[1])) for h in again if isinstance(h, NeverIndexedHeaderTuple)} == never
        else:
            assert isinstance(event, H2FrameStreamError) and event.stream_id == stream, (story.name, n)


try:
    import _testcapi
except ImportError:
    _testcapi = None


@pytest.mark.skipif(not hasattr(_testcapi, "set_nomemory") and not os.environ.get("WENDREL_REQUIRE_TESTCAPI"),
                    reason="this interpreter has no _testcapi.set_nomemory")
@pytest.mark.parametrize("story", story_files()[:8], ids=lambda p: p.stem)
def test_serializers_that_run_out_of_memory_keep_the_peer_in_step(story):
    codec = H2Codec()
    peer = hpack.Decoder()
    failures = 0
    for n, fields in enumerate(cases_of(story)):
        m = HeaderMap([(k, v) for k, v in fields if not k.startswith(":")])
        status = dict(fields).get(":status")
        if n % 7 == 3:
            codec.set_send_header_table_size((n * 37) % 4096)
            peer.header_table_size = (n * 37) % 4096
        # The call fails at its n-th allocation, if it makes that many; the
        # driver tries once more, and the peer sees only what was sent.
        for attempt in (n % 12, None):
            if attempt is not None:
                _testcapi.set_nomemory(attempt, attempt + 1)
            try:
                if status:
                    wire = codec.serialize_response_headers(2 * n + 1, int(status), m)
                else:
                    wire = codec.serialize_trailers(2 * n + 1, m)
            except MemoryError:
                failures += 1
                continue
            finally:
                _testcapi.remove_mem_hooks()
            break
        expected = ([(b":status", status.encode())] if status else []) + [(k.encode(), v) for k, v in m.items()]
        assert peer.decode(block_of(wire), raw=True) == expected, (story.name, n)
    assert failures > 0
