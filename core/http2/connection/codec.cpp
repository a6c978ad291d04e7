// The connection's limits and the role text.
#include "core/http2/connection/codec.hpp"

#include <limits>

#include "core/base/debug_quote.hpp"

namespace wendrel::core::http2 {

std::uint64_t calc_max_continuation_frames(std::uint64_t header_max,
                                           std::uint64_t frame_max) noexcept {
  // A frame size of 0 leaves no frame to count: one byte is the bound that
  // keeps the division defined.
  std::uint64_t m = header_max / (frame_max == 0 ? 1 : frame_max);
  if (m == 0) m = 1;
  const std::uint64_t extra = m / 4;
  // The comparison comes first because the unsigned sum could wrap to a small cap.
  const std::uint64_t cap = m > std::numeric_limits<std::uint64_t>::max() - extra
                                ? std::numeric_limits<std::uint64_t>::max()
                                : m + extra;
  // Small limits still get five frames: m = 1 has no quarter to add and would otherwise allow one.
  return cap < 5 ? 5 : cap;
}

void Codec::set_max_recv_frame_size(std::uint32_t val) noexcept {
  // Stored as given, 0 included; only the division treats 0 as 1. With the default 16777216-byte
  // list that makes the cap 16777216 + 4194304 = 20971520.
  max_recv_frame_size = val;
  max_continuation_frames = calc_max_continuation_frames(max_header_list_size, max_recv_frame_size);
}

void Codec::set_max_header_list_size(std::uint32_t val) noexcept {
  max_header_list_size = val;
  // The cap depends on this field, so it must be recomputed after the store.
  max_continuation_frames = calc_max_continuation_frames(max_header_list_size, max_recv_frame_size);
}

void Codec::set_send_max_frame_size(std::uint32_t val) noexcept {
  max_send_frame_size = val;
}

std::optional<bool> parse_role(std::string_view role) noexcept {
  if (role == "client") return true;
  if (role == "server") return false;
  return std::nullopt;
}

std::string role_error_text(std::string_view role) {
  std::string out = "role must be 'client' or 'server', got ";
  // Appends to `out` in place, so the fixed text has to be there first.
  append_debug_quoted(out, role);
  return out;
}

}  // namespace wendrel::core::http2
