// Debug text of a stream identifier.
#include "core/http2/stream_id.hpp"

namespace wendrel::core::http2 {

std::string StreamId::debug_text() const {
  std::string text = "StreamId(";
  text += std::to_string(value_);
  text += ')';
  return text;
}

}  // namespace wendrel::core::http2
