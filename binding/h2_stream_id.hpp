// The stream identifier argument of every HTTP/2 method.
#pragma once

#include "binding/runtime/error.hpp"
#include "core/http2/stream_id.hpp"

namespace wendrel::binding {

// A stream identifier, converted with the other arguments as an unsigned
// 32-bit integer (so that their type errors come in order): accepted when
// its reserved bit is clear, else ValueError("invalid stream ID -- MSB is
// set") naming `param`. Call it before taking an object's lock, so that a
// refused identifier changes nothing.
Result<core::http2::StreamId> checked_stream_id(std::uint32_t raw, const char* param);
// `checked_stream_id` for a frame that belongs to a stream: identifier 0,
// the connection, is refused too, with ValueError("invalid stream ID -- 0
// is the connection, not a stream") naming `param`.
Result<core::http2::StreamId> checked_stream(std::uint32_t raw, const char* param);

}  // namespace wendrel::binding
