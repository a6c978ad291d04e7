"""One HeaderMap shared by many threads: changes, reads, copies, equality and repr at once."""
import ast
import threading

import pytest

from stress import hammer
from wendrel._wendrel import HeaderMap

STEPS = 200
NAMES_PER_THREAD = 4


def parse_repr(text):
    assert text.startswith("HeaderMap(") and text.endswith(")")
    return ast.literal_eval(text[len("HeaderMap("):-1])


def own(pairs, k):
    """The values of thread k's names in a snapshot, by name, in map order."""
    prefix = "t%d-" % k
    values = {}
    for name, value in pairs:
        if name.startswith(prefix):
            values.setdefault(name, []).append(value)
    return values


def test_shared_map_agrees_with_each_threads_model():
    # Each thread changes only names of its own, so a serial model of those
    # names predicts them exactly in every snapshot it takes: every read is
    # atomic under the map's lock, whatever the other threads do meanwhile.
    shared = HeaderMap([("common", "x")])

    def work(k):
        model = {}
        for i in range(STEPS):
            name = "t%d-%d" % (k, i % NAMES_PER_THREAD)
            value = b"%d" % i
            op = i % 6
            if op in (0, 1):
                shared.add(name, value)
                model.setdefault(name, []).append(value)
            elif op == 2:
                shared[name] = value
                model[name] = [value]
            elif op == 3:
                if name in model:
                    del shared[name]
                    del model[name]
                else:
                    with pytest.raises(KeyError):
                        del shared[name]
            elif op == 4:
                assert shared.setdefault(name, value) == model.setdefault(name, [value])[0]
            assert shared.get_all(name) == model.get(name, [])
            assert (name in shared) == (name in model)
            if i % 8:
                continue
            # Whole-map reads, each an atomic snapshot under the map's lock.
            assert own(shared.items(), k) == model
            copy = HeaderMap(shared)
            assert own(copy.items(), k) == model
            assert own(parse_repr(repr(shared)), k) == model
            assert {n for n in shared if n.startswith("t%d-" % k)} == set(model)
            assert isinstance(shared == copy, bool)
            assert copy == HeaderMap(copy.items())
        return model

    models = hammer(work)
    final = shared.items()
    for k, model in enumerate(models):
        assert own(final, k) == model
    assert ("common", b"x") in final
    assert len(shared) == 1 + sum(len(v) for m in models for v in m.values())


def test_reads_are_atomic_and_never_older_than_the_last_change():
    # One thread sets the names n0 .. n19, in order, to the number of each
    # round, while the others read the whole map. An atomic read sees names
    # n0 .. ni of one round and the rest of the round before; once the
    # writer is done, every read shows its last round: objects a reader made
    # for an older state are never kept for a newer one.
    names = ["n%d" % i for i in range(20)]
    shared = HeaderMap([(n, "0") for n in names])
    rounds = 300

    def value(r):
        return b"%d:" % r + b"x" * (r % 40)  # short and long values

    def work(k):
        if k == 0:
            for r in range(1, rounds):
                for i, n in enumerate(names):
                    shared[n] = value(r)
                    if i % 7 == 0:
                        shared.add(n, value(r))
            return
        for _ in range(200):
            values = [v for _, v in shared.items()] if k % 2 else shared.values()
            got = [int(v.split(b":")[0]) for v in values]
            assert got == sorted(got, reverse=True) and got[0] - got[-1] <= 1, got

    hammer(work)
    last = value(rounds - 1)
    for _ in range(2):
        assert shared.items() == [(n, last) for i, n in enumerate(names)
                                  for _ in range(2 if i % 7 == 0 else 1)]
        assert set(shared.values()) == {last}


def test_dict_mutated_by_another_thread_never_crashes():
    # Converting a dict runs no Python code, so only another thread can change
    # it mid-walk (on an interpreter without a GIL). Every outcome is a
    # complete map or the RuntimeError of a changed dict.
    d = {"k%d" % i: "v" for i in range(200)}
    readers = 3
    left = [readers]
    left_lock = threading.Lock()
    stop = threading.Event()

    def mutate():
        n = 0
        while not stop.is_set():
            d["x%d" % (n % 50)] = "v"
            d.pop("x%d" % ((n + 25) % 50), None)
            n += 1

    def read():
        maps = changed = 0
        try:
            for _ in range(100):
                try:
                    h = HeaderMap(d)
                except RuntimeError as e:
                    assert str(e) in ("dictionary changed size during iteration",
                                      "dictionary keys changed during iteration")
                    changed += 1
                else:
                    assert all(h.get_all("k%d" % i) == [b"v"] for i in range(200))
                    assert all(n.startswith(("k", "x")) for n in h)
                    maps += 1
        finally:
            with left_lock:
                left[0] -= 1
                if not left[0]:
                    stop.set()
        return maps + changed

    counts = hammer(lambda k: mutate() if k == 0 else read(), threads=1 + readers)
    assert counts[1:] == [100] * readers
