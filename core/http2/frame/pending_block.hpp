// `PendingHeaderBlock`: a header block whose HEADERS frame arrived without
// END_HEADERS and that waits for its CONTINUATION frames.
#pragma once

#include <cstdint>
#include <string>

#include "core/http2/frame/headers.hpp"

namespace wendrel::core::http2::frame {

struct PendingHeaderBlock {
  Headers frame;  // stream, HEADERS flags, and what was decoded so far
  // The block's bytes not yet decoded (a representation cut by a frame
  // boundary); the next CONTINUATION payload is appended here.
  std::string buf;
  // CONTINUATION frames without END_HEADERS received for this block.
  std::uint64_t continuation_frames_count = 0;
};

}  // namespace wendrel::core::http2::frame
