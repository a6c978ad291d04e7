// H1BodyDecoder: the Python class around the HTTP/1 body decoder.
//
// Argument types are checked before the decoder's lock is taken, and no
// Python object is made or released while it is held: a chunk's bytes
// object is made between two lock scopes (runtime/bytes.hpp), so running
// out of memory leaves the decoder where it was.
#include <cstring>

#include "binding/h1.hpp"
#include "binding/header_map.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/bytes.hpp"
#include "binding/runtime/convert.hpp"
#include "core/http1/body_decoder.hpp"
#include "core/http1/error.hpp"

namespace wendrel::binding {

using core::http1::BodyDecoder;

namespace {

struct BodyDecoderState {
  ObjectLock lock;
  BodyDecoder decoder;
  // The bytes object the decoder reads in place (see InputBuf), kept alive
  // while the decoder views it.
  Ref borrowed;

  explicit BodyDecoderState(BodyDecoder&& d) : decoder(std::move(d)) {}
};

BodyDecoderState& state(PyObject* self) {
  return state_of<BodyDecoderState>(self);
}

// The borrowed object itself when `data` is all of it (a body that arrived
// in one piece is handed on without a copy); null otherwise. Only a new
// reference is taken, so this may run under the lock.
Ref whole_borrowed(const BodyDecoderState& st, std::string_view data) {
  PyObject* b = st.borrowed.get();
  if (b && PyBytes_CheckExact(b) && data.data() == PyBytes_AS_STRING(b) &&
      data.size() == static_cast<std::size_t>(PyBytes_GET_SIZE(b)))
    return Ref::borrow(b);
  return Ref();
}

// Moves the borrowed object into `out` (empty) once the decoder no longer
// views it (it read the view to its end, or copied a small rest of it), for
// release after the lock.
void take_unviewed(BodyDecoderState& st, Ref& out) noexcept {
  if (!out && !st.decoder.buffer().is_borrowed()) out = std::move(st.borrowed);
}

constexpr Param kNewParams[] = {{"kind", true}, {"length"}};
constexpr Signature kNewSig{"H1BodyDecoder.__new__()", kNewParams, 2};
constexpr Param kFeedParams[] = {{"data", true}};
constexpr Signature kFeedSig{"H1BodyDecoder.feed()", kFeedParams, 1};
constexpr Signature kMarkEofSig{"H1BodyDecoder.mark_eof()"};
constexpr Signature kDecodeSig{"H1BodyDecoder.decode()"};
constexpr Signature kTakeBufferedSig{"H1BodyDecoder.take_buffered()"};
constexpr Signature kTakeTrailersSig{"H1BodyDecoder.take_trailers()"};

Result<Ref> construct(PyTypeObject* type, const ArgsOf<kNewSig>& argv) {
  auto kind = to_str_utf8(argv[0], "kind");
  if (!kind) return fail(std::move(kind).error());
  std::uint64_t length = 0;
  if (argv[1]) WENDREL_ASSIGN(length, to_u64(argv[1], "length"));
  return new_instance<BodyDecoderState>(type, BodyDecoder::from_kind(kind.value(), length));
}

using BodyDecoderConstructor = Constructor<kNewSig, &construct>;

PyObject* bd_feed(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kFeedSig> argv;
    WENDREL_TRY(parse_args(kFeedSig, args, nargs, kwnames, argv));
    auto data = to_bytes(argv[0], "data");
    if (!data) return fail(std::move(data).error());
    BodyDecoderState& st = state(self);
    Ref old;  // released after the lock
    {
      WENDREL_LOCK(guard, st.lock);
      if (st.decoder.feed_borrowed(data.value())) {
        old = std::exchange(st.borrowed, Ref::borrow(argv[0]));
      } else {
        old = std::move(st.borrowed);  // what was left of it is copied
      }
    }
    return Ref::borrow(Py_None);
  });
}

PyObject* bd_mark_eof(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kMarkEofSig, args, nargs, kwnames));
    BodyDecoderState& st = state(self);
    WENDREL_LOCK(guard, st.lock);
    st.decoder.mark_eof();
    return Ref::borrow(Py_None);
  });
}

PyObject* bd_decode(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kDecodeSig, args, nargs, kwnames));
    BodyDecoderState& st = state(self);
    Ref released;  // declared before the guards: dropped after the lock
    for (;;) {
      std::size_t size;
      {
        WENDREL_LOCK(guard, st.lock);
        auto step = st.decoder.next();
        take_unviewed(st, released);
        if (!step) return fail(malformed_body_error(step.error()));
        if (step->type != BodyDecoder::Step::Type::Data) return Ref::borrow(Py_None);
        if (Ref whole = whole_borrowed(st, step->data)) {
          st.decoder.consume_data(step->data.size());
          take_unviewed(st, released);
          return whole;
        }
        size = step->data.size();
      }
      char* out = nullptr;
      auto chunk = new_bytes(size, &out);
      if (!chunk) return chunk;
      {
        WENDREL_LOCK(guard, st.lock);
        auto step = st.decoder.next();
        take_unviewed(st, released);
        // Another thread may have decoded meanwhile: then start again.
        if (step && step->type == BodyDecoder::Step::Type::Data && step->data.size() >= size) {
          std::memcpy(out, step->data.data(), size);
          st.decoder.consume_data(size);
          take_unviewed(st, released);
          return chunk;
        }
      }
    }
  });
}

PyObject* bd_take_buffered(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kTakeBufferedSig, args, nargs, kwnames));
    BodyDecoderState& st = state(self);
    Ref old;  // released after the lock
    {
      WENDREL_LOCK(guard, st.lock);
      if (Ref whole = whole_borrowed(st, st.decoder.buffer().view())) {
        st.decoder.buffer().clear();
        old = std::move(st.borrowed);
        return whole;
      }
    }
    return bytes_from_state(
        st.lock, [&]() -> Result<std::size_t> { return st.decoder.buffer().size(); },
        [&](char* out, std::size_t size) {
          if (size) std::memcpy(out, st.decoder.buffer().view().data(), size);
          st.decoder.buffer().clear();
          old = std::move(st.borrowed);
        });
  });
}

PyObject* bd_take_trailers(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kTakeTrailersSig, args, nargs, kwnames));
    BodyDecoderState& st = state(self);
    std::optional<core::http::HeaderMap> trailers;
    {
      WENDREL_LOCK(guard, st.lock);
      trailers = st.decoder.take_trailers();
    }
    if (!trailers) return Ref::borrow(Py_None);
    auto map = header_map_into_py(std::move(*trailers));
    if (!map) {
      // Out of memory: the trailers go back (header_map_into_py leaves its
      // argument alone when it fails) for a later call.
      WENDREL_LOCK(guard, st.lock);
      st.decoder.put_back_trailers(std::move(*trailers));
    }
    return map;
  });
}

PyObject* bd_is_complete(PyObject* self, void*) {
  return boundary([&]() -> Result<Ref> {
    BodyDecoderState& st = state(self);
    WENDREL_LOCK(guard, st.lock);
    return Ref::borrow(st.decoder.is_complete() ? Py_True : Py_False);
  });
}

void bd_dealloc(PyObject* self) {
  dealloc_instance<BodyDecoderState>(self);
}

PyMethodDef kMethods[] = {
    fast_method("feed", bd_feed, "feed($self, data)\n--\n\nAppend received body bytes."),
    fast_method("mark_eof", bd_mark_eof,
                "mark_eof($self)\n--\n\nSignal that the transport closed (close-delimited "
                "bodies end here)."),
    fast_method("decode", bd_decode,
                "decode($self)\n--\n\nPull one body chunk: `bytes` if available, else `None`. "
                "`is_complete` tells the end of the body from the need for more bytes."),
    fast_method("take_buffered", bd_take_buffered,
                "take_buffered($self)\n--\n\nDrain and return the bytes buffered past the "
                "completed body: the start of the next pipelined message, which the server "
                "driver carries into the next request's codec."),
    fast_method("take_trailers", bd_take_trailers,
                "take_trailers($self)\n--\n\nThe chunked trailers once the body is complete, if "
                "the peer sent any; taken, so `None` afterwards."),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetSet[] = {
    {"is_complete", &bd_is_complete, nullptr, "True once the whole body has been decoded.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char kClassDoc[] =
    "H1BodyDecoder(kind, length=0)\n--\n\n"
    "A synchronous HTTP/1 body decoder for content-length, chunked and close-delimited bodies.";

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&BodyDecoderConstructor::tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&bd_dealloc)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetSet},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

PyType_Spec kSpec = {"wendrel._wendrel.H1BodyDecoder", basic_size<BodyDecoderState>(), 0,
                     Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

TypeCell h1_body_decoder_type{"H1BodyDecoder", &kSpec, &BodyDecoderConstructor::vectorcall};

LazyError malformed_body_error(const core::http1::BodyError& e) {
  return h1_value_error(core::http1::kMalformedBody, e.text());
}

}  // namespace wendrel::binding
