// Exception classes and H2Reason.
//
// The exception classes live under the module name "_wendrel" (their
// qualified names are "_wendrel.<Name>"), are created once per process with
// their bases first, and are never released.
#include "binding/exceptions.hpp"

#include "binding/runtime/once.hpp"
#include "core/http2/reason.hpp"

namespace wendrel::binding {
namespace {

constexpr const char kInitFailed[] = "Failed to initialize new exception type.";

struct ExceptionClass {
  const char* qualname;
  const char* doc;
  // A getter rather than the class itself: these objects are set up before the classes exist, and
  // calling the getter creates the base on first need.
  PyObject* (*base)();  // nullptr: Exception
  OnceCell cell;
};

// Each class is made in its own cell, and the base's getter runs inside the initializer, so the
// first need of H2StreamError fills three cells: WendrelError, then H2Error, then its own. The
// chain of bases must stay free of cycles, or a cell would be entered again while it is being
// filled. A failure is sticky: creation is not tried again, and later callers get the panic
// exception raised by the last argument.
PyObject* get_class(ExceptionClass& c) {
  return c.cell.get_or_init(
      [&c]() -> PyObject* {
        PyObject* base = c.base ? c.base() : PyExc_Exception;
        if (!base) return nullptr;  // the base's failure is set
        PyObject* cls = PyErr_NewExceptionWithDoc(c.qualname, c.doc, base, nullptr);
        if (!cls) {
          // The interpreter's own error, such as a MemoryError, is dropped so that the caller sees
          // the panic exception alone.
          PyErr_Clear();
          core::report_panic(kInitFailed);
          raise_panic(kInitFailed);
        }
        return cls;
      },
      /*sticky_failure=*/true, [] { raise_panic(kInitFailed); });
}

ExceptionClass kWendrelError{"_wendrel.WendrelError",
                             "Base class for every wendrel error (HTTP/1 and HTTP/2).",
                             nullptr,
                             {}};
ExceptionClass kConnectionClosedError{
    "_wendrel.ConnectionClosedError",
    "The transport closed (EOF/reset/IO error) with work still in flight \xe2\x80\x94 a transport "
    "failure, not a protocol violation (so no GOAWAY). Protocol-neutral: raised on both HTTP/1 "
    "and HTTP/2, hence it sits under WendrelError, not H2Error.",
    &wendrel_error_class,
    {}};
ExceptionClass kH2Error{"_wendrel.H2Error",
                        "Base class for every wendrel HTTP/2 protocol error.",
                        &wendrel_error_class,
                        {}};
ExceptionClass kH2ProtocolError{
    "_wendrel.H2ProtocolError",
    "Connection-level protocol violation (-> GOAWAY). args = (reason: int|None, message).",
    &h2_error_class,
    {}};
ExceptionClass kH2StreamError{
    "_wendrel.H2StreamError",
    "Stream-level protocol violation (-> RST_STREAM, connection survives). args = (stream_id: "
    "int, reason: int, initiator: str).",
    &h2_error_class,
    {}};
ExceptionClass kH2UserError{
    "_wendrel.H2UserError",
    "Local misuse of the HTTP/2 API (the HTTP/2 layer's UserError). args = (kind: str, message: "
    "str).",
    &h2_error_class,
    {}};
ExceptionClass kH2FlowControlError{"_wendrel.H2FlowControlError",
                                   "Flow-control window over/underflow. args = (reason: int,).",
                                   &h2_error_class,
                                   {}};

}  // namespace

PyObject* wendrel_error_class() {
  return get_class(kWendrelError);
}
PyObject* connection_closed_error_class() {
  return get_class(kConnectionClosedError);
}
PyObject* h2_error_class() {
  return get_class(kH2Error);
}
PyObject* h2_protocol_error_class() {
  return get_class(kH2ProtocolError);
}
PyObject* h2_stream_error_class() {
  return get_class(kH2StreamError);
}
PyObject* h2_user_error_class() {
  return get_class(kH2UserError);
}
PyObject* h2_flow_control_error_class() {
  return get_class(kH2FlowControlError);
}

Result<Ref> build_h2_reason() {
  Ref members = Ref::steal(PyDict_New());
  if (!members) return fail_fetch();
  // The codes with a name, in definition order (their index is their value).
  long code = 0;
  // Values come from the position in the table, not from the entry: the first name gets 0, the
  // second 1. A reordered or missing entry would shift the codes after it.
  for (const auto& r : core::http2::known_reasons()) {
    Ref value = Ref::steal(PyLong_FromLong(code++));
    // The dict takes its own reference, so value can release its one at the end of the pass.
    if (!value || PyDict_SetItemString(members.get(), r.name, value.get()) < 0) return fail_fetch();
  }
  Ref enum_module = Ref::steal(PyImport_ImportModule("enum"));
  if (!enum_module) return fail_fetch();
  Ref int_enum = Ref::steal(PyObject_GetAttrString(enum_module.get(), "IntEnum"));
  if (!int_enum) return fail_fetch();
  // The same as IntEnum("H2Reason", members) in Python. The dict keeps insertion order, so the
  // members are defined in code order.
  Ref cls = Ref::steal(PyObject_CallFunction(int_enum.get(), "sO", "H2Reason", members.get()));
  if (!cls) return fail_fetch();
  Ref module_name = make_str("wendrel._wendrel");
  // A class made by a call has no class statement to take its module from, so the name is set by
  // hand; pickling looks the class up under it.
  if (PyObject_SetAttrString(cls.get(), "__module__", module_name.get()) < 0) return fail_fetch();
  return cls;
}

}  // namespace wendrel::binding
