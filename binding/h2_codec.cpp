// H2Codec: the object, its role and the setters through which the driver
// applies the settings of both sides once they take effect.
//
// Every method converts its arguments first and then holds the codec's lock
// for its whole run; nothing under the lock creates or releases a Python
// object. `role_client` reads a value fixed at construction and takes none.
#include "binding/h2_codec.hpp"

#include "binding/h2_send.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/convert.hpp"

namespace wendrel::binding {
namespace {

using core::http2::Codec;

// --- constructor ------------------------------------------------------------------

constexpr Param kNewParams[] = {{"role"}};
// The one parameter is not marked as required, so `H2Codec()` is a valid call.
constexpr Signature kNewSig{"H2Codec.__new__()", kNewParams, 1};

// Runs for both ways of calling the class, tp_new and vectorcall, since H2CodecConstructor wraps
// it for each. A null argv[0] means that the role was omitted, which gives a client codec.
Result<Ref> construct(PyTypeObject* type, const ArgsOf<kNewSig>& argv) {
  bool role_client = true;
  if (argv[0]) {
    auto role = to_str_utf8(argv[0], "role");
    if (!role) return fail(std::move(role).error());
    // `parsed` wraps a bool, so the two tests must not be mixed up: `!parsed` means that the text
    // names no role, while `*parsed` is false for a valid role other than the client. The first
    // ends in a ValueError that quotes role_error_text; the second is a normal result.
    auto parsed = core::http2::parse_role(role.value());
    if (!parsed) return fail(LazyError::value_error(core::http2::role_error_text(role.value())));
    role_client = *parsed;
  }
  // The role is handed to the state's constructor and no setter in this class changes it, which is
  // what lets codec_role_client read it without the lock.
  return new_instance<H2CodecState>(type, role_client);
}

using H2CodecConstructor = Constructor<kNewSig, &construct>;

// --- buffered and the setters -----------------------------------------------------

constexpr Signature kBufferedSig{"H2Codec.buffered()"};

// The count is copied to a local under the lock, and the int is made after the scope ends, because
// making it may allocate a Python object. The number is a snapshot: another thread may feed or
// drain the codec before the caller sees it.
PyObject* codec_buffered(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kBufferedSig, args, nargs, kwnames));
    H2CodecState& st = h2_codec_state(self);
    std::size_t n;
    {
      WENDREL_LOCK(guard, st.lock);
      n = st.codec.buffered();
    }
    Ref r = Ref::steal(PyLong_FromSize_t(n));
    // A null result means that Python has already set an exception, normally for lack of memory;
    // fail_fetch carries that one on instead of building a new error.
    if (!r) return fail_fetch();
    return r;
  });
}

// Shared by all five setters, whose signatures differ only in the method name.
constexpr Param kValParams[] = {{"val", true}};

// One setter: `val` as an unsigned 32-bit integer, then `Apply` on the
// codec under its lock.
template <const auto& Sig, void (*Apply)(Codec&, std::uint32_t)>
PyObject* setter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Each pair of Sig and Apply gives a separate function with the plain C signature that
  // fast_method takes, so a setter needs no lookup at run time to know which setting it changes.
  return boundary([&]() -> Result<Ref> {
    ArgsOf<Sig> argv;
    WENDREL_TRY(parse_args(Sig, args, nargs, kwnames, argv));
    // The only check on the value made here is that it fits 32 bits: 4294967295 goes on to Apply,
    // while 4294967296 ends the call with the codec unchanged. Zero passes too; limits particular
    // to one setting are not tested at this point.
    auto val = to_u32(argv[0], "val");
    if (!val) return fail(std::move(val).error());
    H2CodecState& st = h2_codec_state(self);
    {
      WENDREL_LOCK(guard, st.lock);
      // Apply returns nothing, so once the conversion has succeeded the setter has no error to
      // report and ends with None.
      Apply(st.codec, val.value());
    }
    return Ref::borrow(Py_None);
  });
}

// These are objects at namespace scope, not locals, because setter takes its signature as a
// reference template argument, which needs an object with static storage.
constexpr Signature kSendHeaderTableSig{"H2Codec.set_send_header_table_size()", kValParams, 1};
constexpr Signature kRecvHeaderTableSig{"H2Codec.set_recv_header_table_size()", kValParams, 1};
constexpr Signature kMaxRecvFrameSig{"H2Codec.set_max_recv_frame_size()", kValParams, 1};
constexpr Signature kMaxHeaderListSig{"H2Codec.set_max_header_list_size()", kValParams, 1};
constexpr Signature kSendMaxFrameSig{"H2Codec.set_send_max_frame_size()", kValParams, 1};

// The five wrappers exist to fit the type of Apply, a plain function pointer; a pointer to a
// member function of Codec would not match. They rely on setter to hold the lock and must not be
// called without it.
void apply_send_header_table_size(Codec& c, std::uint32_t v) {
  c.set_send_header_table_size(v);
}
void apply_recv_header_table_size(Codec& c, std::uint32_t v) {
  c.set_recv_header_table_size(v);
}
// Bounds what is accepted from the peer; apply_send_max_frame_size is the counterpart for what is
// written. All the wrappers have the same type, so a swapped pair in kMethods would still compile:
// the method name, the signature and the wrapper have to be checked together.
void apply_max_recv_frame_size(Codec& c, std::uint32_t v) {
  c.set_max_recv_frame_size(v);
}
void apply_max_header_list_size(Codec& c, std::uint32_t v) {
  c.set_max_header_list_size(v);
}
void apply_send_max_frame_size(Codec& c, std::uint32_t v) {
  c.set_send_max_frame_size(v);
}

// --- role_client ---------------------------------------------------------------------

PyObject* codec_role_client(PyObject* self, void*) {
  // A getter must return a new reference, hence Py_NewRef on the shared bool object. Nothing here
  // can fail, so it needs no boundary.
  return Py_NewRef(h2_codec_state(self).codec.role_client ? Py_True : Py_False);
}

// The type named here must be the one that construct creates and kSpec takes its size from, or the
// destruction would not match the object's memory.
void codec_dealloc(PyObject* self) {
  dealloc_instance<H2CodecState>(self);
}

// The class's method order: receive, buffered, the five setters, then the
// serializers (from their own file).
PyMethodDef kMethods[] = {
    fast_method("receive", h2_codec_receive,
                "receive($self, data)\n--\n\n"
                "Feed inbound bytes; return the list of complete frames now decodable, as "
                "events in arrival order."),
    fast_method("buffered", codec_buffered,
                "buffered($self)\n--\n\n"
                "The number of bytes currently buffered awaiting a complete frame."),
    fast_method("set_send_header_table_size",
                setter<kSendHeaderTableSig, &apply_send_header_table_size>,
                "set_send_header_table_size($self, val)\n--\n\n"
                "Apply the peer's SETTINGS_HEADER_TABLE_SIZE, which bounds the table that our "
                "encoder may use."),
    fast_method("set_recv_header_table_size",
                setter<kRecvHeaderTableSig, &apply_recv_header_table_size>,
                "set_recv_header_table_size($self, val)\n--\n\n"
                "Apply our own SETTINGS_HEADER_TABLE_SIZE once the peer has acknowledged it; "
                "queues a table size update for our decoder."),
    fast_method("set_max_recv_frame_size", setter<kMaxRecvFrameSig, &apply_max_recv_frame_size>,
                "set_max_recv_frame_size($self, val)\n--\n\n"
                "Apply our own SETTINGS_MAX_FRAME_SIZE once the peer has acknowledged it: the "
                "largest frame payload now accepted on receive. Also recomputes the "
                "CONTINUATION-flood cap, which is derived from the frame size."),
    fast_method("set_max_header_list_size", setter<kMaxHeaderListSig, &apply_max_header_list_size>,
                "set_max_header_list_size($self, val)\n--\n\n"
                "Apply our own SETTINGS_MAX_HEADER_LIST_SIZE once the peer has acknowledged it: "
                "the bound on decoded header lists, which also feeds the CONTINUATION-flood "
                "cap."),
    fast_method("set_send_max_frame_size", setter<kSendMaxFrameSig, &apply_send_max_frame_size>,
                "set_send_max_frame_size($self, val)\n--\n\n"
                "Apply the peer's SETTINGS_MAX_FRAME_SIZE: the per-frame payload budget for what "
                "we serialize."),
    fast_method("serialize_settings", codec_serialize_settings,
                "serialize_settings($self, *, header_table_size=None, enable_push=None, "
                "max_concurrent_streams=None, initial_window_size=None, max_frame_size=None, "
                "max_header_list_size=None)\n--\n\n"
                "Serialize a SETTINGS frame with one entry per setting given (and not None), in "
                "identifier order."),
    fast_method("serialize_settings_ack", codec_serialize_settings_ack,
                "serialize_settings_ack($self)\n--\n\n"
                "Serialize the acknowledgement of the peer's SETTINGS frame."),
    fast_method("serialize_request_headers", codec_serialize_request_headers,
                "serialize_request_headers($self, stream_id, method, url, headers=None, "
                "end_stream=False)\n--\n\n"),
    fast_method("serialize_response_headers", codec_serialize_response_headers,
                "serialize_response_headers($self, stream_id, status, headers=None, "
                "end_stream=False)\n--\n\n"),
    fast_method("serialize_trailers", codec_serialize_trailers,
                "serialize_trailers($self, stream_id, trailers)\n--\n\n"
                "Serialize a trailing HEADERS frame with no pseudo-header fields and END_STREAM "
                "set, for request or response trailers sent after the DATA frames."),
    fast_method("serialize_data", codec_serialize_data,
                "serialize_data($self, stream_id, data, end_stream=False)\n--\n\n"
                "Serialize one DATA frame carrying `data`; it may not exceed the peer's "
                "SETTINGS_MAX_FRAME_SIZE. Flow control is the driver's."),
    fast_method("serialize_window_update", codec_serialize_window_update,
                "serialize_window_update($self, stream_id, increment)\n--\n\n"
                "Serialize a WINDOW_UPDATE frame; stream 0 updates the connection's window."),
    fast_method("serialize_ping_ack", codec_serialize_ping_ack,
                "serialize_ping_ack($self, payload)\n--\n\n"
                "Serialize the acknowledgement of a PING, echoing its 8-byte payload."),
    fast_method("serialize_ping", codec_serialize_ping,
                "serialize_ping($self, payload)\n--\n\n"
                "Serialize a PING that is not an acknowledgement, for keep-alive; `payload` is "
                "exactly 8 bytes."),
    fast_method("serialize_go_away", codec_serialize_go_away,
                "serialize_go_away($self, last_stream_id, error_code, debug_data=None)\n--\n\n"
                "Serialize GOAWAY, the connection-shutdown frame on stream 0."),
    fast_method("serialize_rst_stream", codec_serialize_rst_stream,
                "serialize_rst_stream($self, stream_id, error_code)\n--\n\n"
                "Serialize RST_STREAM, which ends one stream abruptly."),
    {nullptr, nullptr, 0, nullptr},
};

// The null setter makes `role_client` read-only from Python.
PyGetSetDef kGetSet[] = {
    {"role_client", &codec_role_client, nullptr, "True for the client role.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The part before the `--` line follows CPython's convention for a text signature, which
// inspect.signature reads, so it has to stay in step with kNewParams and the default in construct.
// No text follows it, so the class's docstring is empty.
constexpr const char kClassDoc[] = "H2Codec(role=\"client\")\n--\n\n";

// The zero entry ends the list and must stay last. The const_cast is needed because a slot holds a
// plain `void*`.
PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&H2CodecConstructor::tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&codec_dealloc)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetSet},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

// Unlike the two HTTP/1 head classes, this one may be instantiated from Python. Without
// Py_TPFLAGS_BASETYPE it can't be subclassed, so an object of this type always has exactly the
// layout given here.
PyType_Spec kSpec = {"wendrel._wendrel.H2Codec", basic_size<H2CodecState>(), 0, Py_TPFLAGS_DEFAULT,
                     kSlots};

}  // namespace

// Defined outside the unnamed namespace so that other source files can refer to it. The third
// argument gives calls of the class a direct path that skips tp_new; both come from
// H2CodecConstructor and so treat the role alike.
TypeCell h2_codec_type{"H2Codec", &kSpec, &H2CodecConstructor::vectorcall};

}  // namespace wendrel::binding
