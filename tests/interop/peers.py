"""Running servers on loopback for the interop tests: a free port, the
environment peers run in, a peer that is waited for and stopped, nghttpd
serving files, and the listening socket that our own test servers answer
on."""
import contextlib
import os
import socket
import subprocess
import threading
import time

TIMEOUT = 10
NGHTTPD = "/usr/sbin/nghttpd"
# Peers run as they would anywhere, without a sanitizer runtime preloaded
# for the interpreter under test.
PEER_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@contextlib.contextmanager
def peer_listening(argv, port):
    """Runs the peer server `argv`, told to listen on `port`, for the block:
    it is entered once the port accepts (a bounded wait) and the peer is
    stopped when it ends (killed if it does not stop)."""
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=PEER_ENV)
    try:
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                assert proc.poll() is None, proc.stderr.read().decode()
                assert time.monotonic() < deadline, f"{argv[0]} did not start listening"
                time.sleep(0.05)
        yield
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout=TIMEOUT)


@contextlib.contextmanager
def nghttpd_serving(root, files, *options):
    """Runs nghttpd without TLS on a free loopback port for the block,
    serving `files` ({name: bytes}), which are written into the folder
    `root`, with the extra command-line `options`; yields the port."""
    assert os.path.exists(NGHTTPD), "nghttpd (nghttp2-server) is required"
    for name, data in files.items():
        (root / name).write_bytes(data)
    port = free_port()
    with peer_listening([NGHTTPD, "--no-tls", *options, "-a", "127.0.0.1", "-d", str(root),
                         str(port)], port):
        yield port


class LoopbackListener:
    """A listening socket on a free 127.0.0.1 port, served by the subclass's
    `serve()` in a thread of its own from the end of __init__ (so a subclass
    sets its own state up first). `accept_timeout` bounds each wait in
    accept; what fails in the thread goes to `errors` for the test to
    report. close() waits a bounded time for the thread to end."""

    accept_timeout = TIMEOUT

    def __init__(self):
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.sock.settimeout(self.accept_timeout)
        self.port = self.sock.getsockname()[1]
        self.errors = []
        self._thread = threading.Thread(target=self.serve, daemon=True)
        self._thread.start()

    def serve(self):
        raise NotImplementedError

    def close(self):
        self._thread.join(TIMEOUT)
        self.sock.close()
        assert not self._thread.is_alive()
