// `DataInFlight`: a large DATA frame that arrives over several calls and
// whose data go straight into storage the caller made for them (the
// event's payload to be), instead of gathering in the receive buffer and
// being copied out of it: each byte is copied once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/http2/frame/events.hpp"
#include "core/http2/frame/frame.hpp"

namespace wendrel::core::http2 {

struct DataInFlight {
  frame::FrameHead head;
  std::uint32_t received = 0;  // payload bytes taken, pad length byte and padding included
  frame::PayloadStore store;   // the data alone, without pad length byte and padding

  std::uint32_t missing() const noexcept { return head.length - received; }

  // Takes the next `bytes` of the payload (at most missing()), copying
  // those that are data into the store.
  void take(std::string_view bytes) noexcept {
    const std::size_t from = head.has(frame::flags::kPadded) ? 1 : 0;  // where the data start
    const std::size_t lo = std::max<std::size_t>(received, from);
    const std::size_t hi = std::min<std::size_t>(received + bytes.size(), from + store.size());
    if (lo < hi) std::memcpy(store.data() + (lo - from), bytes.data() + (lo - received), hi - lo);
    received += static_cast<std::uint32_t>(bytes.size());
  }
};

}  // namespace wendrel::core::http2
