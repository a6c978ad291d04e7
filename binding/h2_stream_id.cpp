// The stream identifier converter; see h2_stream_id.hpp.
#include "binding/h2_stream_id.hpp"

namespace wendrel::binding {

// Identifier 0 passes here, so methods that may name the connection call this directly.
Result<core::http2::StreamId> checked_stream_id(std::uint32_t raw, const char* param) {
  auto id = core::http2::StreamId::from_caller(raw);
  if (!id) return fail(LazyError::value_error(core::http2::kStreamIdMsbSetText).with_param(param));
  return *id;
}

// The reserved bit is tested first: 0x80000000 gets the MSB message, a plain 0 the zero message.
Result<core::http2::StreamId> checked_stream(std::uint32_t raw, const char* param) {
  auto id = checked_stream_id(raw, param);
  // A failed id holds no value to ask, so it keeps its own error.
  if (id && id->is_connection())
    return fail(LazyError::value_error(core::http2::kStreamIdZeroText).with_param(param));
  return id;
}

}  // namespace wendrel::binding
