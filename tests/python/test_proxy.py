"""ProxyMatcher and ProxyIntercept: proxy URLs, credentials, no-proxy lists, environment."""
import base64
import os
import threading
import urllib.parse

import pytest

from wendrel import _wendrel
from wendrel._wendrel import ProxyIntercept, ProxyMatcher

ENV_NAMES = ["REQUEST_METHOD", "ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy",
             "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"]


def basic(plain: str) -> str:
    return "Basic " + base64.b64encode(plain.encode()).decode()


def decoded(part: str) -> str:
    """The percent-decoding with lossy UTF-8 that credentials get, from the standard library."""
    return urllib.parse.unquote_to_bytes(part).decode("utf-8", "replace")


def proxy_for(setting, url="http://dest.example/"):
    return ProxyMatcher.from_parts(http=setting, https=setting).intercept(url)


@pytest.fixture
def clean_env(monkeypatch):
    for name in ENV_NAMES:
        monkeypatch.delenv(name, raising=False)
    return monkeypatch


# --- the classes ---------------------------------------------------------------------


@pytest.mark.parametrize("cls", [ProxyMatcher, ProxyIntercept])
def test_classes_cannot_be_instantiated_or_subclassed(cls):
    assert cls.__module__ == "wendrel._wendrel"
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_registered_last():
    assert _wendrel.__all__[-2:] == ["ProxyMatcher", "ProxyIntercept"]


def test_signatures():
    assert ProxyMatcher.from_env.__text_signature__ == "()"
    assert ProxyMatcher.from_parts.__text_signature__ == "(*, all=None, http=None, https=None, no=None)"
    assert ProxyMatcher.intercept.__text_signature__ == "($self, url)"
    assert ProxyIntercept.basic_auth.__text_signature__ == "($self)"
    assert ProxyIntercept.raw_auth.__text_signature__ == "($self)"


# --- proxy URLs ----------------------------------------------------------------------


@pytest.mark.parametrize("setting, uri", [
    ("proxy.example:3128", "http://proxy.example:3128/"),
    ("HTTPS://Proxy.Example:8443/some/path?x=1", "https://Proxy.Example:8443/"),
    ("http://proxy.example", "http://proxy.example/"),
    ("https://[::1]:8443", "https://[::1]:8443/"),
    ("socks5h://proxy.example:1080/ignored", "socks5h://proxy.example:1080/"),
    ("socks4://10.0.0.1:1080", "socks4://10.0.0.1:1080/"),
    ("socks4a://p:1", "socks4a://p:1/"),
    ("socks5://p:1", "socks5://p:1/"),
])
def test_proxy_uri(setting, uri):
    ic = proxy_for(setting)
    assert isinstance(ic, ProxyIntercept)
    assert ic.uri == uri
    assert repr(ic) == f"ProxyIntercept(uri={uri})"
    assert ic.basic_auth() is None
    assert ic.raw_auth() is None


@pytest.mark.parametrize("setting", [
    "", "SOCKS5://proxy.example:1080", "Socks4://p:1", "ftp://proxy.example", "http://",
    "proxy.example:3128/path", "http://user:pass@", "user@", "/path", "*", "http://p:65536",
    "http://pro xy", "://p", "not a url", "http://p:1 ",
    # An "@" after the authority: user information cut short by an unencoded
    # "/", "?" or "#", which would put the user name or password in the host.
    "http://u:1234/56@proxy:1", "http://alice/x@proxy:1", "http://u:12?x@p", "http://u:12#x@p",
    "http://p:1/a@b",
])
def test_unusable_proxy_settings_are_unset(setting):
    assert proxy_for(setting) is None


@pytest.mark.parametrize("userinfo", [
    "user", "user:", "user:pass", ":", ":pass", "", "a%3Ab:c%40d", "u:x:y", "u:p@ss",
    "u%40:p%3A", "u:100%", "%zz:%4", "%ff%C3%A9:%e2%82", "%C3%A9l%C3%A8ve:m%C3%B6t", "us%00er:p",
])
def test_basic_credentials(userinfo):
    user, sep, password = userinfo.partition(":")
    ic = proxy_for(f"http://{userinfo}@proxy.example:3128")
    assert ic.basic_auth() == basic(decoded(user) + ":" + decoded(password))
    assert ic.raw_auth() is None
    assert ic.uri == "http://proxy.example:3128/"


@pytest.mark.parametrize("scheme", ["socks4", "socks4a", "socks5", "socks5h"])
@pytest.mark.parametrize("userinfo, raw", [
    ("user:pass", ("user", "pass")),
    ("user", ("user", "")),
    ("us%40er:pa%3Ass:more@x", ("us@er", "pa:ss:more@x")),
    ("%ff:%C3%A9", ("\ufffd", "\u00e9")),
])
def test_raw_credentials_for_socks(scheme, userinfo, raw):
    ic = proxy_for(f"{scheme}://{userinfo}@proxy.example:1080")
    assert ic.raw_auth() == raw
    assert ic.basic_auth() is None
    assert ic.uri == f"{scheme}://proxy.example:1080/"


SECRETS = ["s3cr3t", "p@ss:w%40rd", "pa%3Ass", "%ff%fe", "c%40t@d:o:g"]


@pytest.mark.parametrize("secret", SECRETS)
@pytest.mark.parametrize("template, uri", [
    ("http://user:{}@proxy.example:3128", "http://proxy.example:3128/"),
    ("{}@proxy.example:3128", "http://proxy.example:3128/"),
    ("socks5h://u:{}@proxy:1", "socks5h://proxy:1/"),
    ("https://{}:x@proxy:1/path?q", "https://proxy:1/"),
])
def test_credentials_never_shown(secret, template, uri):
    ic = proxy_for(template.format(secret))
    # Exactly the host part: nothing of the user information can be left in it.
    assert ic.uri == uri
    assert repr(ic) == str(ic) == f"ProxyIntercept(uri={uri})"
    assert secret not in repr(ic) and decoded(secret) not in repr(ic)
    assert (ic.basic_auth() or ic.raw_auth()) is not None


# --- choosing a proxy ----------------------------------------------------------------


def test_all_serves_both_schemes_and_backs_up_unusable_settings():
    m = ProxyMatcher.from_parts(all="proxy.example:3128", https="ftp://x")
    assert m.intercept("http://a.example/").uri == "http://proxy.example:3128/"
    assert m.intercept("https://a.example/").uri == "http://proxy.example:3128/"
    m = ProxyMatcher.from_parts(all="all:1", http="http://h:2", https=None)
    assert m.intercept("http://a/").uri == "http://h:2/"
    assert m.intercept("https://a/").uri == "http://all:1/"
    m = ProxyMatcher.from_parts(http="h:1")
    assert m.intercept("https://a/") is None


@pytest.mark.parametrize("url, uri", [
    ("http://example.com/", "http://h:1/"),
    ("HTTP://Example.com/", "http://h:1/"),
    ("https://example.com:8443/x?y", "https://s:2/"),
    ("http://user:pw@example.com/", "http://h:1/"),
    ("ftp://example.com/", None),
    ("example.com:80", None),
    ("/path", None),
    ("", None),
    ("http://", None),
    ("not a url", None),
    ("*", None),
])
def test_intercept_by_scheme(url, uri):
    m = ProxyMatcher.from_parts(http="http://h:1", https="https://s:2")
    ic = m.intercept(url)
    assert (ic.uri if ic else None) == uri


def test_no_settings_no_proxy():
    m = ProxyMatcher.from_parts()
    assert m.intercept("http://example.com/") is None
    assert m.intercept("https://example.com/") is None


def test_each_intercept_is_new():
    m = ProxyMatcher.from_parts(all="http://u:p@proxy:1")
    a, b = m.intercept("http://x/"), m.intercept("http://x/")
    assert a is not b
    assert a.uri == b.uri and a.basic_auth() == b.basic_auth() == basic("u:p")


@pytest.mark.parametrize("no, url, bypassed", [
    (" .example.com , 10.0.0.0/8,, ::1 ", "http://example.com/", True),
    (".example.com", "http://a.example.com/", True),
    (".example.com", "http://badexample.com/", False),
    ("example.com", "http://a.b.example.com/", True),
    ("example.com", "http://badexample.com/", False),
    ("example.com", "http://example.com.evil/", False),
    ("EXAMPLE.COM", "http://example.com/", True),
    ("example.com", "http://EXAMPLE.com/", True),
    ("*", "http://anything.example/", True),
    ("*", "http://10.1.2.3/", False),
    ("*", "http://[::1]/", False),
    ("10.0.0.0/8", "http://10.255.0.1:8080/", True),
    ("10.0.0.1/8", "http://10.255.0.1:8080/", True),
    ("010.0.0.0/8", "http://10.1.1.1/", True),
    ("10.0.0.0/8", "http://11.0.0.1/", False),
    ("10.0.0.0/33", "http://10.0.0.1/", False),
    ("10.0.0.0/33", "http://10.0.0.0/33/", False),
    ("10.0.0.1", "http://10.0.0.1/", True),
    ("010.0.0.1", "http://10.0.0.1/", False),
    ("1.2.3.4", "http://[::ffff:1.2.3.4]/", False),
    ("::ffff:0:0/96", "http://1.2.3.4/", False),
    ("::1", "http://[::1]:8080/", True),
    ("[::1]", "http://[::1]:8080/", False),
    ("::1/129", "http://[::1]/", False),
    ("2001:db8::/32", "https://[2001:DB8:0:0::5]/", True),
    ("example.com:8080", "http://example.com:8080/", False),
    ("example.com", "http://example.com@other.example/", False),
    ("other.example", "http://example.com@other.example/", True),
    ("a.example,\tb.example\n", "http://b.example/", True),
    ("\u3000c.example\u00a0", "http://c.example/", True),
    ("", "http://example.com/", False),
    (",,,", "http://example.com/", False),
])
def test_no_proxy(no, url, bypassed):
    m = ProxyMatcher.from_parts(all="proxy:1", no=no)
    assert (m.intercept(url) is None) is bypassed


# --- argument errors -----------------------------------------------------------------


@pytest.mark.parametrize("kwargs, param", [
    ({"all": 1}, "all"), ({"http": b"p:1"}, "http"), ({"https": ["x"]}, "https"), ({"no": 0}, "no"),
])
def test_from_parts_wrong_type(kwargs, param):
    with pytest.raises(TypeError, match="is not an instance of 'str'") as e:
        ProxyMatcher.from_parts(**kwargs)
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_from_parts_argument_rules():
    with pytest.raises(TypeError, match=r"^ProxyMatcher.from_parts\(\) takes 0 positional arguments but 1 was given$"):
        ProxyMatcher.from_parts("p:1")
    with pytest.raises(TypeError, match="unexpected keyword argument 'ftp'"):
        ProxyMatcher.from_parts(ftp="p:1")
    with pytest.raises(UnicodeEncodeError):
        ProxyMatcher.from_parts(no="\ud800")
    with pytest.raises(UnicodeEncodeError) as e:
        ProxyMatcher.from_parts(all="http://user:s3cr3t\ud800@proxy:1")
    assert "s3cr3t" not in str(e.value)


def test_intercept_argument_rules():
    m = ProxyMatcher.from_parts(all="p:1")
    with pytest.raises(TypeError, match="'bytes' object is not an instance of 'str'") as e:
        m.intercept(b"http://x/")
    assert e.value.__notes__ == ["while processing 'url'"]
    with pytest.raises(TypeError, match="'None' is not an instance of 'str'"):
        m.intercept(None)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'url'"):
        m.intercept()
    assert m.intercept(url="http://x/").uri == "http://p:1/"


# --- the environment -----------------------------------------------------------------


def test_from_env_reads_upper_then_lower(clean_env):
    clean_env.setenv("http_proxy", "lower:1")
    clean_env.setenv("HTTPS_PROXY", "upper:2")
    clean_env.setenv("https_proxy", "lower:2")
    clean_env.setenv("no_proxy", ".internal")
    m = ProxyMatcher.from_env()
    assert m.intercept("http://x/").uri == "http://lower:1/"
    assert m.intercept("https://x/").uri == "http://upper:2/"
    assert m.intercept("https://a.internal/") is None


def test_from_env_empty_upper_hides_lower(clean_env):
    clean_env.setenv("HTTP_PROXY", "")
    clean_env.setenv("http_proxy", "lower:1")
    assert ProxyMatcher.from_env().intercept("http://x/") is None
    clean_env.setenv("ALL_PROXY", "all:3")
    assert ProxyMatcher.from_env().intercept("http://x/").uri == "http://all:3/"
    clean_env.setenv("NO_PROXY", "")
    clean_env.setenv("no_proxy", "x")
    assert ProxyMatcher.from_env().intercept("http://x/").uri == "http://all:3/"


def test_from_env_skips_values_that_are_not_utf8(clean_env):
    clean_env.setitem(os.environb, b"HTTP_PROXY", b"bad\xff:1")
    clean_env.setenv("http_proxy", "lower:1")
    clean_env.setitem(os.environb, b"ALL_PROXY", b"\xc3(:2")
    clean_env.setitem(os.environb, b"NO_PROXY", b"\xffx")
    clean_env.setenv("no_proxy", "skip.example")
    m = ProxyMatcher.from_env()
    assert m.intercept("http://x/").uri == "http://lower:1/"
    assert m.intercept("https://x/") is None
    assert m.intercept("http://skip.example/") is None
    clean_env.setitem(os.environb, b"all_proxy", b"\xe2\x82:3")
    assert ProxyMatcher.from_env().intercept("https://x/") is None


@pytest.mark.parametrize("request_method", [b"GET", b"", b"\xff"])
def test_from_env_cgi_guard(clean_env, request_method):
    clean_env.setitem(os.environb, b"REQUEST_METHOD", request_method)
    for name in ENV_NAMES[1:-2]:
        clean_env.setenv(name, "proxy.example:3128")
    m = ProxyMatcher.from_env()
    for url in ["http://x/", "https://x/", "http://10.0.0.1/"]:
        assert m.intercept(url) is None


def test_from_env_with_nothing_set(clean_env):
    assert ProxyMatcher.from_env().intercept("http://x/") is None


def test_from_env_never_raises_on_garbage(clean_env):
    for name, value in [(b"ALL_PROXY", b"::::"), (b"HTTP_PROXY", b"http://[::1"),
                        (b"HTTPS_PROXY", b"%%%@@@"), (b"NO_PROXY", b",\xff,[,/33,")]:
        clean_env.setitem(os.environb, name, value)
    m = ProxyMatcher.from_env()
    assert m.intercept("http://x/") is None


def test_matcher_does_not_follow_later_environment_changes(clean_env):
    clean_env.setenv("HTTP_PROXY", "first:1")
    m = ProxyMatcher.from_env()
    clean_env.setenv("HTTP_PROXY", "second:2")
    clean_env.setenv("NO_PROXY", "*")
    assert m.intercept("http://x/").uri == "http://first:1/"


# --- threads -------------------------------------------------------------------------


def test_intercept_from_many_threads():
    m = ProxyMatcher.from_parts(all="http://u:p@proxy:1", no=".direct.example,10.0.0.0/8")
    failures = []

    def worker():
        for i in range(500):
            ic = m.intercept(f"http://h{i}.example/")
            if ic is None or ic.basic_auth() != basic("u:p"):
                failures.append(i)
            if m.intercept(f"http://h{i}.direct.example/") is not None:
                failures.append(-i)

    threads = [threading.Thread(target=worker) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
