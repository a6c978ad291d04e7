"""Helpers shared by the HTTP/1 tests: heads written line by line, and maps."""
from wendrel._wendrel import HeaderMap

CRLF = b"\r\n"


def head(*lines):
    """A message head: each line with its CRLF, then the empty line."""
    return b"".join(line + CRLF for line in lines) + CRLF


def hm(*pairs):
    """A HeaderMap holding `pairs` in order (repeated names kept)."""
    m = HeaderMap()
    for name, value in pairs:
        m.add(name, value)
    return m


# Connection values of a head and whether the connection persists after
# it, on HTTP/1.1 and on HTTP/1.0 (a body framed by its length): a close
# element anywhere ends it, whatever else the values hold and in whatever
# order they come; HTTP/1.0 persists only when a value lists keep-alive.
CONNECTION_VALUES = [
    ([], True, False),
    ([b"keep-alive"], True, True),
    ([b"Keep-Alive"], True, True),
    ([b"close"], False, False),
    ([b"close", b"keep-alive"], False, False),
    ([b"keep-alive", b"close"], False, False),
    ([b"close, keep-alive"], False, False),
    ([b"keep-alive, CLOSE"], False, False),
    ([b"Upgrade, Close"], False, False),
    ([b"\xe9, close"], False, False),
    ([b"keep-alive", b"\xe9, close"], False, False),
    ([b"\xe9, keep-alive"], True, False),  # keep-alive is read from value text only
    ([b"closed", b"x-close"], True, False),
    ([b"upgrade", b"keep-alive"], True, True),
]


def connection_lines(values):
    return [b"Connection: " + v for v in values]
