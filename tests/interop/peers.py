"""Running a peer server for the interop tests: a free loopback port, the
environment peers run in, and a peer that is waited for and stopped."""
import contextlib
import os
import socket
import subprocess
import time

TIMEOUT = 10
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
