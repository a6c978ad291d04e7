// H1Codec: the Python class through which a driver speaks HTTP/1 on one
// connection. This file holds the object, request serialization and the
// body methods; the response head event is in h1_client.cpp.
//
// Lock scopes: serialize_request validates, copies the caller's map and
// builds the head without the codec's lock and takes it once, to store the
// method and the new encoder. serialize_trailers copies the trailer map
// while holding it (codec before map, never the reverse).
#include "binding/h1.hpp"

#include <array>
#include <cstring>

#include "binding/header_map.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/bytes.hpp"
#include "binding/runtime/convert.hpp"
#include "binding/runtime/once.hpp"
#include "core/http1/request_encode.hpp"

namespace wendrel::binding {

using core::http::HeaderMap;
using core::http::HeaderName;
using core::http1::BodyLength;
using core::http1::EncodedBuf;
using core::http1::Encoder;
using core::http1::encoder_error_text;

namespace {

CodecState& state(PyObject* self) {
  return state_of<CodecState>(self);
}

// Copies the encoder's text into an owned string and makes it a ValueError, the form in which the
// body methods report a framing failure.
LazyError encoder_error(core::http1::EncoderError e) {
  return LazyError::value_error(std::string(encoder_error_text(e)));
}

}  // namespace

// --- words every event shares --------------------------------------------------------

namespace {

// The four body kinds, made once for the process: reading one from an event
// allocates nothing.
OnceCell body_kind_words;

}  // namespace

// Returns a new reference, or nullptr if the shared tuple of words could not be made. The words
// are ASCII, so Python stores one byte per character and both the length and the bytes can be
// compared directly. Length alone does not decide: "empty" and "close" both have five characters,
// and memcmp tells them apart. A kind outside the four words still works, but gets a newly made
// string.
PyObject* body_kind_str(const core::http1::DecodedLength& length) {
  const std::string_view kind = length.body_kind();
  PyObject* words = interned_words(body_kind_words, [] {
    return std::array<std::string_view, 4>{"empty", "length", "chunked", "close"};
  });
  if (!words) return nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(words); ++i) {
    PyObject* w = PyTuple_GET_ITEM(words, i);
    if (PyUnicode_GET_LENGTH(w) == static_cast<Py_ssize_t>(kind.size()) &&
        std::memcmp(PyUnicode_DATA(w), kind.data(), kind.size()) == 0)
      return Py_NewRef(w);
  }
  return str_from_utf8(kind);
}

namespace {

// --- constructor ----------------------------------------------------------------

constexpr Signature kNewSig{"H1Codec.__new__()"};

Result<Ref> construct(PyTypeObject* type, const ArgsOf<kNewSig>&) {
  return new_instance<CodecState>(type);
}

using CodecConstructor = Constructor<kNewSig, &construct>;

// --- serialize_request ------------------------------------------------------------

constexpr Param kRequestParams[] = {
    {"method", true},   {"url", true}, {"headers"},        {"http10"},
    {"content_length"}, {"chunked"},   {"trailer_fields"},
};
// The first three parameters may be given by position; the rest are keyword-only. The order of the
// table fixes the indexes that convert_request_args reads, so the two must change together.
constexpr Signature kRequestSig{"H1Codec.serialize_request()", kRequestParams, 3};

// The arguments, converted and checked in order before anything happens.
struct RequestArgs {
  // The method and the URL are views that own no text, so this struct must not be kept beyond the
  // call whose arguments filled it.
  std::string_view method;
  std::string_view url;
  std::optional<HeaderMapRef> headers;
  bool http10 = false;
  // Optional, so that a declared length of 0 stays distinct from no length given.
  std::optional<std::uint64_t> content_length;
  bool chunked = false;
  std::vector<std::string> trailer_fields;
};

// Fills `a` in parameter order and returns at the first failure, so with several bad arguments the
// earliest one is reported. `a` may then be partly filled and must not be used.
Status convert_request_args(const ArgsOf<kRequestSig>& argv, RequestArgs& a) {
  WENDREL_ASSIGN(a.method, to_str_utf8(argv[0], "method"));
  WENDREL_ASSIGN(a.url, to_str_utf8(argv[1], "url"));
  // is_absent serves the parameters whose default is None. The bool and trailer_fields tests below
  // look only for an omitted argument, so an explicit None there goes on to the converter.
  if (!is_absent(argv[2])) WENDREL_ASSIGN(a.headers, extract_header_map_ref(argv[2], "headers"));
  if (argv[3]) WENDREL_ASSIGN(a.http10, to_bool(argv[3], "http10"));
  if (!is_absent(argv[4])) WENDREL_ASSIGN(a.content_length, to_u64(argv[4], "content_length"));
  if (argv[5]) WENDREL_ASSIGN(a.chunked, to_bool(argv[5], "chunked"));
  if (argv[6]) WENDREL_ASSIGN(a.trailer_fields, to_str_sequence(argv[6], "trailer_fields"));
  return Ok{};
}

PyObject* codec_serialize_request(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kRequestSig> argv;
    WENDREL_TRY(parse_args(kRequestSig, args, nargs, kwnames, argv));
    RequestArgs a;
    WENDREL_TRY(convert_request_args(argv, a));
    // A null pointer stands for no content length. The pointer leads into `a`, which outlives this
    // call.
    const BodyLength length =
        BodyLength::from_args(a.chunked, a.content_length ? &*a.content_length : nullptr);
    auto method = core::http::Method::parse(a.method);
    if (!method)
      return fail(h1_value_error(core::http1::kInvalidMethodContext,
                                 core::http::method_error_text(core::http::MethodError::Invalid)));
    auto url = core::http::Uri::parse(a.url);
    if (!url)
      return fail(
          h1_value_error(core::http1::kInvalidUrlContext, core::http::uri_error_text(url.error())));
    HeaderMap headers;
    // The copy separates the request from later changes to the caller's map. Without headers, the
    // empty map goes on to the encoder.
    if (a.headers) WENDREL_ASSIGN(headers, header_map_clone_inner(*a.headers));
    std::vector<HeaderName> trailer_names;
    trailer_names.reserve(a.trailer_fields.size());
    for (const std::string& field : a.trailer_fields) {
      // One name that does not parse fails the whole request, before any head is built. The parsed
      // names go to the encoder, and serialize_trailers later emits only fields declared here.
      auto name = HeaderName::parse(field);
      if (!name)
        return fail(LazyError::value_error(std::string(core::http1::kInvalidTrailerFieldName)));
      trailer_names.push_back(std::move(*name));
    }
    auto request = core::http1::encode_request(*method, url.value(), std::move(headers), a.http10,
                                               length, std::move(trailer_names));
    // An empty result is reported as a full header map; the method, the URL and the trailer names
    // have already been checked above.
    if (!request) return fail(header_map_full_error());
    // The result exists before the codec changes: a MemoryError leaves it
    // as it was.
    auto head = bytes_of(request->head);
    if (!head) return head;
    CodecState& st = state(self);
    // Declared outside the lock's scope so that the replaced encoder is destroyed only after the
    // lock is released.
    std::optional<Encoder> old_encoder;
    {
      WENDREL_LOCK(guard, st.lock);
      st.codec.req_method = std::move(*method);
      // An encoder left from a body that was never finished is replaced without an error, so a new
      // request can start at any point. The method and the encoder change under one lock, so no
      // other thread sees the one without the other.
      old_encoder = std::exchange(st.codec.encoder, std::move(request->encoder));
    }
    return head;
  });
}

// --- body methods -------------------------------------------------------------------

constexpr Param kChunkParams[] = {{"chunk", true}};
constexpr Signature kDataSig{"H1Codec.serialize_data()", kChunkParams, 1};
constexpr Signature kEndSig{"H1Codec.serialize_end()"};
constexpr Param kTrailersParams[] = {{"trailers", true}};
constexpr Signature kTrailersSig{"H1Codec.serialize_trailers()", kTrailersParams, 1};
constexpr Signature kEofSig{"H1Codec.body_is_eof()"};
constexpr Signature kTakeBodySig{"H1Codec.take_body()"};
constexpr Signature kBufferedSig{"H1Codec.buffered()"};

PyObject* codec_serialize_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kDataSig> argv;
    WENDREL_TRY(parse_args(kDataSig, args, nargs, kwnames, argv));
    auto chunk = to_bytes(argv[0], "chunk");
    if (!chunk) return fail(std::move(chunk).error());
    // A chunk of size 0 is what ends a chunked body, so an empty chunk must not reach the encoder.
    // This return also comes before the state is read, so an empty chunk succeeds even with no
    // body in flight.
    if (chunk->empty()) return bytes_of({});
    CodecState& st = state(self);
    // Only computes the framed size and leaves the encoder's count alone, so a refused chunk
    // changes nothing. With chunked framing, "hello" becomes "5", CRLF, the five bytes and CRLF: 3
    // + 5 + 2 = 10 bytes. With a content length it stays 5.
    auto measure = [&]() -> Result<std::size_t> {
      auto piece = st.codec.frame(chunk.value());
      if (!piece) return fail(encoder_error(piece.error()));
      return piece->size();
    };
    return bytes_from_state(st.lock, measure, [&](char* out, std::size_t) {
      // The result is used unchecked because measure has accepted the same chunk. That holds only
      // while the encoder has not moved on, so advance must come after the copy.
      st.codec.frame(chunk.value())->copy_to(out);
      // Counts the chunk as sent. With a declared length of 10 and 6 bytes counted, a chunk of 5
      // is refused and a chunk of 4 still fits.
      st.codec.advance(chunk.value());
    });
  });
}

PyObject* codec_serialize_end(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kEndSig, args, nargs, kwnames));
    CodecState& st = state(self);
    // A body that fell short still takes its encoder away.
    auto measure = [&]() -> Result<std::size_t> {
      // With no encoder there is nothing to finish, so a second call after a finished body returns
      // empty bytes rather than an error.
      if (!st.codec.encoder) return std::size_t{0};
      auto piece = st.codec.encoder->end();
      if (!piece) {
        // With a declared length of 10 and only 6 bytes sent, this call raises ValueError. The
        // encoder is gone afterwards, so the next call returns empty bytes instead of repeating
        // the error.
        st.codec.take_encoder();
        return fail(encoder_error(piece.error()));
      }
      return piece->size();
    };
    return bytes_from_state(st.lock, measure, [&](char* out, std::size_t) {
      // Taking the encoder out ends the body. end() is then asked again for the piece that measure
      // sized; it succeeded there, so it is not checked here.
      if (auto encoder = st.codec.take_encoder()) encoder->end()->copy_to(out);
    });
  });
}

PyObject* codec_serialize_trailers(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kTrailersSig> argv;
    WENDREL_TRY(parse_args(kTrailersSig, args, nargs, kwnames, argv));
    // The reference to the map is obtained before the codec's lock is taken, so a wrong argument
    // type fails without touching the codec.
    auto ref = extract_header_map_ref(argv[0], "trailers");
    if (!ref) return fail(std::move(ref).error());
    CodecState& st = state(self);
    // The piece is framed under the codec's lock (the trailer map copied
    // under its own lock inside it: codec before map), measured first and
    // framed again to fill the result.
    std::optional<EncodedBuf> piece;
    auto measure = [&]() -> Result<std::size_t> {
      // Clears what an earlier run of measure may have left, so that the fill step cannot copy a
      // piece that no longer matches the returned size.
      piece.reset();
      if (!st.codec.encoder) return std::size_t{0};
      HeaderMap trailers;
      // A failure to copy the map returns with the encoder still in place, so the call can be
      // repeated. A framing failure below takes the encoder away, as in serialize_end.
      WENDREL_ASSIGN(trailers, header_map_clone_inner(ref.value()));
      auto framed = st.codec.encoder->end_with_trailers(trailers);
      if (!framed) {
        st.codec.take_encoder();
        return fail(encoder_error(framed.error()));
      }
      piece = std::move(framed).value();
      return piece->size();
    };
    return bytes_from_state(st.lock, measure, [&](char* out, std::size_t) {
      if (piece) piece->copy_to(out);
      // The body ends here, once its last bytes are in the result. Without an encoder, piece is
      // empty and this step has nothing to do.
      st.codec.take_encoder();
    });
  });
}

PyObject* codec_body_is_eof(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                            PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kEofSig, args, nargs, kwnames));
    CodecState& st = state(self);
    // The lock keeps the answer from being read while another call replaces or takes the encoder.
    WENDREL_LOCK(guard, st.lock);
    return Ref::borrow(st.codec.body_is_eof() ? Py_True : Py_False);
  });
}

PyObject* codec_take_body(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kTakeBodySig, args, nargs, kwnames));
    CodecState& st = state(self);
    Ref released;  // the bytes object the buffer viewed, dropped after the lock
    return bytes_from_state(
        st.lock, [&]() -> Result<std::size_t> { return st.codec.read_buf.size(); },
        [&](char* out, std::size_t size) {
          // An empty buffer may have a null data pointer, which memcpy must not be given even for
          // a size of 0.
          if (size) std::memcpy(out, st.codec.read_buf.data(), size);
          // The order matters: the buffer may view memory owned by st.borrowed, so the bytes are
          // copied first, then the view is cleared, and only then is the owner let go. Any other
          // order could leave the buffer pointing at freed memory.
          st.codec.clear_read_buf();
          // Moved out rather than released here, since dropping the last reference frees the
          // object, and that work should not run under the codec's lock.
          released = std::move(st.borrowed);
        });
  });
}

PyObject* codec_buffered(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kBufferedSig, args, nargs, kwnames));
    CodecState& st = state(self);
    std::size_t n;
    {
      // Only the size is read under the lock; the Python int is made afterwards, so neither its
      // allocation nor its failure happens while the lock is held.
      WENDREL_LOCK(guard, st.lock);
      n = st.codec.read_buf.size();
    }
    Ref r = Ref::steal(PyLong_FromSize_t(n));
    if (!r) return fail_fetch();
    return r;
  });
}

// Runs when the last reference is gone, so no other caller can be using the state and no lock is
// taken.
void codec_dealloc(PyObject* self) {
  dealloc_instance<CodecState>(self);
}

// In the order of the class's method table; the server half
// (receive_request_head, serialize_response) lives in h1_server.cpp.
PyMethodDef kMethods[] = {
    fast_method("serialize_request", codec_serialize_request,
                "serialize_request($self, method, url, headers=None, *, http10=False, "
                "content_length=None, chunked=False, trailer_fields=...)\n--\n\n"
                "Serialize a request head (request line and header fields).\n\n"
                "`content_length` or `chunked` picks the body framing; neither means no body. "
                "Returns the head bytes; the body encoder is retained for `serialize_data` and "
                "`serialize_end`."),
    fast_method("serialize_data", codec_serialize_data,
                "serialize_data($self, chunk)\n--\n\n"
                "Frame one body chunk: the chunked size line and CRLF around it, or the chunk "
                "unchanged for a content-length body. A chunk that would pass the declared "
                "length is refused, and nothing changes."),
    fast_method("serialize_end", codec_serialize_end,
                "serialize_end($self)\n--\n\n"
                "Finish the body: the chunked terminator, or nothing for a content-length body. "
                "Fails when a declared content length was not filled."),
    fast_method("serialize_trailers", codec_serialize_trailers,
                "serialize_trailers($self, trailers)\n--\n\n"
                "Finish a chunked body with trailer fields instead of the bare terminator. Only "
                "the fields declared as trailer fields when the request was serialized are "
                "emitted; the rest are dropped."),
    fast_method("body_is_eof", codec_body_is_eof,
                "body_is_eof($self)\n--\n\n"
                "True when the framing in flight carries no body (a bodiless response to HEAD, "
                "204 or 304, or a zero-length request), so the driver need not read the "
                "caller's body; no encoder in flight also counts as no body."),
    fast_method("receive_head", codec_receive_head,
                "receive_head($self, data)\n--\n\n"
                "Feed received bytes. If a full response head is now available, consume it and "
                "return an `H1ResponseHead`; the leftover bytes are the start of the body, "
                "drained with `take_body`. Return `None` if more bytes are needed."),
    fast_method("receive_request_head", codec_receive_request_head,
                "receive_request_head($self, data)\n--\n\n"
                "Feed received bytes. If a full request head is available, consume it and "
                "return an `H1RequestHead`; the leftover bytes are the start of the request "
                "body, drained with `take_body`. The request method is recorded for "
                "`serialize_response`. Return `None` if more bytes are needed."),
    fast_method("serialize_response", codec_serialize_response,
                "serialize_response($self, status, headers=None, *, keep_alive=True, "
                "http10=False, content_length=None, chunked=False)\n--\n\n"
                "Serialize a response head (status line and header fields, ending with a "
                "`date` field unless `headers` holds one).\n\n"
                "`content_length` or `chunked` picks the body framing; neither means an empty "
                "body. Answers to HEAD, 2xx answers to CONNECT, 101, 204 and 304 carry no body; "
                "an HTTP/1.0 body of unknown length is close-delimited. Returns the head bytes; "
                "the body encoder is retained for `serialize_data` and `serialize_end`."),
    fast_method("take_body", codec_take_body,
                "take_body($self)\n--\n\n"
                "Drain the bytes buffered after the head (the body bytes already received) for "
                "the body decoder."),
    fast_method("buffered", codec_buffered,
                "buffered($self)\n--\n\n"
                "The number of bytes buffered (an unparsed head, or body bytes after a head)."),
    {nullptr, nullptr, 0, nullptr},
};

// The text up to the "--" line is the signature, which Python splits off as __text_signature__ and
// leaves out of __doc__. The method docs above use the same form, so the marker and the blank line
// after it must stay exact.
constexpr const char kClassDoc[] = "H1Codec()\n--\n\nA synchronous HTTP/1 client codec.";

// The entry with slot 0 ends the list and must stay last, as must the null entry in kMethods.
PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&CodecConstructor::tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&codec_dealloc)},
    {Py_tp_methods, kMethods},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

// Python splits the name at its last dot into the module and the class name. The 0 after the basic
// size means instances have no variable-length part. Without the base-type flag, Python code
// cannot subclass H1Codec.
PyType_Spec kSpec = {"wendrel._wendrel.H1Codec", basic_size<CodecState>(), 0, Py_TPFLAGS_DEFAULT,
                     kSlots};

}  // namespace

// The type can be called through vectorcall as well as through tp_new; both come from
// CodecConstructor, so argument checks and construction are defined once.
TypeCell h1_codec_type{"H1Codec", &kSpec, &CodecConstructor::vectorcall};

// Joins the two texts with nothing between them, so the context must bring its own separator at
// its end.
LazyError h1_value_error(std::string_view context, std::string_view detail) {
  std::string message(context);
  message += detail;
  return LazyError::value_error(std::move(message));
}

}  // namespace wendrel::binding
