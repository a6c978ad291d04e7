"""The example HTTP/2 connection, as client and as server, against h2's
H2Connection, in memory: h2 checks every frame we write against its own
stream states and windows, and the windows are smaller than the bodies, so
both sides must wait for WINDOW_UPDATE."""
import os

import h2.config
import h2.connection
import h2.events
import h2.settings
import pytest

from h2_connection import Connection, Settings

KiB = 1 << 10


def shuttle(ours, theirs, on_event, rounds=10000):
    """Moves bytes both ways until neither side has anything to say."""
    for _ in range(rounds):
        to_theirs = ours.take_output()
        events = theirs.receive_data(to_theirs) if to_theirs else []
        for event in events:
            on_event(event)
        to_ours = theirs.data_to_send()
        if to_ours:
            ours.receive(to_ours)
        if not to_theirs and not to_ours:
            return
    raise AssertionError("the exchange did not settle")


def test_our_client_against_h2_server():
    server = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
    server.initiate_connection()
    client = Connection("client", Settings(initial_window=4 * KiB))
    bodies = {1: os.urandom(300 * KiB), 3: b"", 5: os.urandom(70 * KiB)}
    received = {}
    responses = {1: os.urandom(200 * KiB), 3: os.urandom(90 * KiB), 5: b"done"}
    pending = {}

    def on_event(event):
        if isinstance(event, h2.events.DataReceived):
            received[event.stream_id] = received.get(event.stream_id, b"") + event.data
            server.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.StreamEnded):
            sid = event.stream_id
            server.send_headers(sid, [(":status", "200"), ("x-stream", str(sid))])
            pending[sid] = memoryview(responses[sid])
        elif isinstance(event, (h2.events.WindowUpdated, h2.events.RemoteSettingsChanged)):
            pass
        # Send as much of each response as h2's view of our windows allows.
        for sid, rest in list(pending.items()):
            n = min(len(rest), server.local_flow_control_window(sid), server.max_outbound_frame_size)
            if n > 0 or not rest:
                server.send_data(sid, bytes(rest[:n]), end_stream=n == len(rest))
                pending[sid] = rest[n:]
                if n == len(rest):
                    del pending[sid]

    streams = [client.request("POST" if body else "GET", "http://example.com/up", [], body)
               for body in bodies.values()]
    shuttle(client, server, on_event)
    assert not client.errors
    for stream in streams:
        assert received.get(stream.id, b"") == bodies[stream.id]
        assert stream.headers.status == 200
        assert stream.headers.headers["x-stream"] == str(stream.id).encode()
        assert bytes(stream.body) == responses[stream.id]
        assert stream.state.is_closed() and not stream.state.is_reset()
    assert client.window_updates_sent[0] and client.window_updates_sent[1]


def test_h2_client_against_our_server():
    def handler(stream):
        body = bytes(stream.body)
        return 200, [("x-len", str(len(body)))], body[::-1] or b"empty", None

    server = Connection("server", Settings(initial_window=6 * KiB), handler)
    client = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    client.initiate_connection()
    client.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 5 * KiB})
    uploads = {}
    for size in (0, 100 * KiB, 1, 250 * KiB):
        sid = client.get_next_available_stream_id()
        uploads[sid] = os.urandom(size)
        client.send_headers(sid, [(":method", "POST"), (":scheme", "http"),
                                  (":authority", "example.com"), (":path", "/echo")],
                            end_stream=not size)
    to_send = {sid: memoryview(body) for sid, body in uploads.items() if body}
    responses, heads, ended = {}, {}, set()

    def push_uploads():
        for sid, rest in list(to_send.items()):
            n = min(len(rest), client.local_flow_control_window(sid), client.max_outbound_frame_size)
            if n > 0:
                client.send_data(sid, bytes(rest[:n]), end_stream=n == len(rest))
                to_send[sid] = rest[n:]
            if not to_send[sid]:
                del to_send[sid]

    def on_event(event):
        if isinstance(event, h2.events.ResponseReceived):
            heads[event.stream_id] = dict(event.headers)
        elif isinstance(event, h2.events.DataReceived):
            responses[event.stream_id] = responses.get(event.stream_id, b"") + event.data
            client.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        elif isinstance(event, h2.events.StreamEnded):
            ended.add(event.stream_id)
        push_uploads()

    # h2 plays the client here: feed ours what h2 says first.
    push_uploads()
    for _ in range(10000):
        to_ours = client.data_to_send()
        if to_ours:
            server.receive(to_ours)
        to_theirs = server.take_output()
        for event in client.receive_data(to_theirs) if to_theirs else []:
            on_event(event)
        if not to_ours and not to_theirs:
            break
    assert not server.errors
    assert ended == set(uploads)
    for sid, body in uploads.items():
        assert heads[sid][b":status"] == b"200"
        assert heads[sid][b"x-len"] == str(len(body)).encode()
        assert responses[sid] == (body[::-1] or b"empty")
    assert server.window_updates_sent[0] and server.window_updates_sent[1]


@pytest.mark.parametrize("settings", [
    Settings(header_table_size=8192),
    Settings(max_frame_size=65536),
    Settings(header_table_size=1 << 16, max_frame_size=1 << 20, initial_window=1 << 20),
])
def test_larger_receive_limits_hold_in_the_write_of_the_ack(settings):
    # h2 applies our SETTINGS as it reads them and answers in the same write
    # as its ACK: a table size update up to the new size, and frames up to
    # the new frame size. Our limits must have been raised when we sent them.
    server = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
    server.initiate_connection()
    client = Connection("client", settings)
    stream = client.request("GET", "http://example.com/", [("x-a", "1")])
    big = [("x-big-" + str(i), os.urandom(3000).hex()) for i in range(6)]  # ~36 KB of fields

    def on_event(event):
        if isinstance(event, h2.events.RequestReceived):
            server.send_headers(event.stream_id, [(":status", "200"), *big])
            n = min(server.max_outbound_frame_size, server.local_flow_control_window(1))
            server.send_data(event.stream_id, b"x" * n, end_stream=True)

    shuttle(client, server, on_event)
    assert not client.errors
    assert stream.state.is_closed() and not stream.state.is_reset()
    assert [(k, v.decode()) for k, v in stream.headers.headers.items()] == big
    assert len(stream.body) == min(settings.max_frame_size, 65535)
    assert not client.unacked  # and h2 acknowledged them


def test_lower_limits_take_effect_once_acknowledged():
    client = Connection("client", Settings(max_frame_size=1 << 16, header_table_size=8192))
    peer = Connection("server")
    peer.receive(client.take_output())
    client.receive(peer.take_output())  # the server's SETTINGS and its ACK of ours
    assert not client.unacked and client.recv_frame_size == 1 << 16
    client.send_settings(Settings(max_frame_size=16384, header_table_size=1024))
    # Until the peer acknowledges the lower values it may still use the higher.
    assert (client.recv_frame_size, client.recv_table_size) == (1 << 16, 8192)
    peer.receive(client.take_output())
    client.receive(peer.take_output())
    assert (client.recv_frame_size, client.recv_table_size) == (16384, 1024)
    # A frame that the old size allowed is now a connection error.
    peer.codec.set_send_max_frame_size(1 << 16)
    client.receive(peer.codec.serialize_data(1, b"x" * 20000))
    assert client.closed and client.errors[0].args[0] == 6  # FRAME_SIZE_ERROR
