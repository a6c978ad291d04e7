// H2Codec.receive: the codec's lock is held while the bytes are appended
// and every complete frame is cut, loaded and decoded; the events are made
// into Python objects only after it is released.
//
// By then the frames are consumed and the HPACK decoder has moved, so a
// call whose events cannot all be made (memory ran out) cannot be repeated:
// it stops the codec's decoding, and later calls raise the fixed
// H2ProtocolError of a stopped codec. Running out of memory under the lock
// stops it the same way, in the core.
//
// A large DATA frame arriving over many calls goes into the bytes object
// that becomes its event's `data`: the object is made between two lock
// scopes (offer_payload_store), the codec fills it under its lock as the
// frame arrives, and hands it back in the call that completes the frame,
// after which the event takes it over unlocked.
#include "binding/exceptions.hpp"
#include "binding/h2_codec.hpp"
#include "binding/h2_events.hpp"
#include "binding/runtime/args.hpp"
#include "binding/runtime/bytes.hpp"
#include "binding/runtime/convert.hpp"
#include "core/http2/connection/frame_decode.hpp"

namespace wendrel::binding {
namespace {

namespace frame = core::http2::frame;

constexpr Param kReceiveParams[] = {{"data", true}};
constexpr Signature kReceiveSig{"H2Codec.receive()", kReceiveParams, 1};

Result<Ref> events_to_list(frame::Received& received) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(received.events.size())));
  if (!list) return fail_fetch();
  Py_ssize_t i = 0;
  for (auto& ev : received.events) {
    auto obj = h2_event_to_py(std::move(ev), received);
    if (!obj) return fail(std::move(obj).error());
    PyList_SET_ITEM(list.get(), i++, std::move(obj).value().release());
  }
  return list;
}

Status stop_decoding(H2CodecState& st) {
  WENDREL_LOCK(guard, st.lock);
  st.codec.decoding_stopped = true;
  return Ok{};
}

// The events of a call that consumed its frames, or the failure that made
// them undeliverable, after which the codec decodes nothing more.
Result<Ref> deliver(H2CodecState& st, frame::Received& received) {
  auto list = [&]() -> Result<Ref> {
    try {
      return events_to_list(received);
    } catch (...) {
      (void)stop_decoding(st);
      throw;
    }
  }();
  if (!list) WENDREL_TRY(stop_decoding(st));
  return list;
}

// A connection error as the exception it raises; one that cannot be made
// for want of memory stops the codec like any other failure to deliver.
Result<Ref> connection_error(H2CodecState& st, frame::ConnectionError& e) {
  h2_protocol_error(e.reason, std::move(e.message)).raise();
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) WENDREL_TRY(stop_decoding(st));
  return fail_fetch();
}

void release_bytes(void* owner) noexcept {
  Py_DECREF(static_cast<PyObject*>(owner));
}

// Makes the bytes object that a large DATA frame's data are to arrive in,
// unlocked, and hands it to the codec under its lock, which from then on
// fills it and delivers it as the event's `data`. A store the codec cannot
// use any more comes back and is released after the unlock. Without the
// memory for it the frame goes on gathering in the buffer, and a later
// call asks again.
void offer_payload_store(H2CodecState& st, const frame::PayloadWanted& wanted) {
  char* data = nullptr;
  auto made = new_bytes(wanted.size, &data);
  if (!made) return;
  frame::PayloadStore store(data, wanted.size, std::move(made).value().release(), &release_bytes);
  frame::PayloadStore unused;
  {
    auto taken = st.lock.enter();
    if (!taken) return;  // only a re-entry fails, and none is possible here
    unused = core::http2::store_payload(st.codec, wanted, std::move(store));
  }
}

}  // namespace

PyObject* h2_codec_receive(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kReceiveSig> argv;
    WENDREL_TRY(parse_args(kReceiveSig, args, nargs, kwnames, argv));
    auto data = to_bytes(argv[0], "data");
    if (!data) return fail(std::move(data).error());
    H2CodecState& st = h2_codec_state(self);
    frame::Received received;
    core::Status<frame::ConnectionError> status = core::Ok{};
    {
      WENDREL_LOCK(guard, st.lock);
      status = core::http2::decode_frames(st.codec, data.value(), received);
    }
    if (!status) return connection_error(st, status.error());
    if (received.payload_wanted) offer_payload_store(st, *received.payload_wanted);
    return deliver(st, received);
  });
}

}  // namespace wendrel::binding
