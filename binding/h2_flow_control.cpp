// H2FlowControl: the Python class around one flow-control window.
//
// Sizes are converted before the lock is taken; the integers returned and
// the exception raised are built after it is released.
#include "binding/h2_streams.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/convert.hpp"
#include "binding/runtime/lock.hpp"
#include "binding/runtime/types.hpp"
#include "core/http2/streams/flow_control.hpp"

namespace wendrel::binding {

using core::http2::FlowControl;

namespace {

// The methods below reach `window` just while holding `lock`, so each call sees and changes it as
// one step. Two calls in a row are not one step: another thread may change the window between
// them.
struct FlowControlObject {
  ObjectLock lock;
  FlowControl window;
};

FlowControlObject& object(PyObject* self) {
  return state_of<FlowControlObject>(self);
}

constexpr Signature kNewSig{"H2FlowControl.__new__()"};

// The signature has no parameters, so there is nothing to read from the arguments and the window
// starts in FlowControl's default state.
Result<Ref> construct(PyTypeObject* type, const ArgsOf<kNewSig>&) {
  return new_instance<FlowControlObject>(type);
}

using FlowControlConstructor = Constructor<kNewSig, &construct>;

// The signedness of T picks the conversion. An unsigned 4294967295 must go through unsigned long,
// since long has 32 bits on some platforms and would turn it into -1; a signed -1 stays -1.
template <class T>
Result<Ref> py_int(T v) {
  Ref r = Ref::steal(std::is_signed_v<T> ? PyLong_FromLong(static_cast<long>(v))
                                         : PyLong_FromUnsignedLong(static_cast<unsigned long>(v)));
  // A null here means Python has already set an exception, which fail_fetch carries into the
  // Result.
  if (!r) return fail_fetch();
  return r;
}

// The signatures are passed to `query` as reference template arguments, which requires named
// objects with static storage.
constexpr Signature kWindowSizeSig{"H2FlowControl.window_size()"};
constexpr Signature kAvailableSig{"H2FlowControl.available()"};
constexpr Signature kHasUnavailableSig{"H2FlowControl.has_unavailable()"};
constexpr Signature kUnclaimedCapacitySig{"H2FlowControl.unclaimed_capacity()"};

// A query: the native value read under the lock, its Python value made after.
template <const Signature<0>& Sig, class F>
PyObject* query(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                F&& read) {
  // Arguments are checked first, so a call with a surplus argument fails before the lock is taken.
  // The type that `read` returns then selects the conversion at compile time.
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(Sig, args, nargs, kwnames));
    FlowControlObject& o = object(self);
    WENDREL_LOCKED(value, o.lock, read(o.window));
    // bool has to be tested before the last branch: py_int would accept it as an unsigned type and
    // return 0 or 1 instead of False or True.
    if constexpr (std::is_same_v<decltype(value), bool>) {
      return Ref::borrow(value ? Py_True : Py_False);
    } else if constexpr (std::is_same_v<decltype(value), std::optional<std::uint32_t>>) {
      // An empty optional becomes None, which keeps it apart from a real 0.
      if (!value) return Ref::borrow(Py_None);
      return py_int(*value);
    } else {
      return py_int(value);
    }
  });
}

PyObject* fc_window_size(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return query<kWindowSizeSig>(self, args, nargs, kwnames,
                               [](const FlowControl& w) { return w.window_size(); });
}

PyObject* fc_available(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return query<kAvailableSig>(self, args, nargs, kwnames,
                              [](const FlowControl& w) { return w.available(); });
}

PyObject* fc_has_unavailable(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return query<kHasUnavailableSig>(self, args, nargs, kwnames,
                                   [](const FlowControl& w) { return w.has_unavailable(); });
}

PyObject* fc_unclaimed_capacity(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  return query<kUnclaimedCapacitySig>(self, args, nargs, kwnames,
                                      [](const FlowControl& w) { return w.unclaimed_capacity(); });
}

// An update by one size argument.
template <const auto& Sig, FlowControl::Status (FlowControl::*Op)(std::uint32_t)>
PyObject* fc_update(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Op is a template argument, so each operation gets a function of its own whose address can
  // stand in the method table. A successful update returns None.
  return boundary([&]() -> Result<Ref> {
    ArgsOf<Sig> argv;
    WENDREL_TRY(parse_args(Sig, args, nargs, kwnames, argv));
    std::uint32_t size;
    // The parameter's name, such as `sz`, goes along for the conversion's error. A value that does
    // not fit 32 unsigned bits ends the call here, with the window untouched.
    WENDREL_ASSIGN(size, to_u32(argv[0], Sig.params[0].name));
    FlowControlObject& o = object(self);
    WENDREL_LOCKED(s, o.lock, (o.window.*Op)(size));
    // Whatever made the operation fail, the caller gets the same flow-control error; the status is
    // just tested, not passed on.
    if (!s) return fail(h2_flow_control_error());
    return Ref::borrow(Py_None);
  });
}

// The names must agree with those in the text signatures of kMethods, and the 1 in each signature
// is the length of its parameter array.
constexpr Param kCapacityParams[] = {{"capacity", true}};
constexpr Param kSzParams[] = {{"sz", true}};
constexpr Signature kClaimCapacitySig{"H2FlowControl.claim_capacity()", kCapacityParams, 1};
constexpr Signature kAssignCapacitySig{"H2FlowControl.assign_capacity()", kCapacityParams, 1};
constexpr Signature kIncWindowSig{"H2FlowControl.inc_window()", kSzParams, 1};
constexpr Signature kDecSendWindowSig{"H2FlowControl.dec_send_window()", kSzParams, 1};
constexpr Signature kDecRecvWindowSig{"H2FlowControl.dec_recv_window()", kSzParams, 1};
constexpr Signature kSendDataSig{"H2FlowControl.send_data()", kSzParams, 1};

PyObject* fc_repr(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    FlowControlObject& o = object(self);
    // The text is copied out under the lock, so it shows one consistent state of the window.
    WENDREL_LOCKED(text, o.lock, o.window.debug_text());
    return make_str(text);
  });
}

void fc_dealloc(PyObject* self) {
  dealloc_instance<FlowControlObject>(self);
}

// Python reads the part up to `--` and the blank line as the text signature, which
// inspect.signature uses; nothing follows it, so `__doc__` is empty. The line breaks must stay
// exactly as they are for this to work. The null entry ends the table.
PyMethodDef kMethods[] = {
    fast_method("window_size", fc_window_size, "window_size($self)\n--\n\n"),
    fast_method("available", fc_available, "available($self)\n--\n\n"),
    fast_method("has_unavailable", fc_has_unavailable, "has_unavailable($self)\n--\n\n"),
    fast_method("unclaimed_capacity", fc_unclaimed_capacity, "unclaimed_capacity($self)\n--\n\n"),
    fast_method("claim_capacity", fc_update<kClaimCapacitySig, &FlowControl::claim_capacity>,
                "claim_capacity($self, capacity)\n--\n\n"),
    fast_method("assign_capacity", fc_update<kAssignCapacitySig, &FlowControl::assign_capacity>,
                "assign_capacity($self, capacity)\n--\n\n"),
    fast_method("inc_window", fc_update<kIncWindowSig, &FlowControl::inc_window>,
                "inc_window($self, sz)\n--\n\n"),
    fast_method("dec_send_window", fc_update<kDecSendWindowSig, &FlowControl::dec_send_window>,
                "dec_send_window($self, sz)\n--\n\n"),
    fast_method("dec_recv_window", fc_update<kDecRecvWindowSig, &FlowControl::dec_recv_window>,
                "dec_recv_window($self, sz)\n--\n\n"),
    fast_method("send_data", fc_update<kSendDataSig, &FlowControl::send_data>,
                "send_data($self, sz)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char kClassDoc[] = "H2FlowControl()\n--\n\n";

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&FlowControlConstructor::tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&fc_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&fc_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

// Unlike the frame events, this class can be created from Python, but it has no base type flag and
// cannot be subclassed.
PyType_Spec kSpec = {"wendrel._wendrel.H2FlowControl", basic_size<FlowControlObject>(), 0,
                     Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

// Calling the class can go through this vectorcall entry, while an explicit `__new__` uses the
// tp_new slot. Both come from FlowControlConstructor, so they share one signature and one
// `construct`.
TypeCell h2_flow_control_type{"H2FlowControl", &kSpec, &FlowControlConstructor::vectorcall};

}  // namespace wendrel::binding
