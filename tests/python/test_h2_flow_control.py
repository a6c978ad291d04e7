"""H2FlowControl: signed 32-bit windows that never wrap, and their queries."""
import random

import pytest

from wendrel._wendrel import H2Error, H2FlowControl, H2FlowControlError

MAX = 2**31 - 1
MIN = -2**31


def window(w, a):
    """A window with window_size w and available a, built by the public operations."""
    fc = H2FlowControl()
    fc.inc_window(w % 2**32)
    fc.assign_capacity(a % 2**32)
    assert repr(fc) == f"FlowControl {{ window_size: Window({w}), available: Window({a}) }}"
    return fc


def raw(fc):
    text = repr(fc)
    w = int(text.split("window_size: Window(")[1].split(")")[0])
    a = int(text.split("available: Window(")[1].split(")")[0])
    return w, a


# (start window_size, start available, operation, size, result (w, a) or None for the
# error, which leaves (w, a) as the last field says)
UPDATES = [
    (0, 0, "inc_window", MAX, (MAX, 0)),
    (MAX, 0, "inc_window", 1, None),
    (0, 0, "inc_window", 4294967295, (-1, 0)),  # 2^32 - 1 acts as -1
    (MIN, 0, "inc_window", 4294967295, None),
    (0, 0, "inc_window", 2**31, (MIN, 0)),
    (-1, 0, "inc_window", 2**31, None),
    (0, 0, "dec_send_window", 100, (-100, 0)),
    (MIN, 0, "dec_send_window", 1, None),
    (MAX, 0, "dec_send_window", 4294967295, None),  # minus -1
    (0, 0, "claim_capacity", 4294967295, (0, 1)),
    (0, MIN, "claim_capacity", 1, None),
    (0, MAX, "assign_capacity", 1, None),
    (0, 0, "assign_capacity", 2**31, (0, MIN)),
    (0, MIN, "assign_capacity", MAX, (0, -1)),
    (10, 10, "dec_recv_window", 4, (6, 6)),
    (0, 0, "dec_recv_window", 4294967295, (1, 1)),
    (MIN, 5, "dec_recv_window", 1, None),  # the window fails first: nothing changes
    (10, 3, "send_data", 10, (0, -7)),
    (5, 5, "send_data", 10, None),
    (MAX, MAX, "send_data", MAX, (0, 0)),
    (MAX, MAX, "send_data", 2**31, None),
    (0, 0, "send_data", 1, None),
    (-3, 0, "send_data", 1, None),
    (-3, 0, "send_data", 4294967295, None),
]


@pytest.mark.parametrize("w,a,op,size,result", UPDATES)
def test_update(w, a, op, size, result):
    fc = window(w, a)
    if result is None:
        with pytest.raises(H2FlowControlError) as e:
            getattr(fc, op)(size)
        assert e.value.args == (3,) and str(e.value) == "3"
        assert isinstance(e.value, H2Error)
        assert raw(fc) == (w, a)
    else:
        assert getattr(fc, op)(size) is None
        assert raw(fc) == result


@pytest.mark.parametrize("w,a,op,size,result", [
    # The second field fails: the first keeps its new value.
    (0, MIN, "dec_recv_window", 1, (-1, MIN)),
    (MAX, MIN + 5, "send_data", 10, (MAX - 10, MIN + 5)),
])
def test_second_field_failure_keeps_the_first(w, a, op, size, result):
    fc = window(w, a)
    with pytest.raises(H2FlowControlError):
        getattr(fc, op)(size)
    assert raw(fc) == result


@pytest.mark.parametrize("w,a", [(0, 0), (5, 5), (-3, -3), (MIN, MAX), (MAX, MIN)])
def test_send_data_of_nothing_never_fails(w, a):
    fc = window(w, a)
    fc.send_data(0)
    assert raw(fc) == (w, a)


# (window_size, available, window_size(), has_unavailable(), unclaimed_capacity())
QUERIES = [
    (0, 0, 0, False, None),
    (100, 149, 100, False, None),
    (100, 150, 100, False, 50),
    (100, 99, 100, True, None),
    (-10, 10, 0, False, 20),
    (0, 1, 0, False, 1),
    (-1, -5, 0, False, None),
    (0, -1, 0, True, None),
    (-100, 0, 0, False, 100),
    (-5, -2, 0, False, 3),  # threshold -5 / 2 truncates to -2
    (-2, MAX, 0, False, None),  # the difference wraps to -2147483647
    (MIN, MAX, 0, False, 4294967295),
    (MAX, MAX, MAX, False, None),
    (MAX, MIN, MAX, True, None),
]


@pytest.mark.parametrize("w,a,size,unavailable,unclaimed", QUERIES)
def test_queries(w, a, size, unavailable, unclaimed):
    fc = window(w, a)
    assert fc.window_size() == size
    assert fc.available() == a
    assert fc.has_unavailable() is unavailable
    assert fc.unclaimed_capacity() == unclaimed


def test_fresh_window():
    fc = H2FlowControl()
    assert (fc.window_size(), fc.available(), fc.has_unavailable(), fc.unclaimed_capacity()) == (
        0, 0, False, None)
    assert repr(fc) == "FlowControl { window_size: Window(0), available: Window(0) }"


def test_random_sequences_agree_with_exact_arithmetic():
    """Mixed operations near the edges of the range, against a model in Python integers."""
    rng = random.Random(20261219)
    sizes = [0, 1, 2, 100, 65535, MAX - 1, MAX, 2**31, 2**31 + 1, 2**32 - 2, 2**32 - 1]

    def signed(v):
        return v - 2**32 if v >= 2**31 else v

    def fits(v):
        return MIN <= v <= MAX

    fc, w, a = H2FlowControl(), 0, 0
    for _ in range(3000):
        op = rng.choice(["claim_capacity", "assign_capacity", "inc_window", "dec_send_window",
                         "dec_recv_window", "send_data"])
        size = rng.choice(sizes) if rng.random() < 0.7 else rng.randrange(2**32)
        v = signed(size)
        ok = True
        if op == "claim_capacity":
            ok = fits(a - v)
            a = a - v if ok else a
        elif op == "assign_capacity":
            ok = fits(a + v)
            a = a + v if ok else a
        elif op == "inc_window":
            ok = fits(w + v)
            w = w + v if ok else w
        elif op == "dec_send_window":
            ok = fits(w - v)
            w = w - v if ok else w
        elif op == "dec_recv_window":
            ok = fits(w - v)
            if ok:
                w -= v
                ok = fits(a - v)
                a = a - v if ok else a
        elif size:
            ok = size <= max(w, 0)
            if ok:
                w -= size
                ok = fits(a - size)
                a = a - size if ok else a
        if ok:
            getattr(fc, op)(size)
        else:
            with pytest.raises(H2FlowControlError):
                getattr(fc, op)(size)
        assert raw(fc) == (w, a), (op, size)
        d = (a - w) % 2**32
        expected = d if a > w and signed(d) >= int(w / 2) else None
        assert fc.unclaimed_capacity() == expected
        assert fc.window_size() == max(w, 0)
        assert fc.has_unavailable() is (w >= 0 and w > a)


@pytest.mark.parametrize("op,arg,cls,note", [
    ("inc_window", -1, OverflowError, "sz"),
    ("send_data", 2**32, OverflowError, "sz"),
    ("claim_capacity", 1.0, TypeError, "capacity"),
    ("assign_capacity", "1", TypeError, "capacity"),
    ("dec_recv_window", None, TypeError, "sz"),
])
def test_bad_sizes_change_nothing(op, arg, cls, note):
    fc = window(10, 10)
    with pytest.raises(cls) as e:
        getattr(fc, op)(arg)
    assert type(e.value) is cls
    assert e.value.__notes__ == [f"while processing '{note}'"]
    if cls is OverflowError:
        assert str(e.value) == "out of range integral type conversion attempted"
    assert raw(fc) == (10, 10)


def test_keywords_and_signatures():
    fc = H2FlowControl()
    fc.inc_window(sz=10)
    fc.assign_capacity(capacity=4)
    fc.claim_capacity(capacity=1)
    fc.dec_recv_window(sz=2)
    fc.send_data(sz=3)
    assert raw(fc) == (5, -2)
    with pytest.raises(TypeError) as e:
        fc.inc_window(size=1)
    assert str(e.value) == "H2FlowControl.inc_window() got an unexpected keyword argument 'size'"
    assert H2FlowControl.__text_signature__ == "()"
    assert H2FlowControl.claim_capacity.__text_signature__ == "($self, capacity)"
    assert H2FlowControl.send_data.__text_signature__ == "($self, sz)"
