// The client half of H1Codec: H1ResponseHead, the event of a parsed response
// head, and H1Codec.receive_head, which makes it.
#include <cstring>

#include "binding/h1.hpp"
#include "binding/header_map.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/convert.hpp"
#include "binding/runtime/getters.hpp"
#include "core/http1/response_decode.hpp"

namespace wendrel::binding {

using core::http1::DecodedLength;

namespace {

// Immutable once made: no lock. `headers` is the one HeaderMap object every
// read of the attribute returns.
struct ResponseHeadState {
  std::uint16_t status;
  bool keep_alive;
  bool is_upgrade;
  bool http10;
  // The one source of two attributes: body_kind_str turns it into the framing name and
  // content_length_of into an int or None, so `body_kind` and `content_length` always describe the
  // same value.
  DecodedLength length;
  // An owned reference, null in the empty state and set when receive_event rebuilds the state
  // around the filled map.
  Ref headers;

  // The empty state of an event made before its head is parsed.
  ResponseHeadState() noexcept
      : status(0),
        keep_alive(false),
        is_upgrade(false),
        http10(false),
        length(DecodedLength::zero()) {}
  // Must stay noexcept: receive_event destroys the empty state and builds this one in its place,
  // so a throw in between would leave the Python object without a state; a static_assert there
  // enforces it. The fields of `r.headers` have already been moved into the object behind `map`,
  // so only the small values are read from `r`.
  ResponseHeadState(const core::http1::ResponseHead& r, Ref map) noexcept
      : status(r.status),
        keep_alive(r.keep_alive),
        is_upgrade(r.is_upgrade),
        http10(r.http10),
        length(r.length),
        headers(std::move(map)) {}
};

ResponseHeadState& head_state(PyObject* self) {
  return state_of<ResponseHeadState>(self);
}

// Shows three of the attributes and leaves out the rest. The flag is printed in lower case, not as
// Python's True or False: a kept-alive 200 with a sized body gives `H1ResponseHead(status=200,
// body_kind=length, keep_alive=true)`.
PyObject* rh_repr(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    const ResponseHeadState& st = head_state(self);
    std::string text = "H1ResponseHead(status=" + std::to_string(st.status) +
                       ", body_kind=" + std::string(st.length.body_kind()) +
                       ", keep_alive=" + (st.keep_alive ? "true" : "false") + ")";
    return make_str(text);
  });
}

void rh_dealloc(PyObject* self) {
  dealloc_instance<ResponseHeadState>(self);
}

// Every setter slot is null, so Python code can't assign to the attributes; the lock-free reads
// depend on that.
PyGetSetDef kGetSet[] = {
    {"status", &member_getter<&ResponseHeadState::status>, nullptr, "The status code, 100..999.",
     nullptr},
    {"keep_alive", &member_getter<&ResponseHeadState::keep_alive>, nullptr,
     "Whether the connection may carry another exchange after this response.", nullptr},
    {"headers", &member_getter<&ResponseHeadState::headers>, nullptr,
     "The response's header fields (a `HeaderMap`).", nullptr},
    {"body_kind", &member_getter<&ResponseHeadState::length, &body_kind_str>, nullptr,
     "How the body is framed: one of \"empty\", \"length\", \"chunked\" and \"close\".", nullptr},
    {"content_length", &member_getter<&ResponseHeadState::length, &content_length_of>, nullptr,
     "The body length for \"empty\" (0) and \"length\", else `None`.", nullptr},
    {"is_upgrade", &member_getter<&ResponseHeadState::is_upgrade>, nullptr,
     "The response switches protocols (101, or a 2xx answer to CONNECT): the connection becomes "
     "a raw tunnel that the caller takes over.",
     nullptr},
    {"http10", &member_getter<&ResponseHeadState::http10>, nullptr,
     "The response was HTTP/1.0: the driver should downgrade later requests on the reused "
     "connection to HTTP/1.0.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char kClassDoc[] =
    "A parsed HTTP/1 response head (the event `receive_head` yields).";

PyType_Slot kSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&rh_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&rh_repr)},
    {Py_tp_getset, kGetSet},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

// With instantiation disallowed, calling the class from Python raises TypeError; instances come
// from receive_event, which makes them through new_instance.
PyType_Spec kSpec = {"wendrel._wendrel.H1ResponseHead", basic_size<ResponseHeadState>(), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kSlots};

constexpr Param kReceiveParams[] = {{"data", true}};
constexpr Signature kReceiveSig{"H1Codec.receive_head()", kReceiveParams, 1};

}  // namespace

TypeCell h1_response_head_type{"H1ResponseHead", &kSpec};

PyObject* codec_receive_head(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kReceiveSig> argv;
    WENDREL_TRY(parse_args(kReceiveSig, args, nargs, kwnames, argv));
    // The decoder is a template argument, so its head type must match the ResponseHeadState
    // constructor. The caller's own object is passed on, not a converted view, because the codec
    // may have to hold a reference to it. The result is None while the head is still incomplete.
    return receive_event<ResponseHeadState, &core::http1::decode_response_head>(
        self, argv[0], h1_response_head_type, core::http1::kMalformedResponse);
  });
}

}  // namespace wendrel::binding
