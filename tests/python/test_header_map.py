"""HeaderMap: names, values, order, limits, equality, locking and hostile input."""
import threading

import pytest

from wendrel._wendrel import H1Codec, HeaderMap

INVALID_NAME = "invalid header name: invalid HTTP header name"
INVALID_VALUE = "invalid header value: failed to parse header value"
FULL = "header map is full"
MAX_NAMES = 24576


# --- names and values ----------------------------------------------------------------

@pytest.mark.parametrize("name", ["Content-Type", b"content-type", "CONTENT-TYPE", b"Content-TYPE"])
def test_names_fold_to_lower_case(name):
    h = HeaderMap([(name, "x")])
    assert h.keys() == ["content-type"]


@pytest.mark.parametrize("name", ["", "x y", "x:y", "\u00e9", "a\r\nb", "(", b"\x00", "x" * 65536])
def test_invalid_names(name):
    with pytest.raises(ValueError) as e:
        HeaderMap().add(name, "v")
    assert str(e.value) == INVALID_NAME
    assert not getattr(e.value, "__notes__", None)


def test_longest_name_and_full_token_alphabet():
    h = HeaderMap()
    h.add("x" * 65535, "v")
    token = "!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    h.add(token, "v")
    assert h.keys() == ["x" * 65535, token.lower()]


@pytest.mark.parametrize("name", [1, None, bytearray(b"x"), memoryview(b"x"), 1.5])
def test_name_type_error(name):
    with pytest.raises(TypeError, match="^header name must be str or bytes$"):
        HeaderMap().add(name, "v")


@pytest.mark.parametrize("value,stored", [
    ("a\tb", b"a\tb"), ("", b""), (b"\xff", b"\xff"), ("\u00e9", b"\xc3\xa9"),
    (b" lead and trail ", b" lead and trail "), (bytes(range(0x20, 0x7f)), bytes(range(0x20, 0x7f))),
])
def test_valid_values_are_kept_unchanged(value, stored):
    h = HeaderMap()
    h.add("v", value)
    assert h["v"] == stored


@pytest.mark.parametrize("value", ["a\r\nb", "\x00", "\x7f", b"a\nb", b"\x1f"])
def test_invalid_values(value):
    with pytest.raises(ValueError) as e:
        HeaderMap().add("n", value)
    assert str(e.value) == INVALID_VALUE


@pytest.mark.parametrize("value", [1, None, bytearray(b"x"), ["x"]])
def test_value_type_error(value):
    with pytest.raises(TypeError, match="^header value must be str or bytes$"):
        HeaderMap().add("n", value)


def test_lone_surrogate_is_unicode_error():
    with pytest.raises(UnicodeEncodeError):
        HeaderMap().add("\ud800", "v")
    with pytest.raises(UnicodeEncodeError):
        HeaderMap().add("n", "\udfff")


def test_name_checked_before_value():
    with pytest.raises(ValueError, match="header name"):
        HeaderMap().add("bad name", "\x00")
    with pytest.raises(TypeError, match="header name"):
        HeaderMap().add(1, 2)


def test_str_and_bytes_subclasses_accepted():
    class S(str):
        pass

    class B(bytes):
        pass

    h = HeaderMap([(S("A"), B(b"1"))])
    assert h.items() == [("a", b"1")]
    assert type(h["a"]) is bytes


# --- construction ----------------------------------------------------------------------

def test_dict_keeps_every_value_of_case_variants():
    h = HeaderMap({"A": "1", "a": "2"})
    assert h.keys() == ["a"]
    assert h.get_all("a") == [b"1", b"2"]
    assert len(h) == 2


def test_pairs_and_odd_items():
    assert HeaderMap([("a", "1", "x")]).items() == [("a", b"1")]
    assert HeaderMap(["ab"]).items() == [("a", b"b")]
    assert HeaderMap([["x", b"y"]]).items() == [("x", b"y")]
    assert HeaderMap(iter([("g", "1")])).items() == [("g", b"1")]
    with pytest.raises(IndexError):
        HeaderMap([("a",)])
    with pytest.raises(TypeError):
        HeaderMap(5)


def test_non_dict_mapping_is_iterated_as_keys():
    class M:
        def __iter__(self):
            return iter(["ab", "cd"])

    assert HeaderMap(M()).items() == [("a", b"b"), ("c", b"d")]


def test_copy_from_header_map_is_independent():
    src = HeaderMap([("a", "1"), ("b", "2"), ("a", "3")])
    dup = HeaderMap(src)
    src.add("c", "4")
    assert dup.items() == [("a", b"1"), ("a", b"3"), ("b", b"2")]
    assert HeaderMap(None) == HeaderMap() == HeaderMap(init=None)


def test_constructor_argument_errors():
    with pytest.raises(TypeError, match=r"^HeaderMap.__new__\(\) got an unexpected keyword argument 'x'$"):
        HeaderMap(x=1)
    with pytest.raises(TypeError, match=r"^HeaderMap.__new__\(\) takes from 0 to 1 positional arguments but 2 were given$"):
        HeaderMap([], [])
    with pytest.raises(TypeError, match=r"got multiple values for argument 'init'"):
        HeaderMap([], init=[])


def test_items_whose_subscription_raises_propagate():
    class Bad:
        def __getitem__(self, i):
            raise LookupError("boom %d" % i)

    with pytest.raises(LookupError, match="boom 0"):
        HeaderMap([Bad()])


def test_iterator_errors_propagate():
    def gen():
        yield ("a", "1")
        raise OSError("broken")

    with pytest.raises(OSError, match="broken"):
        HeaderMap(gen())


def test_dict_subclass_is_walked_natively():
    class D(dict):
        def keys(self):
            raise AssertionError("the walk must not call keys()")

        def __iter__(self):
            raise AssertionError("the walk must not iterate through Python")

        def items(self):
            raise AssertionError("the walk must not call items()")

    assert HeaderMap(D(a="1", b="2")).items() == [("a", b"1"), ("b", b"2")]


# --- queries and changes -------------------------------------------------------------

@pytest.fixture
def abcd():
    return HeaderMap([("a", "1"), ("b", "2"), ("c", "3"), ("d", "4")])


def test_add_groups_values_by_name():
    h = HeaderMap()
    h.add("a", "1")
    h.add("b", "2")
    h.add("a", "3")
    assert h.items() == [("a", b"1"), ("a", b"3"), ("b", b"2")]
    assert h.keys() == ["a", "b"]
    assert h.values() == [b"1", b"3", b"2"]
    assert list(h) == ["a", "b"]
    assert len(h) == 3


def test_delete_moves_last_name_into_hole(abcd):
    del abcd["B"]
    assert abcd.keys() == ["a", "d", "c"]
    abcd["b"] = "x"
    assert abcd.keys() == ["a", "d", "c", "b"]


def test_setitem_replaces_all_values_in_place():
    h = HeaderMap([("a", "1"), ("b", "2"), ("a", "3")])
    h["A"] = "9"
    assert h.items() == [("a", b"9"), ("b", b"2")]
    assert len(h) == 2


def test_get_and_getitem():
    h = HeaderMap([("a", "1"), ("a", "2")])
    assert h.get("A") == b"1"
    assert h.get("x") is None
    sentinel = object()
    assert h.get("x", sentinel) is sentinel
    assert h.get(name="x", default=5) == 5
    assert h.get_all("x") == []
    with pytest.raises(KeyError) as e:
        h["Missing"]
    assert e.value.args == ("missing",)
    with pytest.raises(KeyError) as e:
        del h["Missing"]
    assert e.value.args == ("missing",)
    with pytest.raises(ValueError, match=INVALID_NAME):
        h.get("bad name")


@pytest.mark.parametrize("probe", ["bad name", 1, None, b"\x00", "\ud800", ""])
def test_contains_never_raises(probe):
    assert (probe in HeaderMap([("a", "1")])) is False


def test_setdefault():
    h = HeaderMap([("a", "1"), ("a", "2")])
    assert h.setdefault("a", 123) == b"1"  # present: the value is not even converted
    assert len(h) == 2
    with pytest.raises(TypeError, match="header value"):
        h.setdefault("b", 123)
    assert "b" not in h
    assert h.setdefault("b", "x") == b"x"
    assert h.items()[-1] == ("b", b"x")


def test_iteration_is_a_snapshot(abcd):
    seen = []
    for name in abcd:
        seen.append(name)
        abcd.add(name + "-new", "v")
    assert seen == ["a", "b", "c", "d"]


@pytest.mark.parametrize("call,message", [
    (lambda h: h.get(), r"HeaderMap.get\(\) missing 1 required positional argument: 'name'"),
    (lambda h: h.get(1, 2, 3), r"HeaderMap.get\(\) takes from 1 to 2 positional arguments but 3 were given"),
    (lambda h: h.add("a"), r"HeaderMap.add\(\) missing 1 required positional argument: 'value'"),
    (lambda h: h.add(), r"HeaderMap.add\(\) missing 2 required positional arguments: 'name' and 'value'"),
    (lambda h: h.add("a", "b", "c"), r"HeaderMap.add\(\) takes 2 positional arguments but 3 were given"),
    (lambda h: h.keys(1), r"HeaderMap.keys\(\) takes 0 positional arguments but 1 was given"),
    (lambda h: h.items(x=1), r"HeaderMap.items\(\) got an unexpected keyword argument 'x'"),
    (lambda h: h.get_all("a", name="a"), r"HeaderMap.get_all\(\) got multiple values for argument 'name'"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError, match="^" + message + "$"):
        call(HeaderMap())


def test_keyword_arguments():
    h = HeaderMap()
    h.add(value="1", name="a")
    h.setdefault(name="b", value="2")
    assert h.get_all(name="a") == [b"1"]
    assert h.items() == [("a", b"1"), ("b", b"2")]


LONG = "L" * 40  # past the inline size of a stored value

# Changes of a map whose pairs were already read, each with whether it
# changes the map.
CHANGES = [
    ("add to a present name", lambda h: h.add("a", "new"), True),
    ("add a new name", lambda h: h.add("z", LONG), True),
    ("set over two values", lambda h: h.__setitem__("a", "set"), True),
    ("set a new name", lambda h: h.__setitem__("z", "set"), True),
    ("delete the first name", lambda h: h.__delitem__("a"), True),
    ("delete the last name", lambda h: h.__delitem__("c"), True),
    ("setdefault of a new name", lambda h: h.setdefault("z", "d"), True),
    ("setdefault of a present name", lambda h: h.setdefault("a", "d"), False),
    ("failed add", lambda h: pytest.raises(ValueError, h.add, "a", "\x00"), False),
    ("failed delete", lambda h: pytest.raises(KeyError, h.__delitem__, "absent"), False),
]


def pairs_by_name(h):
    """The map's pairs, read without items()."""
    return [(n, v) for n in h.keys() for v in h.get_all(n)]


@pytest.mark.parametrize("change,changes", [c[1:] for c in CHANGES], ids=[c[0] for c in CHANGES])
def test_items_and_values_follow_every_change(change, changes):
    # items() and values() may reuse what an earlier call made: never once
    # the map has changed.
    h = HeaderMap([("a", "1"), ("b", LONG), ("a", "2"), ("c", "3")])
    first = h.items()
    assert first == pairs_by_name(h) and h.values() == [v for _, v in first]
    change(h)
    now = pairs_by_name(h)
    assert (now != first) == changes
    for _ in range(2):
        assert h.items() == now
        assert h.values() == [v for _, v in now]
        assert repr(h) == "HeaderMap(%r)" % (now,)
    # A list handed out earlier is the caller's: the change did not touch it.
    assert first == [("a", b"1"), ("a", b"2"), ("b", LONG.encode()), ("c", b"3")]


def test_items_is_a_new_list_each_time():
    h = HeaderMap([("a", "1"), ("b", "2")])
    first = h.items()
    first.append(("x", b"y"))
    first[0] = ("a", b"changed")
    assert h.items() == [("a", b"1"), ("b", b"2")]
    assert h.items() is not h.items()
    assert h.values() is not h.values()


def test_items_of_a_copy_and_of_a_parsed_head_follow_their_own_changes():
    head = H1Codec().receive_request_head(
        b"GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + LONG.encode() + b"\r\nX-Long: 2\r\n\r\n")
    parsed = head.headers
    assert parsed.items() == [("host", b"a"), ("x-long", LONG.encode()), ("x-long", b"2")]
    copy = HeaderMap(parsed)
    del parsed["x-long"]
    parsed.add("host", "b")
    assert parsed.items() == [("host", b"a"), ("host", b"b")]
    assert copy.items() == [("host", b"a"), ("x-long", LONG.encode()), ("x-long", b"2")]
    assert head.headers.items() == parsed.items()


# --- equality and repr -------------------------------------------------------------------

def test_equality():
    a = HeaderMap([("x", "1"), ("y", "2"), ("x", "3")])
    assert a == HeaderMap(a)
    assert a == HeaderMap([("y", "2"), ("x", "1"), ("x", "3")])
    assert a != HeaderMap([("x", "3"), ("y", "2"), ("x", "1")])
    assert a != HeaderMap([("x", "1"), ("y", "2")])
    assert a != HeaderMap([("x", "1"), ("y", "2"), ("x", "3"), ("z", "4")])
    assert a == a
    assert (a == {}) is False
    assert (a != {}) is True
    assert HeaderMap() == HeaderMap()
    with pytest.raises(TypeError):
        a < a
    with pytest.raises(TypeError):
        hash(a)


@pytest.mark.parametrize("names", [5, 40])  # 40: past the linear search, through the index
def test_equality_of_reordered_maps(names):
    pairs = [("n%d" % i, "v%d" % i) for i in range(names)] + [("n0", LONG), ("n1", "w")]
    a = HeaderMap(pairs)
    b = HeaderMap(pairs[::-1][2:] + [("n0", LONG), ("n1", "w")])
    assert b.keys() != a.keys()
    assert a == b and b == a
    b.add("n2", "x")
    assert a != b and b != a
    del b["n2"]
    b.add("n2", "v2")
    assert a == b
    b["n0"] = LONG
    b.add("n0", "v0")
    assert a != b


def test_repr():
    assert repr(HeaderMap()) == "HeaderMap([])"
    assert repr(HeaderMap([("Content-Type", "text/plain")])) == \
        "HeaderMap([('content-type', b'text/plain')])"


def test_docs():
    assert HeaderMap.__text_signature__ == "(init=None)"
    assert HeaderMap.get.__text_signature__ == "($self, name, default=None)"
    assert HeaderMap.get.__doc__ == "First value for `name`, or `default`."
    assert HeaderMap.add.__doc__ == "Append a value for `name`, keeping any existing ones (multi-valued)."
    assert HeaderMap.setdefault.__text_signature__ == "($self, name, value)"
    assert "case-insensitive" in HeaderMap.__doc__


# --- limits and hostile input ------------------------------------------------------------

@pytest.fixture(scope="module")
def full_map():
    return HeaderMap([("n%d" % i, "v") for i in range(MAX_NAMES)])


def test_full_map(full_map):
    h = HeaderMap(full_map)
    assert len(h.keys()) == MAX_NAMES
    for change in (lambda: h.add("n0", "v"), lambda: h.add("new", "v"),
                   lambda: h.__setitem__("n1", "w"), lambda: h.setdefault("new", "v")):
        with pytest.raises(ValueError, match=FULL):
            change()
    assert h == full_map  # unchanged by the failures
    assert h.setdefault("n5", "x") == b"v"
    del h["n7"]
    h.add("new", "v")
    assert h.keys()[7] == "n%d" % (MAX_NAMES - 1)
    assert h.keys()[-1] == "new"


def test_constructor_stops_at_the_limit():
    with pytest.raises(ValueError, match=FULL):
        HeaderMap([("n%d" % i, "v") for i in range(MAX_NAMES + 1)])


def test_many_names_keep_order_through_removals():
    h = HeaderMap([("n%d" % i, str(i)) for i in range(2000)])
    expected = ["n%d" % i for i in range(2000)]
    for victim in range(0, 2000, 7):
        name = "n%d" % victim
        del h[name]
        i = expected.index(name)
        last = expected.pop()
        if last != name:
            expected[i] = last
    assert h.keys() == expected
    for name in expected:
        assert h[name] == name[1:].encode()


def test_concurrent_writers_and_readers():
    h = HeaderMap()
    errors = []

    def writer(k):
        try:
            for i in range(2000):
                h.add("t%d-%d" % (k, i % 40), "v")
                if i % 3 == 0:
                    h["t%d-%d" % (k, (i + 1) % 40)] = "w"
                if i % 5 == 0:
                    try:
                        del h["t%d-%d" % (k, (i + 2) % 40)]
                    except KeyError:
                        pass
                h.items()
                HeaderMap(h) == h
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=writer, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(h) == len(h.values()) == len(h.items())
