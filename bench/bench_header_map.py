"""HeaderMap against multidict.CIMultiDict and a plain dict of lists.

Run: PYTHONPATH=python /usr/bin/python3 bench/bench_header_map.py
Ratios above 1 mean wendrel is faster.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

from multidict import CIMultiDict  # noqa: E402

from common import best_time, report  # noqa: E402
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


def dict_of_lists(pairs):
    d = {}
    for k, v in pairs:
        d.setdefault(k.lower(), []).append(v)
    return d


def main():
    h = HeaderMap(HEADERS)
    m = CIMultiDict(HEADERS)
    d = dict_of_lists(PAIRS)
    h2, m2, d2 = HeaderMap(h), CIMultiDict(m), dict(d)
    cases = [
        ("construct from dict", lambda: HeaderMap(HEADERS), lambda: CIMultiDict(HEADERS),
         lambda: dict_of_lists(HEADERS.items())),
        ("construct from pairs", lambda: HeaderMap(PAIRS), lambda: CIMultiDict(PAIRS),
         lambda: dict_of_lists(PAIRS)),
        ("get", lambda: h.get("Accept-Encoding"), lambda: m.get("Accept-Encoding"),
         lambda: d.get("accept-encoding")),
        ("get (absent)", lambda: h.get("X-Missing"), lambda: m.get("X-Missing"),
         lambda: d.get("x-missing")),
        ("get_all", lambda: h.get_all("Cookie"), lambda: m.getall("Cookie", []),
         lambda: d.get("cookie", [])),
        ("items()", lambda: h.items(), lambda: list(m.items()),
         lambda: [(k, v) for k, vs in d.items() for v in vs]),
        ("==", lambda: h == h2, lambda: m == m2, lambda: d == d2),
    ]
    rows = []
    for name, ours, theirs, floor in cases:
        rows.append((name, {"wendrel": best_time(ours), "CIMultiDict": best_time(theirs),
                            "dict of lists": best_time(floor)}))
    report("HeaderMap, 12 browser request headers (time per call)", rows,
           ["CIMultiDict", "dict of lists"])


if __name__ == "__main__":
    main()
