"""HeaderMap against multidict.CIMultiDict and a plain dict of lists.

Run: PYTHONPATH=python /usr/bin/python3 bench/bench_header_map.py
Ratios above 1 mean wendrel is faster. Times are the best of interleaved
rounds; instruction counts (under callgrind) are the steady figure on a
shared machine.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

from multidict import CIMultiDict  # noqa: E402

from common import best_times, report, report_aims, report_instructions  # noqa: E402
from wendrel._wendrel import HeaderMap  # noqa: E402

HEADERS = {
    "Host": "example.com",
    "User-Agent": "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko/20100101 Firefox/120.0",
    "Accept": "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Accept-Language": "en-US,en;q=0.5",
    "Accept-Encoding": "gzip, deflate, br",
    "Connection": "keep-alive",
    "Cookie": "session=abcdef0123456789; theme=dark",
    "Upgrade-Insecure-Requests": "1",
    "Sec-Fetch-Dest": "document",
    "Sec-Fetch-Mode": "navigate",
    "Sec-Fetch-Site": "none",
    "Cache-Control": "max-age=0",
}
PAIRS = list(HEADERS.items())
# The same headers in str objects of their own: a map built from them shares
# no value object with one built from HEADERS.
HEADERS_APART = {k: v.encode().decode() for k, v in HEADERS.items()}


def dict_of_lists(pairs):
    d = {}
    for k, v in pairs:
        d.setdefault(k.lower(), []).append(v)
    return d


H = HeaderMap(HEADERS)
M = CIMultiDict(HEADERS)
D = dict_of_lists(PAIRS)
# Copies: a CIMultiDict copy holds the very value objects of its source.
H_COPY, M_COPY, D_COPY = HeaderMap(H), CIMultiDict(M), dict(D)
# Equal maps built apart, sharing no value object.
H_APART = HeaderMap(HEADERS_APART)
M_APART = CIMultiDict(HEADERS_APART)
D_APART = dict_of_lists(HEADERS_APART.items())

# items() keeps the objects it made while the map does not change; a map
# changed before each call shows what a first call costs (each side's row
# includes its change).
H_CHANGED, M_CHANGED = HeaderMap(H), CIMultiDict(M)
D_CHANGED = dict(D)


def items_after_a_change_wendrel():
    H_CHANGED["Cache-Control"] = "max-age=0"
    return H_CHANGED.items()


def items_after_a_change_cimultidict():
    M_CHANGED["Cache-Control"] = "max-age=0"
    return list(M_CHANGED.items())


def items_after_a_change_dict():
    D_CHANGED["cache-control"] = ["max-age=0"]
    return [(k, v) for k, vs in D_CHANGED.items() for v in vs]


# case: {implementation: function}. The instruction counts name each
# function through this global.
CASES = {
    "construct from dict": {
        "wendrel": lambda: HeaderMap(HEADERS),
        "CIMultiDict": lambda: CIMultiDict(HEADERS),
        "dict of lists": lambda: dict_of_lists(HEADERS.items()),
    },
    "construct from pairs": {
        "wendrel": lambda: HeaderMap(PAIRS),
        "CIMultiDict": lambda: CIMultiDict(PAIRS),
        "dict of lists": lambda: dict_of_lists(PAIRS),
    },
    "get": {
        "wendrel": lambda: H.get("Accept-Encoding"),
        "CIMultiDict": lambda: M.get("Accept-Encoding"),
        "dict of lists": lambda: D.get("accept-encoding"),
    },
    "get (absent)": {
        "wendrel": lambda: H.get("X-Missing"),
        "CIMultiDict": lambda: M.get("X-Missing"),
        "dict of lists": lambda: D.get("x-missing"),
    },
    "get_all": {
        "wendrel": lambda: H.get_all("Cookie"),
        "CIMultiDict": lambda: M.getall("Cookie", []),
        "dict of lists": lambda: D.get("cookie", []),
    },
    "items()": {
        "wendrel": lambda: H.items(),
        "CIMultiDict": lambda: list(M.items()),
        "dict of lists": lambda: [(k, v) for k, vs in D.items() for v in vs],
    },
    "items() after a change": {
        "wendrel": items_after_a_change_wendrel,
        "CIMultiDict": items_after_a_change_cimultidict,
        "dict of lists": items_after_a_change_dict,
    },
    "== (copy)": {
        "wendrel": lambda: H == H_COPY,
        "CIMultiDict": lambda: M == M_COPY,
        "dict of lists": lambda: D == D_COPY,
    },
    "== (built apart)": {
        "wendrel": lambda: H == H_APART,
        "CIMultiDict": lambda: M == M_APART,
        "dict of lists": lambda: D == D_APART,
    },
}

# What the map is built to reach: (case, baseline, ratio).
AIMS = [
    ("items()", "CIMultiDict", 1.0),
    ("== (copy)", "CIMultiDict", 1.0),
    ("== (built apart)", "CIMultiDict", 1.0),
]


def main():
    assert H == H_COPY == H_APART and M == M_COPY == M_APART
    assert [v for _, v in H.items()] == [v.encode() for v in HEADERS.values()]
    assert all(a is b for a, b in zip(M.values(), M_COPY.values()))
    assert not any(a is b for a, b in zip(M.values(), M_APART.values()) if len(a) > 1)
    times = report("HeaderMap, 12 browser request headers (time per call)",
                   [(case, best_times(fns)) for case, fns in CASES.items()],
                   ["CIMultiDict", "dict of lists"])
    counts = report_instructions(
        "HeaderMap, 12 browser request headers (instructions per call)", __file__,
        [(case, {impl: f"CASES[{case!r}][{impl!r}]" for impl in ("wendrel", "CIMultiDict")})
         for case in CASES],
        ["CIMultiDict"])
    report_aims(AIMS, times, counts)


if __name__ == "__main__":
    main()
