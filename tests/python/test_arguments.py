"""Argument conversions shared by every class: what a bool parameter takes."""
import collections.abc
import os

import pytest

from wendrel._wendrel import H1Codec, HeaderMap

# numpy's own extension modules leak at import under LeakSanitizer, so the
# leak-checked run leaves them out; interpreters numpy has no build for (the
# free-threaded one) skip them; every other run checks them.
numpy = None
if not os.environ.get("WENDREL_LEAK_CHECK"):
    try:
        import numpy
    except ImportError:
        pass
needs_numpy = pytest.mark.skipif(numpy is None, reason="numpy cannot be imported here")

CHUNKED = b"POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n"
NO_BODY = b"POST / HTTP/1.1\r\n\r\n"


def refused(flag):
    with pytest.raises(TypeError) as e:
        H1Codec().serialize_request("POST", "/", chunked=flag)
    assert str(e.value).endswith("is not an instance of 'bool'")
    assert e.value.__notes__ == ["while processing 'chunked'"]


@pytest.mark.parametrize("flag,head", [(True, CHUNKED), (False, NO_BODY)])
def test_bool_parameters_take_bools(flag, head):
    assert H1Codec().serialize_request("POST", "/", chunked=flag) == head


@pytest.mark.parametrize("flag", [1, 0, 1.0, "yes"])
def test_bool_parameters_refuse_everything_else(flag):
    refused(flag)


@needs_numpy
@pytest.mark.parametrize("flag,head", [(True, CHUNKED), (False, NO_BODY)])
def test_bool_parameters_take_numpy_bools(flag, head):
    # numpy's bool scalar is no bool subclass; it is taken by its truth value.
    assert H1Codec().serialize_request("POST", "/", chunked=numpy.bool_(flag)) == head


@needs_numpy
@pytest.mark.parametrize("make", [lambda: numpy.int64(1), lambda: numpy.array([True])],
                         ids=["int64", "array"])
def test_bool_parameters_refuse_other_numpy_values(make):
    refused(make())


class LyingSequence(collections.abc.Sequence):
    """Claims `length` items and holds three names."""

    names = ["x-a", "x-b", "x-c"]

    def __init__(self, length):
        self.length = length

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        return self.names[i]  # IndexError past the third


@pytest.mark.parametrize("length", [2**62, 10**9, 2**31])
def test_a_sequence_length_sizes_no_allocation(length):
    # The reported length is believed only as far as the items go: the
    # fourth item is missing, as in any sequence whose __getitem__ fails.
    with pytest.raises(IndexError) as e:
        H1Codec().serialize_request("POST", "/", chunked=True, trailer_fields=LyingSequence(length))
    assert e.value.__notes__ == ["while processing 'trailer_fields'"]


def test_a_truthful_sequence_of_names_is_taken():
    c = H1Codec()
    c.serialize_request("POST", "/", chunked=True, trailer_fields=LyingSequence(3))
    assert c.serialize_trailers(HeaderMap({"x-c": "1", "x-z": "2"})) == b"0\r\nx-c: 1\r\n\r\n"


class LyingPairs:
    """Iterates two pairs and claims a huge length."""

    def __len__(self):
        return 2**62

    def __iter__(self):
        return iter([("a", "1"), ("b", "2")])


def test_a_length_hint_sizes_no_header_map():
    assert HeaderMap(LyingPairs()).items() == [("a", b"1"), ("b", b"2")]
