"""Module start-up, registration order, exceptions and H2Reason."""
import importlib.util
import subprocess
import sys
import sysconfig

import pytest

from wendrel import _wendrel

# The full registration order; classes not built yet are left out and the
# others keep their relative order.
ORDER = [
    "__version__", "WendrelError", "ConnectionClosedError", "HeaderMap", "H2Codec",
    "H2FrameHeaders", "H2FrameData", "H2FrameSettings", "H2FrameWindowUpdate", "H2FramePing",
    "H2FrameGoAway", "H2FrameRstStream", "H2FramePriority", "H2FrameStreamError",
    "H2StreamState", "H2FlowControl", "H2Error", "H2ProtocolError", "H2StreamError",
    "H2UserError", "H2FlowControlError", "H2Reason", "H1Codec", "H1ResponseHead",
    "H1RequestHead", "H1BodyDecoder", "ProxyMatcher", "ProxyIntercept",
]


def test_all_lists_registered_names_in_order():
    assert _wendrel.__all__ == [n for n in ORDER if hasattr(_wendrel, n)]
    for name in ["__version__", "WendrelError", "ConnectionClosedError", "HeaderMap", "H2Error",
                 "H2ProtocolError", "H2StreamError", "H2UserError", "H2FlowControlError",
                 "H2Reason"]:
        assert name in _wendrel.__all__


def test_version_and_no_functions():
    assert _wendrel.__version__ == "0.1.0a2"
    assert not [n for n in dir(_wendrel) if callable(getattr(_wendrel, n))
                and type(getattr(_wendrel, n)).__name__
                in ("builtin_function_or_method", "function")]
    assert _wendrel.__doc__ == ""


def test_class_names():
    assert _wendrel.HeaderMap.__module__ == "wendrel._wendrel"
    assert _wendrel.HeaderMap.__qualname__ == "HeaderMap"
    assert _wendrel.HeaderMap.__name__ == "HeaderMap"
    assert _wendrel.WendrelError.__module__ == "_wendrel"
    assert _wendrel.H2FlowControlError.__name__ == "H2FlowControlError"


CLASSES = [n for n in _wendrel.__all__ if isinstance(getattr(_wendrel, n), type)
           and getattr(_wendrel, n).__module__ == "wendrel._wendrel" and n != "H2Reason"]
WITHOUT_CONSTRUCTOR = {"H1ResponseHead", "H1RequestHead", "ProxyMatcher", "ProxyIntercept",
                       "H2FrameHeaders", "H2FrameData", "H2FrameSettings", "H2FrameWindowUpdate",
                       "H2FramePing", "H2FrameGoAway", "H2FrameRstStream", "H2FramePriority",
                       "H2FrameStreamError"}


@pytest.mark.parametrize("name", CLASSES)
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("X", (getattr(_wendrel, name),), {})


@pytest.mark.parametrize("name", sorted(WITHOUT_CONSTRUCTOR & set(CLASSES)))
def test_classes_without_constructor_cannot_be_called(name):
    with pytest.raises(TypeError):
        getattr(_wendrel, name)()


def test_classes_with_constructor():
    assert isinstance(_wendrel.HeaderMap(), _wendrel.HeaderMap)
    assert isinstance(_wendrel.H1Codec(), _wendrel.H1Codec)
    assert set(CLASSES) >= {"HeaderMap", "H1Codec", "H1BodyDecoder"} | WITHOUT_CONSTRUCTOR


HIERARCHY = [
    ("WendrelError", Exception),
    ("ConnectionClosedError", _wendrel.WendrelError),
    ("H2Error", _wendrel.WendrelError),
    ("H2ProtocolError", _wendrel.H2Error),
    ("H2StreamError", _wendrel.H2Error),
    ("H2UserError", _wendrel.H2Error),
    ("H2FlowControlError", _wendrel.H2Error),
]


@pytest.mark.parametrize("name,base", HIERARCHY)
def test_exception_hierarchy(name, base):
    cls = getattr(_wendrel, name)
    assert cls.__bases__ == (base,)
    assert cls.__module__ == "_wendrel"
    assert cls.__doc__
    # Exceptions can be made and subclassed from Python like any other.
    sub = type("Sub", (cls,), {})
    assert isinstance(sub("x"), cls)


def test_exception_docs():
    assert (_wendrel.WendrelError.__doc__
            == "Base class for every wendrel error (HTTP/1 and HTTP/2).")
    assert (_wendrel.H2FlowControlError.__doc__
            == "Flow-control window over/underflow. args = (reason: int,).")
    assert _wendrel.H2UserError.__doc__.endswith("args = (kind: str, message: str).")
    assert not issubclass(_wendrel.ConnectionClosedError, _wendrel.H2Error)


def test_h2_reason():
    r = _wendrel.H2Reason
    assert r(9) is r.COMPRESSION_ERROR
    assert r.CANCEL == 8
    assert r.__module__ == "wendrel._wendrel"
    assert [m.name for m in r] == [
        "NO_ERROR", "PROTOCOL_ERROR", "INTERNAL_ERROR", "FLOW_CONTROL_ERROR", "SETTINGS_TIMEOUT",
        "STREAM_CLOSED", "FRAME_SIZE_ERROR", "REFUSED_STREAM", "CANCEL", "COMPRESSION_ERROR",
        "CONNECT_ERROR", "ENHANCE_YOUR_CALM", "INADEQUATE_SECURITY", "HTTP_1_1_REQUIRED"]
    assert [m.value for m in r] == list(range(14))


@pytest.mark.leak_refs_only
def test_second_execution_shares_classes_but_not_h2reason():
    spec = importlib.util.find_spec("wendrel._wendrel")
    other = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(other)
    assert other is not _wendrel
    assert other.HeaderMap is _wendrel.HeaderMap
    assert other.WendrelError is _wendrel.WendrelError
    assert other.H2Reason is not _wendrel.H2Reason
    assert other.H2Reason.CANCEL == _wendrel.H2Reason.CANCEL
    assert other.__all__ == _wendrel.__all__


@pytest.mark.leak_refs_only
def test_import_in_fresh_interpreter():
    # A clean process: the first import creates every class.
    code = ("import sys; from wendrel._wendrel import HeaderMap; "
            "assert HeaderMap([('a', '1')])['a'] == b'1'; "
            "print(getattr(sys, '_is_gil_enabled', lambda: True)())")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True, env=None)
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        # Importing must not make a free-threaded interpreter turn the GIL on.
        assert out.stdout.strip() == "False"
