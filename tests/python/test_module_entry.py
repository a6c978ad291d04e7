"""Which entry point the interpreter loaded the module through, and what the
3.15 slot list hands it.

From CPython 3.15 the module exports `PyModExport__wendrel`, and the
interpreter then builds the module from that slot list instead of calling
`PyInit__wendrel`. A module built that way has no module definition, and its
token is the address of the slot list the export returned; both are visible
through the C API, which ctypes reaches from here.
"""
import ctypes
import sys
import sysconfig

import pytest

from wendrel import _wendrel

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))
needs_315 = pytest.mark.skipif(
    sys.version_info < (3, 15), reason="the slot-export entry point exists from CPython 3.15"
)

# Module slot ids and ABI flags of the 3.15 headers.
MOD_EXEC, MOD_GIL, MOD_NAME, MOD_DOC, MOD_ABI = 85, 87, 100, 101, 109
ABI_GIL, ABI_FREETHREADED = 0x0002, 0x0004
MOD_GIL_NOT_USED = 1


class PySlot(ctypes.Structure):
    _fields_ = [
        ("sl_id", ctypes.c_uint16),
        ("sl_flags", ctypes.c_uint16),
        ("sl_reserved", ctypes.c_uint32),
        ("sl_ptr", ctypes.c_void_p),
    ]


class PyABIInfo(ctypes.Structure):
    _fields_ = [
        ("abiinfo_major_version", ctypes.c_uint8),
        ("abiinfo_minor_version", ctypes.c_uint8),
        ("flags", ctypes.c_uint16),
        ("build_version", ctypes.c_uint32),
        ("abi_version", ctypes.c_uint32),
    ]


def module_def(module):
    get_def = ctypes.pythonapi.PyModule_GetDef
    get_def.restype = ctypes.c_void_p
    get_def.argtypes = [ctypes.py_object]
    return get_def(module)


def export_slots():
    """The slot list as `PyModExport__wendrel` returns it, up to its end entry."""
    export = ctypes.CDLL(_wendrel.__file__).PyModExport__wendrel
    export.restype = ctypes.POINTER(PySlot)
    array = export()
    slots = []
    while array[len(slots)].sl_id != 0:
        slots.append(array[len(slots)])
    return ctypes.addressof(array.contents), slots


def abi_check(record):
    check = ctypes.pythonapi.PyABIInfo_Check
    check.argtypes = [ctypes.POINTER(PyABIInfo), ctypes.c_char_p]
    check.restype = ctypes.c_int
    return check(ctypes.byref(record), b"_wendrel")


@pytest.mark.leak_refs_only
@pytest.mark.skipif(sys.version_info >= (3, 15), reason="3.15 loads the slot-export entry point")
def test_older_interpreters_load_the_module_definition():
    assert module_def(_wendrel) is not None
    assert not hasattr(ctypes.CDLL(_wendrel.__file__), "PyModExport__wendrel")


@needs_315
def test_module_is_built_from_the_exported_slot_list():
    address, _ = export_slots()
    token = ctypes.c_void_p()
    get_token = ctypes.pythonapi.PyModule_GetToken
    get_token.argtypes = [ctypes.py_object, ctypes.POINTER(ctypes.c_void_p)]
    assert get_token(_wendrel, ctypes.byref(token)) == 0
    assert token.value == address
    assert module_def(_wendrel) is None
    assert _wendrel.__doc__ == ""
    assert _wendrel.HeaderMap.__module__ == "wendrel._wendrel"


@needs_315
def test_exported_slot_list():
    _, slots = export_slots()
    assert [s.sl_id for s in slots] == [MOD_EXEC, MOD_ABI, MOD_GIL, MOD_NAME, MOD_DOC]
    assert all(s.sl_reserved == 0 for s in slots)
    by_id = {s.sl_id: s.sl_ptr for s in slots}
    assert by_id[MOD_GIL] == MOD_GIL_NOT_USED
    assert ctypes.string_at(by_id[MOD_NAME]) == b"_wendrel"
    assert ctypes.string_at(by_id[MOD_DOC]) == b""


@needs_315
def test_abi_record_describes_this_interpreter():
    _, slots = export_slots()
    (abi_address,) = [s.sl_ptr for s in slots if s.sl_id == MOD_ABI]
    record = PyABIInfo.from_address(abi_address)
    assert (record.abiinfo_major_version, record.abiinfo_minor_version) == (1, 0)
    assert record.flags == (ABI_FREETHREADED if FREE_THREADED else ABI_GIL)
    assert record.abi_version >> 16 == sys.hexversion >> 16
    assert abi_check(record) == 0
    # The other kind of build would be refused, which is why the record is
    # not a fixed constant.
    other = PyABIInfo.from_buffer_copy(record)
    other.flags = ABI_GIL if FREE_THREADED else ABI_FREETHREADED
    with pytest.raises(ImportError):
        abi_check(other)

