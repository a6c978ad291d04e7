"""What we send, live on loopback with prior knowledge (no TLS): a client on
H2Codec fetches from nghttpd, and a server on H2Codec answers curl and a
short h2load run. Every peer process and socket is bounded in time."""
import hashlib
import random
import shutil
import subprocess

import pytest

from h2_loopback import Client, Server, split_heads
from peers import PEER_ENV, TIMEOUT, nghttpd_serving

CURL = shutil.which("curl")
H2LOAD = shutil.which("h2load")


@pytest.fixture(scope="module")
def nghttpd(tmp_path_factory):
    rng = random.Random(13)
    files = {
        "index.html": b"<!doctype html><title>t</title>\n",
        "small.txt": b"hello\n",
        "empty": b"",
        "big.bin": rng.randbytes(1 << 20),
        "medium.bin": rng.randbytes(50000),
    }
    with nghttpd_serving(tmp_path_factory.mktemp("htdocs"), files) as port:
        yield port, files


def test_several_files_on_one_connection(nghttpd):
    port, files = nghttpd
    c = Client(port)
    try:
        names = ["index.html", "small.txt", "empty", "medium.bin", "small.txt"]
        sids = [c.request("GET", f"http://127.0.0.1:{port}/{n}") for n in names]
        for name, r in zip(names, c.wait(*sids)):
            assert r.field(b":status") == b"200"
            assert bytes(r.body) == files[name]
        # A later request on the warm encoder table, and a missing file.
        (again, missing) = c.wait(
            c.request("GET", f"http://127.0.0.1:{port}/index.html", [("accept", "*/*")]),
            c.request("GET", f"http://127.0.0.1:{port}/nope"),
        )
        assert bytes(again.body) == files["index.html"]
        assert missing.field(b":status") == b"404"
    finally:
        c.close()


def test_body_over_many_data_frames(nghttpd):
    port, files = nghttpd
    c = Client(port)
    try:
        (r,) = c.wait(c.request("GET", f"http://127.0.0.1:{port}/big.bin"))
        assert hashlib.sha256(r.body).digest() == hashlib.sha256(files["big.bin"]).digest()
        assert r.data_frames >= len(files["big.bin"]) // 16384
    finally:
        c.close()


def test_header_list_needing_continuation(nghttpd):
    port, files = nghttpd
    c = Client(port)
    try:
        rng = random.Random(7)
        fields = [(f"x-filler-{i}", "".join(rng.choice("abcdefghij") for _ in range(1500)))
                  for i in range(16)]
        sid = c.request("GET", f"http://127.0.0.1:{port}/small.txt", fields)
        kinds = [t for t, _ in split_heads(c.sent_heads[sid])]
        assert kinds[0] == 1 and kinds[1:] and set(kinds[1:]) == {9}
        (r,) = c.wait(sid)
        assert r.field(b":status") == b"200" and bytes(r.body) == files["small.txt"]
    finally:
        c.close()


# --- our server against curl and h2load -------------------------------------------------------


def answer(request):
    method = dict(request.headers)[b":method"]
    path = dict(request.headers)[b":path"]
    body = b"echo:" + bytes(request.body) if method == b"POST" else b"body of " + path
    fields = [("content-type", "text/plain"), ("content-length", str(len(body)))]
    if method == b"HEAD":
        body = b""
    return 200, fields, body


@pytest.fixture
def server():
    s = Server(answer)
    yield s
    s.close()
    assert not s.errors, s.errors


POST_BODY = random.Random(3).randbytes(100000)


@pytest.mark.parametrize(
    "method,args,stdin,expected",
    [
        ("GET", [], None, b"body of /x?y=1"),
        ("HEAD", ["-I"], None, None),
        ("POST", ["--data-binary", "@-"], POST_BODY, b"echo:" + POST_BODY),
    ],
    ids=["GET", "HEAD", "POST"],
)
def test_curl_against_our_server(server, method, args, stdin, expected):
    assert CURL, "curl is missing"
    r = subprocess.run(
        [CURL, "--http2-prior-knowledge", "-sS", "--max-time", str(TIMEOUT), *args,
         f"http://127.0.0.1:{server.port}/x?y=1"],
        input=stdin, capture_output=True, timeout=TIMEOUT + 5, env=PEER_ENV,
    )
    assert r.returncode == 0, r.stderr.decode()
    if method == "HEAD":
        assert r.stdout.startswith(b"HTTP/2 200") and b"content-length: 14\r\n" in r.stdout
    else:
        assert r.stdout == expected
    (request,) = server.requests
    assert dict(request.headers)[b":method"] == method.encode()
    assert bytes(request.body) == (stdin or b"")


def test_h2load_against_our_server(server):
    assert H2LOAD, "h2load is missing"
    r = subprocess.run([H2LOAD, "-n", "60", "-c", "3", "-m", "4", f"http://127.0.0.1:{server.port}/load"],
                       capture_output=True, timeout=TIMEOUT * 3, env=PEER_ENV, text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    assert "requests: 60 total, 60 started, 60 done, 60 succeeded, 0 failed, 0 errored" in r.stdout, r.stdout
    assert "status codes: 60 2xx" in r.stdout, r.stdout
    assert len(server.requests) == 60 and server.connections == 3
