"""A whole HTTP/2 exchange in memory: a client opens one connection and sends
100 GET requests, a server answers each with a small response, and the client
reads every response to its end. Our client and server (the example driver
of examples/h2_connection.py, built on H2Codec, H2StreamState and
H2FlowControl) run beside the same exchange between two h2 H2Connection
objects.

Run: PYTHONPATH=python /usr/bin/python3 bench/bench_h2_exchange.py
Ratios above 1 mean wendrel is faster (takes less time per exchange).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "examples"))

import h2.config  # noqa: E402
import h2.connection  # noqa: E402
import h2.events  # noqa: E402

from common import best_time, report  # noqa: E402
from h2_connection import Connection  # noqa: E402
from wendrel._wendrel import HeaderMap  # noqa: E402

REQUESTS = 100
URL = "https://example.com/index.html"
REQUEST_HEADERS = [("user-agent", "bench/1.0"), ("accept", "*/*")]
RESPONSE_HEADERS = [("content-type", "text/plain"), ("server", "bench")]
BODY = b"hello, world\n"


# The serializers copy a map and never change it, so one map serves every call.
OUR_REQUEST_HEADERS = HeaderMap(REQUEST_HEADERS)
OUR_RESPONSE_HEADERS = HeaderMap(RESPONSE_HEADERS)


def ours():
    def respond(stream):
        return 200, OUR_RESPONSE_HEADERS, BODY, None

    client = Connection("client")
    server = Connection("server", handler=respond)
    streams = [client.request("GET", URL, OUR_REQUEST_HEADERS) for _ in range(REQUESTS)]
    # Until both sides have nothing left to say.
    while True:
        to_server = client.take_output()
        if to_server:
            server.receive(to_server)
        to_client = server.take_output()
        if not to_client and not to_server:
            break
        if to_client:
            client.receive(to_client)
    assert all(bytes(s.body) == BODY and s.headers.status == 200 for s in streams)


H2_REQUEST_HEADERS = [(":method", "GET"), (":scheme", "https"), (":authority", "example.com"),
                      (":path", "/index.html")] + REQUEST_HEADERS
H2_RESPONSE_HEADERS = [(":status", "200")] + RESPONSE_HEADERS


def theirs():
    client = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    server = h2.connection.H2Connection(
        h2.config.H2Configuration(client_side=False, header_encoding="utf-8"))
    client.initiate_connection()
    server.initiate_connection()
    ids = []
    for _ in range(REQUESTS):
        sid = client.get_next_available_stream_id()
        client.send_headers(sid, H2_REQUEST_HEADERS, end_stream=True)
        ids.append(sid)
    bodies = {sid: bytearray() for sid in ids}
    ended = set()
    while True:
        to_server = client.data_to_send()
        if to_server:
            for event in server.receive_data(to_server):
                if isinstance(event, h2.events.RequestReceived):
                    server.send_headers(event.stream_id, H2_RESPONSE_HEADERS)
                    server.send_data(event.stream_id, BODY, end_stream=True)
        to_client = server.data_to_send()
        if not to_client and not to_server:
            break
        if to_client:
            for event in client.receive_data(to_client):
                if isinstance(event, h2.events.DataReceived):
                    bodies[event.stream_id] += event.data
                    client.acknowledge_received_data(event.flow_controlled_length,
                                                     event.stream_id)
                elif isinstance(event, h2.events.StreamEnded):
                    ended.add(event.stream_id)
    assert len(ended) == REQUESTS and all(bytes(b) == BODY for b in bodies.values())


def main():
    # Alternate the two, so that a busy moment of the machine falls on both.
    t_ours, t_theirs = float("inf"), float("inf")
    for _ in range(7):
        t_ours = min(t_ours, best_time(ours, number=10, repeat=1))
        t_theirs = min(t_theirs, best_time(theirs, number=1, repeat=1))
    report(f"HTTP/2 exchange of {REQUESTS} requests, in memory (time per whole exchange)",
           [("100 GET, 13-byte responses", {"wendrel": t_ours, "h2": t_theirs})], ["h2"])
    print(f"\nper request: wendrel {t_ours / REQUESTS * 1e6:.1f} us, "
          f"h2 {t_theirs / REQUESTS * 1e6:.1f} us")


if __name__ == "__main__":
    main()
