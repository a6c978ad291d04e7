"""One ProxyMatcher and its intercepts read from many threads at once."""
from stress import THREADS, hammer
from wendrel._wendrel import ProxyMatcher

URLS = [
    "http://a.example/", "https://b.example:8443/x", "http://h.direct.example/",
    "http://direct.example/", "http://10.1.2.3/", "http://11.0.0.1/", "https://[::1]/",
    "http://localhost/", "ftp://c.example/", "http://user@d.example/p?q",
]


def view(ic):
    return None if ic is None else (ic.uri, ic.basic_auth(), ic.raw_auth(), repr(ic))


def test_matcher_and_intercepts_read_everywhere():
    m = ProxyMatcher.from_parts(http="http://u:p@proxy:1", https="http://other:2",
                                no=".direct.example,10.0.0.0/8,::1")
    expected = [view(m.intercept(u)) for u in URLS]
    assert any(e is None for e in expected) and any(e is not None for e in expected)
    # One intercept of each outcome, shared by every thread.
    shared = [m.intercept(u) for u in URLS]

    def work(k):
        for step in range(40):
            i = (k + step) % len(URLS)
            assert view(m.intercept(URLS[i])) == expected[i]
            assert view(shared[i]) == expected[i]
        return k

    assert hammer(work) == list(range(THREADS))
