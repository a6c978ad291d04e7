"""H2Codec: construction, role, buffered and the setters."""
import pytest

from wendrel._wendrel import H2Codec


@pytest.mark.parametrize("args, kwargs, client", [
    ((), {}, True),
    (("client",), {}, True),
    ((), {"role": "server"}, False),
    (("server",), {}, False),
])
def test_role(args, kwargs, client):
    c = H2Codec(*args, **kwargs)
    assert c.role_client is client
    assert c.buffered() == 0


@pytest.mark.parametrize("role, shown", [
    ("", '""'),
    ("Client", '"Client"'),
    ("SERVER", '"SERVER"'),
    ('q"\\', r'"q\"\\"'),
    ("\t\r\n\x00\x85é", '"\\t\\r\\n\\u{0}\\u{85}é"'),
    # Every character that is not printable, by its Unicode category.
    ("a\u2028b\u2029", '"a\\u{2028}b\\u{2029}"'),  # line and paragraph separators
    ("\u200b\ufeff\u00ad", '"\\u{200b}\\u{feff}\\u{ad}"'),  # format characters
    ("\u00a0 \u3000", '"\\u{a0} \\u{3000}"'),  # space separators, the ASCII space kept
    ("\ue000\U0010fffd", '"\\u{e000}\\u{10fffd}"'),  # private use
    ("\u0378\uffff", '"\\u{378}\\u{ffff}"'),  # unassigned
    ("ça\u0301 €😀", '"ça\u0301 €😀"'),  # printable, a combining mark included
])
def test_bad_role_value(role, shown):
    with pytest.raises(ValueError) as e:
        H2Codec(role)
    assert str(e.value) == "role must be 'client' or 'server', got " + shown


@pytest.mark.parametrize("role", [None, b"client", 1])
def test_bad_role_type(role):
    with pytest.raises(TypeError) as e:
        H2Codec(role=role)
    assert e.value.__notes__ == ["while processing 'role'"]


def test_role_client_is_read_only():
    c = H2Codec()
    with pytest.raises(AttributeError):
        c.role_client = False


SETTERS = ["set_send_header_table_size", "set_recv_header_table_size",
           "set_max_recv_frame_size", "set_max_header_list_size", "set_send_max_frame_size"]


def present_setters():
    return [s for s in SETTERS if hasattr(H2Codec, s)]


@pytest.mark.parametrize("val", [0, 1, 16384, 16777215, 16777216, 2**32 - 1])
def test_setters_take_every_u32(val):
    c = H2Codec()
    setters = present_setters()
    assert setters
    for name in setters:
        assert getattr(c, name)(val) is None
        assert getattr(c, name)(val=val) is None
    assert c.buffered() == 0


@pytest.mark.parametrize("val, exc", [(-1, OverflowError), (2**32, OverflowError),
                                      (1.0, TypeError), ("1", TypeError), (None, TypeError)])
def test_setter_argument_errors(val, exc):
    c = H2Codec()
    for name in present_setters():
        with pytest.raises(exc) as e:
            getattr(c, name)(val)
        assert e.value.__notes__ == ["while processing 'val'"]


def test_method_docs_lead_with_their_signature():
    assert H2Codec.__text_signature__ == '(role="client")'
    assert H2Codec.buffered.__text_signature__ == "($self)"
    for name in present_setters():
        assert getattr(H2Codec, name).__text_signature__ == "($self, val)"
        assert "SETTINGS_" in getattr(H2Codec, name).__doc__
