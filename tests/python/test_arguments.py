"""Argument conversions shared by every class: what a bool parameter takes."""
import os

import pytest

from wendrel._wendrel import H1Codec

# numpy's own extension modules leak at import under LeakSanitizer, so the
# leak-checked run leaves them out; every other run checks them.
if os.environ.get("WENDREL_LEAK_CHECK"):
    numpy = None
else:
    import numpy

CHUNKED = b"POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n"
NO_BODY = b"POST / HTTP/1.1\r\n\r\n"

ACCEPTED = [(True, CHUNKED), (False, NO_BODY)]
REFUSED = [1, 0, 1.0, "yes"]
if numpy is not None:
    # numpy's bool scalar is no bool subclass; it is taken by its truth value.
    ACCEPTED += [(numpy.bool_(True), CHUNKED), (numpy.bool_(False), NO_BODY)]
    REFUSED += [numpy.int64(1), numpy.array([True])]


@pytest.mark.parametrize("flag,head", ACCEPTED)
def test_bool_parameters_take_bools(flag, head):
    assert H1Codec().serialize_request("POST", "/", chunked=flag) == head


@pytest.mark.parametrize("flag", REFUSED)
def test_bool_parameters_refuse_everything_else(flag):
    with pytest.raises(TypeError) as e:
        H1Codec().serialize_request("POST", "/", chunked=flag)
    assert str(e.value).endswith("is not an instance of 'bool'")
    assert e.value.__notes__ == ["while processing 'chunked'"]
