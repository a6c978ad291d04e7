// H2Codec: the Python class that carries one HTTP/2 connection's framing
// state. The object and its setters are in h2_codec.cpp, `receive` with the
// nine frame events in h2_receive.cpp and h2_events.cpp; the serializers
// live in their own file and join the method table through the
// declarations below.
#pragma once

#include <string>

#include "binding/runtime/lock.hpp"
#include "binding/runtime/types.hpp"
#include "core/http2/connection/codec.hpp"

namespace wendrel::binding {

struct H2CodecState {
  static constexpr std::size_t kKeptHeaderFrames = 64 * 1024;

  ObjectLock lock;
  core::http2::Codec codec;
  // Where the header serializers write their frames under the lock, kept
  // from call to call (up to kKeptHeaderFrames) so that a block costs no
  // allocation of its own.
  std::string header_frames;

  explicit H2CodecState(bool role_client) : codec(role_client) {}
};

extern TypeCell h2_codec_type;

inline H2CodecState& h2_codec_state(PyObject* self) {
  return state_of<H2CodecState>(self);
}

// H2Codec.receive (h2_receive.cpp).
PyObject* h2_codec_receive(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames);

}  // namespace wendrel::binding
