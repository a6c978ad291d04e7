// H2StreamState: the Python class around one stream's state machine.
//
// Arguments are converted and the stream identifier checked before the lock
// is taken; under the lock only native values are read and written, and the
// Python result or exception is built after it is released.
#include "binding/h2_stream_id.hpp"
#include "binding/h2_streams.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/convert.hpp"
#include "binding/runtime/lock.hpp"
#include "binding/runtime/types.hpp"
#include "core/base/debug_quote.hpp"
#include "core/http2/streams/stream_state.hpp"

namespace wendrel::binding {

namespace h2 = core::http2;
using h2::StreamState;

namespace {

// One stream's state machine with the lock that guards it. The methods below read or change state
// only while holding lock, and take the outcome out as a native value before turning it into a
// Python object or exception.
struct StreamStateObject {
  ObjectLock lock;
  StreamState state;
};

// The reference points into the Python object, so it must not outlive the call that was given
// self.
StreamStateObject& object(PyObject* self) {
  return state_of<StreamStateObject>(self);
}

// Picks the exception by which alternative the refusal holds: a UserError, or else a proto::Error.
// A third alternative added to the variant would compile here and make std::get throw
// std::bad_variant_access.
LazyError transition_error_to_py(const h2::TransitionError& e) {
  if (const auto* user = std::get_if<h2::UserError>(&e)) return user_error_to_py(*user);
  return proto_error_to_py(std::get<h2::proto::Error>(e));
}

// True and False are shared objects that this code does not own, so they are borrowed rather than
// stolen; stealing would give away a reference nobody took.
Ref py_bool(bool v) {
  return Ref::borrow(v ? Py_True : Py_False);
}

// For transitions whose success carries no value: None, or the refusal as an exception.
Result<Ref> none_or(const StreamState::Status& s) {
  if (!s) return fail(transition_error_to_py(s.error()));
  return Ref::borrow(Py_None);
}

constexpr Signature kNewSig{"H2StreamState.__new__()"};

// The signature has no parameters, so no argument can choose a starting state; a stream gets to
// another one only through the methods below.
Result<Ref> construct(PyTypeObject* type, const ArgsOf<kNewSig>&) {
  return new_instance<StreamStateObject>(type);
}

using StreamStateConstructor = Constructor<kNewSig, &construct>;

constexpr Param kSendOpenParams[] = {{"eos", true}};
constexpr Signature kSendOpenSig{"H2StreamState.send_open()", kSendOpenParams, 1};

PyObject* ss_send_open(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kSendOpenSig> argv;
    WENDREL_TRY(parse_args(kSendOpenSig, args, nargs, kwnames, argv));
    bool eos;
    WENDREL_ASSIGN(eos, to_bool(argv[0], "eos"));
    StreamStateObject& o = object(self);
    // The transition runs under the lock and its status is kept in s, so the exception for a
    // refusal is built from that copy and not from the shared state.
    WENDREL_LOCKED(s, o.lock, o.state.send_open(eos));
    return none_or(s);
  });
}

constexpr Param kRecvOpenParams[] = {{"eos", true}, {"informational", true}};
constexpr Signature kRecvOpenSig{"H2StreamState.recv_open()", kRecvOpenParams, 2};

// Unlike send_open, a transition that succeeds here yields a bool, which goes back to Python; a
// refusal raises.
PyObject* ss_recv_open(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kRecvOpenSig> argv;
    WENDREL_TRY(parse_args(kRecvOpenSig, args, nargs, kwnames, argv));
    bool eos, informational;
    WENDREL_ASSIGN(eos, to_bool(argv[0], "eos"));
    WENDREL_ASSIGN(informational, to_bool(argv[1], "informational"));
    StreamStateObject& o = object(self);
    WENDREL_LOCKED(r, o.lock, o.state.recv_open(eos, informational));
    if (!r) return fail(transition_error_to_py(r.error()));
    return py_bool(*r);
  });
}

// The transitions without arguments that can be refused.
template <const Signature<0>& Sig, StreamState::Status (StreamState::*Op)()>
PyObject* ss_transition(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  // The operation is a template argument, so each instantiation is a plain function with the C
  // signature the method table needs, and no pointer has to be looked up at run time.
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(Sig, args, nargs, kwnames));
    StreamStateObject& o = object(self);
    // The parentheses around o.state.*Op are required, because a call binds more tightly than the
    // .* operator.
    WENDREL_LOCKED(s, o.lock, (o.state.*Op)());
    return none_or(s);
  });
}

// These are named objects at namespace scope because ss_transition and ss_predicate take their
// signature as a reference template argument, which must refer to an object with static storage.
constexpr Signature kReserveRemoteSig{"H2StreamState.reserve_remote()"};
constexpr Signature kReserveLocalSig{"H2StreamState.reserve_local()"};
constexpr Signature kRecvCloseSig{"H2StreamState.recv_close()"};
constexpr Signature kSendCloseSig{"H2StreamState.send_close()"};
// Used by the handwritten ss_recv_eof, not by the ss_transition template.
constexpr Signature kRecvEofSig{"H2StreamState.recv_eof()"};

constexpr Param kRecvResetParams[] = {{"stream_id", true}, {"reason", true}, {"queued", true}};
constexpr Signature kRecvResetSig{"H2StreamState.recv_reset()", kRecvResetParams, 3};

// Records a reset without a refusal path: once the arguments are accepted and the lock is taken,
// the result is None. The reason may be any 32-bit value, since it is wrapped in Reason without a
// check here.
PyObject* ss_recv_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kRecvResetSig> argv;
    WENDREL_TRY(parse_args(kRecvResetSig, args, nargs, kwnames, argv));
    std::uint32_t raw_id, reason;
    bool queued;
    WENDREL_ASSIGN(raw_id, to_u32(argv[0], "stream_id"));
    WENDREL_ASSIGN(reason, to_u32(argv[1], "reason"));
    WENDREL_ASSIGN(queued, to_bool(argv[2], "queued"));
    h2::StreamId id;
    // Checked only after the other arguments are converted, so with stream_id 0x80000000 and a
    // reason of the wrong type the caller sees the error about reason. Identifier 0 is accepted,
    // as this is not checked_stream.
    WENDREL_ASSIGN(id, checked_stream_id(raw_id, "stream_id"));
    StreamStateObject& o = object(self);
    {
      WENDREL_LOCK(guard, o.lock);
      o.state.recv_reset(id, h2::Reason{reason}, queued);
    }
    return Ref::borrow(Py_None);
  });
}

// Kept apart from ss_transition because no status is examined here: the call has no refusal to
// report.
PyObject* ss_recv_eof(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kRecvEofSig, args, nargs, kwnames));
    StreamStateObject& o = object(self);
    {
      // The braces end the guard's life, and so the lock, before the result is made.
      WENDREL_LOCK(guard, o.lock);
      o.state.recv_eof();
    }
    return Ref::borrow(Py_None);
  });
}

constexpr Param kSetResetParams[] = {{"stream_id", true}, {"reason", true}, {"initiator", true}};
constexpr Signature kSetResetSig{"H2StreamState.set_reset()", kSetResetParams, 3};

PyObject* ss_set_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kSetResetSig> argv;
    WENDREL_TRY(parse_args(kSetResetSig, args, nargs, kwnames, argv));
    std::uint32_t raw_id, reason;
    // A view does not own its text. It is used only within this call, while the caller's arguments
    // keep the str alive.
    std::string_view initiator_text;
    WENDREL_ASSIGN(raw_id, to_u32(argv[0], "stream_id"));
    WENDREL_ASSIGN(reason, to_u32(argv[1], "reason"));
    WENDREL_ASSIGN(initiator_text, to_str_utf8(argv[2], "initiator"));
    h2::StreamId id;
    WENDREL_ASSIGN(id, checked_stream_id(raw_id, "stream_id"));
    // Parsed before the lock is taken, so an unknown initiator leaves the state as it was.
    auto initiator = h2::parse_initiator(initiator_text);
    if (!initiator) {
      // The fixed text is copied into a string first, so that the rejected value can be appended
      // to it in quoted form.
      std::string message = h2::kInitiatorExpectedText;
      core::append_debug_quoted(message, initiator_text);
      return fail(LazyError::value_error(std::move(message)));
    }
    StreamStateObject& o = object(self);
    {
      WENDREL_LOCK(guard, o.lock);
      o.state.set_reset(id, h2::Reason{reason}, *initiator);
    }
    return Ref::borrow(Py_None);
  });
}

constexpr Param kSetScheduledResetParams[] = {{"reason", true}};
constexpr Signature kSetScheduledResetSig{"H2StreamState.set_scheduled_reset()",
                                          kSetScheduledResetParams, 1};

// Takes no stream identifier, only the reason, which get_scheduled_reset reads back.
PyObject* ss_set_scheduled_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kSetScheduledResetSig> argv;
    WENDREL_TRY(parse_args(kSetScheduledResetSig, args, nargs, kwnames, argv));
    std::uint32_t reason;
    WENDREL_ASSIGN(reason, to_u32(argv[0], "reason"));
    StreamStateObject& o = object(self);
    {
      WENDREL_LOCK(guard, o.lock);
      o.state.set_scheduled_reset(h2::Reason{reason});
    }
    return Ref::borrow(Py_None);
  });
}

constexpr Signature kGetScheduledResetSig{"H2StreamState.get_scheduled_reset()"};

PyObject* ss_get_scheduled_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                 PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kGetScheduledResetSig, args, nargs, kwnames));
    StreamStateObject& o = object(self);
    WENDREL_LOCKED(reason, o.lock, o.state.get_scheduled_reset());
    // This tests whether a reason is present, not its code: a scheduled reason with code 0 comes
    // back as the int 0, and None means there is none. Python callers should compare with None,
    // since 0 is falsy too.
    if (!reason) return Ref::borrow(Py_None);
    // PyLong_FromUnsignedLong returns a new reference, hence steal; it returns null with an
    // exception set when memory runs out, which fail_fetch passes on.
    Ref code = Ref::steal(PyLong_FromUnsignedLong(h2::reason_code(*reason)));
    if (!code) return fail_fetch();
    return code;
  });
}

constexpr Signature kEnsureRecvOpenSig{"H2StreamState.ensure_recv_open()"};

PyObject* ss_ensure_recv_open(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kEnsureRecvOpenSig, args, nargs, kwnames));
    StreamStateObject& o = object(self);
    // The error here is a proto::Error alone, not the variant, so it is converted directly instead
    // of through transition_error_to_py.
    WENDREL_LOCKED(r, o.lock, o.state.ensure_recv_open());
    if (!r) return fail(proto_error_to_py(r.error()));
    return py_bool(*r);
  });
}

// The noexcept is part of the pointer's type, so a StreamState member can be used here only if it
// is const and declared noexcept.
template <const Signature<0>& Sig, bool (StreamState::*Pred)() const noexcept>
PyObject* ss_predicate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(Sig, args, nargs, kwnames));
    StreamStateObject& o = object(self);
    // Left without a value because the only way to the return below is through the assignment
    // under the lock.
    bool v;
    {
      WENDREL_LOCK(guard, o.lock);
      v = (o.state.*Pred)();
    }
    return py_bool(v);
  });
}

// Builds both the constant and its text from one name: is_idle gives k_is_idle_sig holding
// "H2StreamState.is_idle()". WENDREL_PREDICATE pastes the same constant name, so a predicate needs
// a line in this list and one in kMethods.
#define WENDREL_PREDICATE_SIG(name) constexpr Signature k_##name##_sig{"H2StreamState." #name "()"};
WENDREL_PREDICATE_SIG(is_scheduled_reset)
WENDREL_PREDICATE_SIG(is_local_error)
WENDREL_PREDICATE_SIG(is_remote_reset)
WENDREL_PREDICATE_SIG(is_reset)
WENDREL_PREDICATE_SIG(is_send_streaming)
WENDREL_PREDICATE_SIG(is_recv_headers)
WENDREL_PREDICATE_SIG(is_recv_streaming)
WENDREL_PREDICATE_SIG(is_recv_end_stream)
WENDREL_PREDICATE_SIG(is_closed)
WENDREL_PREDICATE_SIG(is_send_closed)
WENDREL_PREDICATE_SIG(is_idle)
#undef WENDREL_PREDICATE_SIG

#define WENDREL_PREDICATE(name) \
  fast_method(#name, ss_predicate<k_##name##_sig, &StreamState::name>, #name "($self)\n--\n\n")

PyObject* ss_repr(PyObject* self) {
  // The repr slot receives only self, so there are no arguments to parse.
  return boundary([&]() -> Result<Ref> {
    StreamStateObject& o = object(self);
    WENDREL_LOCKED(text, o.lock, o.state.debug_text());
    return make_str(text);
  });
}

// Takes no lock: deallocation starts when the last reference is gone, so no other call can be
// using the state.
void ss_dealloc(PyObject* self) {
  dealloc_instance<StreamStateObject>(self);
}

// The doc strings use CPython's "name($self, ...)" form ended by "--", from which inspect reads
// the signature. Their parameter names are written by hand and must be kept equal to those in the
// Param arrays. The all-null entry ends the table, and CPython keeps pointers into it, so it must
// live as long as the type.
PyMethodDef kMethods[] = {
    fast_method("send_open", ss_send_open, "send_open($self, eos)\n--\n\n"),
    fast_method("recv_open", ss_recv_open, "recv_open($self, eos, informational)\n--\n\n"),
    fast_method("reserve_remote", ss_transition<kReserveRemoteSig, &StreamState::reserve_remote>,
                "reserve_remote($self)\n--\n\n"),
    fast_method("reserve_local", ss_transition<kReserveLocalSig, &StreamState::reserve_local>,
                "reserve_local($self)\n--\n\n"),
    fast_method("recv_close", ss_transition<kRecvCloseSig, &StreamState::recv_close>,
                "recv_close($self)\n--\n\n"),
    fast_method("recv_reset", ss_recv_reset,
                "recv_reset($self, stream_id, reason, queued)\n--\n\n"),
    fast_method("recv_eof", ss_recv_eof, "recv_eof($self)\n--\n\n"),
    fast_method("send_close", ss_transition<kSendCloseSig, &StreamState::send_close>,
                "send_close($self)\n--\n\n"),
    fast_method("set_reset", ss_set_reset,
                "set_reset($self, stream_id, reason, initiator)\n--\n\n"),
    fast_method("set_scheduled_reset", ss_set_scheduled_reset,
                "set_scheduled_reset($self, reason)\n--\n\n"),
    fast_method("get_scheduled_reset", ss_get_scheduled_reset,
                "get_scheduled_reset($self)\n--\n\n"),
    fast_method("ensure_recv_open", ss_ensure_recv_open, "ensure_recv_open($self)\n--\n\n"),
    WENDREL_PREDICATE(is_scheduled_reset),
    WENDREL_PREDICATE(is_local_error),
    WENDREL_PREDICATE(is_remote_reset),
    WENDREL_PREDICATE(is_reset),
    WENDREL_PREDICATE(is_send_streaming),
    WENDREL_PREDICATE(is_recv_headers),
    WENDREL_PREDICATE(is_recv_streaming),
    WENDREL_PREDICATE(is_recv_end_stream),
    WENDREL_PREDICATE(is_closed),
    WENDREL_PREDICATE(is_send_closed),
    WENDREL_PREDICATE(is_idle),
    {nullptr, nullptr, 0, nullptr},
};
#undef WENDREL_PREDICATE

constexpr const char kClassDoc[] = "H2StreamState()\n--\n\n";

// The const_cast on the doc is needed because a slot holds a plain void pointer. The entry with
// slot 0 ends the list.
PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&StreamStateConstructor::tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&ss_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&ss_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

// The item size 0 means instances have a fixed size. Without Py_TPFLAGS_BASETYPE Python code
// cannot subclass the type, and without Py_TPFLAGS_HAVE_GC the cycle collector does not track it,
// so a Python reference added to StreamStateObject would need that flag and a traverse function.
PyType_Spec kSpec = {"wendrel._wendrel.H2StreamState", basic_size<StreamStateObject>(), 0,
                     Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

// Outside the unnamed namespace, so other source files can refer to it. It gets the vectorcall
// entry of the same constructor whose tp_new is in kSlots, so both ways of creating an object
// share kNewSig and construct.
TypeCell h2_stream_state_type{"H2StreamState", &kSpec, &StreamStateConstructor::vectorcall};

}  // namespace wendrel::binding
