// The server half of H1Codec: H1RequestHead, the event of a parsed request
// head, with H1Codec.receive_request_head, which makes it, and
// H1Codec.serialize_response.
#include "binding/h1.hpp"
#include "binding/header_map.hpp"
#include "binding/method_str.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/bytes.hpp"
#include "binding/runtime/convert.hpp"
#include "binding/runtime/getters.hpp"
#include "core/http1/request_decode.hpp"
#include "core/http1/response_encode.hpp"

namespace wendrel::binding {

using core::http::HeaderMap;
using core::http1::BodyLength;
using core::http1::DecodedLength;
using core::http1::RecordedMethod;

namespace {

// Immutable once made: no lock. `headers` is the one HeaderMap object every
// read of the attribute returns; the target's str is made on its first read.
struct RequestHeadState {
  core::http::Method method;
  // The target's bytes stay for the life of the event: rq_repr reads them directly, and the str of
  // the `target` attribute is made from them.
  core::Bytes target;
  // Filled through rq_target, the one piece of this state that changes after construction.
  LazyStr target_str;
  // Feeds both `body_kind` and `content_length`, through body_kind_str and content_length_of.
  DecodedLength length;
  bool keep_alive;
  bool expect_continue;
  bool is_upgrade;
  bool http10;
  // Null in the empty state; afterwards an owned reference to the map that receive_event filled.
  Ref headers;

  // The empty state of an event made before its head is parsed.
  RequestHeadState() noexcept
      : length(DecodedLength::zero()),
        keep_alive(false),
        expect_continue(false),
        is_upgrade(false),
        http10(false) {}
  // Takes the head as an rvalue so that the method and target are moved, not copied. Its header
  // fields are already gone by then, moved into the object behind `map`. It must not throw, since
  // receive_event has just destroyed the state that stood in this place.
  RequestHeadState(core::http1::RequestHead&& r, Ref map) noexcept
      : method(std::move(r.method)),
        target(std::move(r.target)),
        length(r.length),
        keep_alive(r.keep_alive),
        expect_continue(r.expect_continue),
        is_upgrade(r.is_upgrade),
        http10(r.http10),
        headers(std::move(map)) {}
};

RequestHeadState& head_state(PyObject* self) {
  return state_of<RequestHeadState>(self);
}

// Needs its own getter because the value is not stored as a Python object from the start:
// target_str calls the lambda when it has no str yet. Bytes that str_from_utf8 can't convert
// therefore matter on this read, not while the head is received.
PyObject* rq_target(PyObject* self, void*) {
  RequestHeadState& st = head_state(self);
  return st.target_str.get([&] { return str_from_utf8(st.target.view()); });
}

// Works from the stored bytes and leaves target_str alone, so printing an event doesn't create the
// cached str. A GET for /a without a body gives `H1RequestHead(method=GET, target=/a,
// body_kind=empty)`.
PyObject* rq_repr(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    const RequestHeadState& st = head_state(self);
    std::string text = "H1RequestHead(method=";
    text += st.method.name();
    text += ", target=";
    text += st.target.view();
    text += ", body_kind=";
    text += st.length.body_kind();
    text += ')';
    return make_str(text);
  });
}

void rq_dealloc(PyObject* self) {
  dealloc_instance<RequestHeadState>(self);
}

PyGetSetDef kGetSet[] = {
    {"method", &member_getter<&RequestHeadState::method, &method_str>, nullptr,
     "The request method: a standard name in upper case, or the extension token as sent.", nullptr},
    {"target", &rq_target, nullptr, "The request-target in origin, absolute or authority form.",
     nullptr},
    {"keep_alive", &member_getter<&RequestHeadState::keep_alive>, nullptr,
     "Whether the connection may carry another exchange after this one.", nullptr},
    {"headers", &member_getter<&RequestHeadState::headers>, nullptr,
     "The request's header fields (a `HeaderMap`).", nullptr},
    {"body_kind", &member_getter<&RequestHeadState::length, &body_kind_str>, nullptr,
     "How the body is framed: one of \"empty\", \"length\", \"chunked\" and \"close\".", nullptr},
    {"content_length", &member_getter<&RequestHeadState::length, &content_length_of>, nullptr,
     "The body length for \"empty\" (0) and \"length\", else `None`.", nullptr},
    {"expect_continue", &member_getter<&RequestHeadState::expect_continue>, nullptr,
     "The client sent an Expect header asking for 100-continue.", nullptr},
    {"is_upgrade", &member_getter<&RequestHeadState::is_upgrade>, nullptr,
     "A CONNECT or Upgrade request: the connection becomes a tunnel.", nullptr},
    {"http10", &member_getter<&RequestHeadState::http10>, nullptr,
     "The request was HTTP/1.0: the response must reflect the version.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char kClassDoc[] =
    "A parsed HTTP/1 request head (the event `receive_request_head` yields).";

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&rq_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&rq_repr)},
    {Py_tp_getset, kGetSet},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

// Python code can't construct this class. The size given here must be that of the state type which
// new_instance and rq_dealloc use, because the state lives inside the object.
PyType_Spec kSpec = {"wendrel._wendrel.H1RequestHead", basic_size<RequestHeadState>(), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kSlots};

constexpr Param kReceiveParams[] = {{"data", true}};
constexpr Signature kReceiveSig{"H1Codec.receive_request_head()", kReceiveParams, 1};

}  // namespace

TypeCell h1_request_head_type{"H1RequestHead", &kSpec};

PyObject* codec_receive_request_head(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                     PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kReceiveSig> argv;
    WENDREL_TRY(parse_args(kReceiveSig, args, nargs, kwnames, argv));
    // Differs from the client's call in the state type, the decoder, the event class and the error
    // prefix; buffering, locking and the None for an incomplete head are shared in receive_event.
    return receive_event<RequestHeadState, &core::http1::decode_request_head>(
        self, argv[0], h1_request_head_type, core::http1::kMalformedRequest);
  });
}

// --- serialize_response ---------------------------------------------------------

namespace {

// The position here is the index that convert_response_args uses, from argv[0] for status to
// argv[5] for chunked. A parameter that is moved or inserted needs the same change there.
constexpr Param kResponseParams[] = {
    {"status", true}, {"headers"}, {"keep_alive"}, {"http10"}, {"content_length"}, {"chunked"},
};
constexpr Signature kResponseSig{"H1Codec.serialize_response()", kResponseParams, 2};

// The initial values are what an omitted argument means: no header fields, not HTTP/1.0, no stated
// length and not chunked.
struct ResponseArgs {
  std::uint16_t status = 0;
  std::optional<HeaderMapRef> headers;
  bool http10 = false;
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
};

// Converted in the order of the signature; the first failure ends the call.
Status convert_response_args(const ArgsOf<kResponseSig>& argv, ResponseArgs& a) {
  WENDREL_ASSIGN(a.status, to_u16(argv[0], "status"));
  // Headers and content_length are tested with is_absent, the three flags with a plain null check.
  // A flag that was passed at all, even as None, therefore goes to to_bool.
  if (!is_absent(argv[1])) WENDREL_ASSIGN(a.headers, extract_header_map_ref(argv[1], "headers"));
  // keep_alive shapes neither the head nor the framing, but must be a bool.
  if (argv[2]) WENDREL_TRY(to_bool(argv[2], "keep_alive"));
  if (argv[3]) WENDREL_ASSIGN(a.http10, to_bool(argv[3], "http10"));
  // A length of 0 is kept apart from no length: the optional then holds 0 instead of being empty.
  if (!is_absent(argv[4])) WENDREL_ASSIGN(a.content_length, to_u64(argv[4], "content_length"));
  if (argv[5]) WENDREL_ASSIGN(a.chunked, to_bool(argv[5], "chunked"));
  return Ok{};
}

LazyError encode_response_error(const core::http1::ResponseError& e) {
  return h1_value_error(core::http1::kEncodeResponseFailed, e.text());
}

}  // namespace

// Lock scopes: the recorded method is read under the codec's lock, the head
// is built without it, and the lock is taken again to store the encoder.
PyObject* codec_serialize_response(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kResponseSig> argv;
    WENDREL_TRY(parse_args(kResponseSig, args, nargs, kwnames, argv));
    ResponseArgs a;
    WENDREL_TRY(convert_response_args(argv, a));
    // Stays empty when no headers were given. Otherwise it is a separate map, so the encoder works
    // on this call's own fields and not on the caller's HeaderMap; it is made before the codec's
    // lock is taken.
    HeaderMap headers;
    if (a.headers) WENDREL_ASSIGN(headers, header_map_clone_inner(*a.headers));
    CodecState& st = state_of<CodecState>(self);
    // The framing of a response depends on the request it answers, as a HEAD response carries no
    // body, so the method must be known before the head is encoded.
    RecordedMethod method;
    {
      WENDREL_LOCK(guard, st.lock);
      method = core::http1::recorded_method(st.codec.req_method);
    }
    // A null pointer stands for no length, so content_length=0 arrives as a pointer to 0. When
    // chunked is given as well, from_args settles which one counts.
    const BodyLength length =
        BodyLength::from_args(a.chunked, a.content_length ? &*a.content_length : nullptr);
    // Yields both the head's bytes and the encoder for its body. On failure the call ends here and
    // the codec keeps the encoder it had.
    auto response = core::http1::encode_response(a.status, headers, method, a.http10, length);
    if (!response) return fail(encode_response_error(response.error()));
    // The result exists before the codec changes.
    auto head = bytes_of(response->head);
    // If the bytes object can't be made, returning now leaves the previous encoder in place, so
    // the codec never holds an encoder for a head that the caller did not get.
    if (!head) return head;
    {
      WENDREL_LOCK(guard, st.lock);
      // This encoder comes from the same encode_response call as the returned head, so the two
      // agree on the framing. The assignment replaces whatever encoder an earlier response left.
      st.codec.encoder = std::move(response->encoder);
    }
    return head;
  });
}

}  // namespace wendrel::binding
