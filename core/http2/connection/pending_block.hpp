// `PendingHeaderBlock`: a header block whose HEADERS frame arrived without
// END_HEADERS and that waits for its CONTINUATION frames.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/http2/frame/headers.hpp"

namespace wendrel::core::http2 {

struct PendingHeaderBlock {
  http2::frame::Headers frame;  // stream, HEADERS flags, and what was decoded so far
  // The block's bytes from `start` on are not yet decoded (a representation
  // cut by a frame boundary); the next CONTINUATION payload is appended
  // here. The decoded front before `start` stays until it is the larger
  // part, so that a long field cut across many frames is not moved again
  // with each one.
  std::string buf;
  std::size_t start = 0;
  // CONTINUATION frames without END_HEADERS received for this block.
  std::uint64_t continuation_frames_count = 0;

  std::string_view undecoded() const noexcept { return std::string_view(buf).substr(start); }
};

}  // namespace wendrel::core::http2
