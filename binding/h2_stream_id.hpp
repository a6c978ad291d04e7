// The stream identifier argument of every HTTP/2 method.
#pragma once

#include "binding/runtime/error.hpp"
#include "core/http2/stream_id.hpp"

namespace wendrel::binding {

// An unsigned 32-bit integer (TypeError, OverflowError by the converters'
// rules) whose reserved bit is clear, else ValueError("invalid stream ID --
// MSB is set"); each failure names `param`. Call it before taking an
// object's lock, so that a refused identifier changes nothing.
Result<core::http2::StreamId> to_stream_id(PyObject* obj, const char* param);
// The same rule for an identifier already converted with the other
// arguments (so that their type errors come first).
Result<core::http2::StreamId> checked_stream_id(std::uint32_t raw, const char* param);

}  // namespace wendrel::binding
