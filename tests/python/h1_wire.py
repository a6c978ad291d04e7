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
