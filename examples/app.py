"""The small web application that the example servers serve, the same over
HTTP/1.1 and HTTP/2, and the bodies it sends (so that a client can check
them by their SHA-256):

    GET  /bytes/N      N bytes of a fixed pattern, with a content-length
    GET  /chunked/N    the same N bytes without a length (chunked over
                       HTTP/1.1), with an x-sha256 trailer field
    POST /sha256       the SHA-256 of the request body, in hexadecimal
    GET  /             a line of text
Anything else is 404.
"""
import hashlib
import re
from collections.abc import Iterable
from dataclasses import dataclass

from wendrel._wendrel import HeaderMap

# Header fields as the examples take them: a HeaderMap, or (name, value) pairs.
Fields = HeaderMap | Iterable[tuple[str, str | bytes]]

MAX_BODY = 64 << 20  # the largest body served, or kept by the example drivers


def header_map(fields: Fields) -> HeaderMap:
    """A HeaderMap as given (the serializers copy it), else one holding the
    pairs in order, repeated names kept."""
    if isinstance(fields, HeaderMap):
        return fields
    headers = HeaderMap()
    for name, value in fields:
        headers.add(name, value)
    return headers


@dataclass
class Request:
    method: str
    target: str
    headers: HeaderMap
    body: bytes = b""
    trailers: HeaderMap | None = None


@dataclass
class Reply:
    status: int
    fields: Fields = ()
    body: bytes = b""
    # Sent after the body: chunked on HTTP/1.1 (declared in a trailer field),
    # a trailing HEADERS frame on HTTP/2.
    trailers: Fields | None = None
    # HTTP/1.1 only: send the body chunked, without a content-length.
    chunked: bool = False


def pattern(n: int) -> bytes:
    """n bytes of a pattern in which a lost or misplaced piece shows."""
    block = b"".join(i.to_bytes(4, "big") for i in range(4096))
    return (block * (n // len(block) + 1))[:n]


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def sample_app(request: Request) -> Reply:
    path = request.target.split("?", 1)[0]
    text = [("content-type", "text/plain")]
    if request.method == "POST" and path == "/sha256":
        return Reply(200, text, sha256(request.body).encode() + b"\n")
    if request.method not in ("GET", "HEAD"):
        return Reply(405, text, b"method not allowed\n")
    if path == "/":
        return Reply(200, text, b"hello from wendrel\n")
    match = re.fullmatch(r"/(bytes|chunked)/(\d{1,9})", path)
    if match is None or int(match.group(2)) > MAX_BODY:
        return Reply(404, text, b"not found\n")
    body = pattern(int(match.group(2)))
    if match.group(1) == "bytes":
        return Reply(200, [("content-type", "application/octet-stream")], body)
    return Reply(200, [("content-type", "application/octet-stream")], body,
                 trailers=[("x-sha256", sha256(body))], chunked=True)
