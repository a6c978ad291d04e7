// The module itself: entry points, the slot list and the execution step that
// registers every name in its fixed order.
//
// The module has no per-module state and no functions: each execution step
// (there may be several, one per module object) registers the same
// process-wide class objects and exception classes, and a new H2Reason.
#include <string>

#include "binding/exceptions.hpp"
#include "binding/h1.hpp"
#include "binding/h2_codec.hpp"
#include "binding/h2_events.hpp"
#include "binding/h2_streams.hpp"
#include "binding/header_map.hpp"
#include "binding/proxy.hpp"
#include "binding/runtime/error.hpp"

namespace wendrel::binding {
namespace {

constexpr const char kPackageVersion[] = "0.1.0-alpha2";

// The package version in Python's pre-release spelling: "-alpha" -> "a",
// then "-beta" -> "b".
std::string python_version_text() {
  std::string v = kPackageVersion;
  auto replace_all = [&v](std::string_view from, std::string_view to) {
    for (std::size_t at = v.find(from); at != std::string::npos; at = v.find(from, at + to.size()))
      v.replace(at, from.size(), to);
  };
  replace_all("-alpha", "a");
  replace_all("-beta", "b");
  return v;
}

const std::string& version_text() {
  static const std::string text = python_version_text();
  return text;
}

Result<Ref> exception_value(PyObject* (*getter)()) {
  PyObject* cls = getter();
  if (!cls) return fail_fetch();
  return Ref::borrow(cls);
}

Result<Ref> type_value(TypeCell& cell) {
  auto type = cell.create();
  if (!type) return fail(std::move(type).error());
  return Ref::borrow(reinterpret_cast<PyObject*>(type.value()));
}

// Appends `name` to the module's __all__ (creating it) and sets the attribute.
Status register_name(PyObject* module, const char* name, Ref value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return fail_fetch();
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all) return fail_fetch();
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) return fail_fetch();
  } else if (!PyList_Check(all.get())) {
    return fail(LazyError::arg_type(all.get(), "list"));
  }
  Ref name_str = make_str(name);
  if (PyList_Append(all.get(), name_str.get()) < 0) {
    PyErr_Clear();
    core::panic("failed to append to __all__");
  }
  if (PyObject_SetAttr(module, name_str.get(), value.get()) < 0) return fail_fetch();
  return Ok{};
}

struct Registration {
  const char* name;
  Result<Ref> (*value)();
};

// The registration order is part of the module's interface (__all__).
const Registration kRegistrations[] = {
    {"__version__", [] { return Result<Ref>(make_str(version_text())); }},
    {"WendrelError", [] { return exception_value(&wendrel_error_class); }},
    {"ConnectionClosedError", [] { return exception_value(&connection_closed_error_class); }},
    {"HeaderMap", [] { return type_value(header_map_type); }},
    {"H2Codec", [] { return type_value(h2_codec_type); }},
    {"H2FrameHeaders", [] { return type_value(h2_frame_headers_type); }},
    {"H2FrameData", [] { return type_value(h2_frame_data_type); }},
    {"H2FrameSettings", [] { return type_value(h2_frame_settings_type); }},
    {"H2FrameWindowUpdate", [] { return type_value(h2_frame_window_update_type); }},
    {"H2FramePing", [] { return type_value(h2_frame_ping_type); }},
    {"H2FrameGoAway", [] { return type_value(h2_frame_go_away_type); }},
    {"H2FrameRstStream", [] { return type_value(h2_frame_rst_stream_type); }},
    {"H2FramePriority", [] { return type_value(h2_frame_priority_type); }},
    {"H2FrameStreamError", [] { return type_value(h2_frame_stream_error_type); }},
    {"H2StreamState", [] { return type_value(h2_stream_state_type); }},
    {"H2FlowControl", [] { return type_value(h2_flow_control_type); }},
    {"H2Error", [] { return exception_value(&h2_error_class); }},
    {"H2ProtocolError", [] { return exception_value(&h2_protocol_error_class); }},
    {"H2StreamError", [] { return exception_value(&h2_stream_error_class); }},
    {"H2UserError", [] { return exception_value(&h2_user_error_class); }},
    {"H2FlowControlError", [] { return exception_value(&h2_flow_control_error_class); }},
    {"H2Reason", [] { return build_h2_reason(); }},
    {"H1Codec", [] { return type_value(h1_codec_type); }},
    {"H1ResponseHead", [] { return type_value(h1_response_head_type); }},
    {"H1RequestHead", [] { return type_value(h1_request_head_type); }},
    {"H1BodyDecoder", [] { return type_value(h1_body_decoder_type); }},
    {"ProxyMatcher", [] { return type_value(proxy_matcher_type); }},
    {"ProxyIntercept", [] { return type_value(proxy_intercept_type); }},
};

int module_exec(PyObject* module) {
  return guarded<int>(
      [module]() -> Result<int> {
        if (!PyModule_Check(module)) return fail(LazyError::arg_type(module, "module"));
        for (const Registration& r : kRegistrations) {
          Result<Ref> value = r.value();
          if (!value) return fail(std::move(value).error());
          Status s = register_name(module, r.name, std::move(value).value());
          if (!s) return fail(std::move(s).error());
        }
        return 0;
      },
      -1);
}

PyModuleDef_Slot legacy_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&module_exec)},
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_wendrel",    // m_name
    "",            // m_doc
    0,             // m_size: no per-module state
    nullptr,       // m_methods
    legacy_slots,  // m_slots
    nullptr,       // m_traverse
    nullptr,       // m_clear
    nullptr,       // m_free
};

}  // namespace
}  // namespace wendrel::binding

WENDREL_EXPORT PyObject* PyInit__wendrel(void) {
  return PyModuleDef_Init(&wendrel::binding::module_def);
}

#if PY_VERSION_HEX >= 0x030F0000
// The slot-export entry point of 3.15: the same execution step, plus the ABI
// record and the module's name and documentation as slots. When it is present
// the interpreter uses it and never calls PyInit__wendrel.
namespace wendrel::binding {
namespace {
// The record describes the interpreter these headers belong to: the
// free-threaded flag on a free-threaded build, the GIL flag otherwise (an
// interpreter refuses a record that names the other kind), and this exact
// version, since the module does not use the limited API.
PyABIInfo_VAR(abi_info);

// PySlot_PTR is the headers' form without designated initialisers: it sets
// every field, where PySlot_DATA and PySlot_FUNC leave some to zero-filling
// and so trip -Wmissing-field-initializers. Its pointer-sized value carries
// the execution function too (the flag it sets tells the interpreter so).
// The end entry is an empty initialiser rather than PySlot_END, whose {0}
// names only the first field and trips the same warning.
PySlot export_slots[] = {
    PySlot_PTR(Py_mod_exec, &module_exec),
    PySlot_PTR(Py_mod_abi, &abi_info),
    PySlot_PTR(Py_mod_gil, Py_MOD_GIL_NOT_USED),
    PySlot_PTR(Py_mod_name, "_wendrel"),
    PySlot_PTR(Py_mod_doc, ""),
    {},
};
}  // namespace
}  // namespace wendrel::binding

PyMODEXPORT_FUNC PyModExport__wendrel(void) {
  return wendrel::binding::export_slots;
}
#endif
