"""Our HTTP/1 side of the in-memory interop tests: a peer's bytes fed to an
H1Codec in pieces until a head comes, then through an H1BodyDecoder."""
from wendrel._wendrel import H1BodyDecoder


def pieces(wire, feed_size):
    """`wire` cut into pieces of `feed_size` bytes; whole for None."""
    if feed_size is None:
        return [wire]
    return [wire[i:i + feed_size] for i in range(0, len(wire), feed_size)]


def feed_until_head(receive, parts):
    """Feeds `parts` one by one to `receive` (a codec's receive_head or
    receive_request_head) until it returns a head; returns the head and
    the parts not fed."""
    for i, piece in enumerate(parts):
        head = receive(piece)
        if head is not None:
            return head, parts[i + 1:]
    raise AssertionError("the bytes hold no complete head")


def read_body(codec, head, rest, close=False):
    """The body and trailer fields of `head`: the bytes `codec` buffered
    past it, then the parts `rest`, decoded to the end; `close` marks the
    end of `rest` as the close of the connection."""
    dec = H1BodyDecoder(head.body_kind, head.content_length or 0)
    dec.feed(codec.take_body())
    body = b""
    for piece in rest + [None]:
        if piece is not None:
            dec.feed(piece)
        elif close:
            dec.mark_eof()
        while (chunk := dec.decode()) is not None:
            body += chunk
    assert dec.is_complete
    trailers = dec.take_trailers()
    return body, (trailers.items() if trailers is not None else [])
