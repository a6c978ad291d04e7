"""The raw-data stories of the hpack-test-case corpus, the header lists that
the HPACK interop tests send, and the header block of serialized frames."""
import pathlib

STORIES = pathlib.Path(__file__).parents[2] / ".." / "shared" / "testdata" / "hpack-test-case" / "raw-data"

# The stories were captured from HTTP/1 traffic; HTTP/2 forbids these fields
# in a header list, and a receiving decoder rightly refuses the block.
CONNECTION_SPECIFIC = {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "te"}


def story_files():
    files = sorted(STORIES.glob("story_*.json"))
    assert files, f"no stories under {STORIES}"
    return files


def block_of(wire):
    """The header block that the HEADERS and CONTINUATION frames of `wire`
    carry (no padding, no priority)."""
    out = b""
    while wire:
        n = int.from_bytes(wire[:3], "big")
        out += wire[9 : 9 + n]
        wire = wire[9 + n :]
    return out
