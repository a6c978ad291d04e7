// The connection's limits and the role text.
#include "core/http2/codec.hpp"

#include <limits>

#include "core/base/ascii.hpp"

namespace wendrel::core::http2 {
namespace {

// One code point of valid UTF-8 at `s[i]`; advances `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length and how many of its bits belong to the code point. For C3
  // A9 the length is 2, and 3 shifted by six with 0x29 added gives 0xE9.
  int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  // The size test keeps a sequence cut short from being read past the end. `i` may then land
  // beyond the size, which the caller's loop test and substr both tolerate.
  for (int k = 1; k < len && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

// Control characters (C0, DEL, C1) are the ones a debug print escapes.
bool is_printable(char32_t cp) noexcept {
  return !(cp < 0x20 || (cp >= 0x7F && cp < 0xA0));
}

}  // namespace

std::uint64_t calc_max_continuation_frames(std::uint64_t header_max,
                                           std::uint64_t frame_max) noexcept {
  // The setters never store a frame size of 0; should one come here, a
  // frame of one byte is the bound that keeps the division defined.
  std::uint64_t m = header_max / (frame_max == 0 ? 1 : frame_max);
  if (m == 0) m = 1;
  const std::uint64_t extra = m / 4;
  // Checked before adding, as a wrapped sum would turn a huge cap into a tiny one. For a
  // 16777216-byte list in 16384-byte frames, m is 1024 and extra 256, giving 1280, the field's
  // initial value.
  const std::uint64_t cap = m > std::numeric_limits<std::uint64_t>::max() - extra
                                ? std::numeric_limits<std::uint64_t>::max()
                                : m + extra;
  return cap < 5 ? 5 : cap;
}

std::uint64_t usable_frame_size(std::uint32_t val) noexcept {
  if (val == 0) return 1;
  return val > frame::kMaxPayloadLength ? frame::kMaxPayloadLength : val;
}

void Codec::set_max_recv_frame_size(std::uint32_t val) noexcept {
  // Stored before the cap is derived, because the cap is worked out from the field and so from the
  // adjusted size.
  max_recv_frame_size = usable_frame_size(val);
  max_continuation_frames = calc_max_continuation_frames(max_header_list_size, max_recv_frame_size);
}

void Codec::set_max_header_list_size(std::uint32_t val) noexcept {
  max_header_list_size = val;
  // Both receive setters recompute the cap from the two stored fields, so they may be called in
  // either order.
  max_continuation_frames = calc_max_continuation_frames(max_header_list_size, max_recv_frame_size);
}

void Codec::set_send_max_frame_size(std::uint32_t val) noexcept {
  max_send_frame_size = usable_frame_size(val);
}

std::optional<bool> parse_role(std::string_view role) noexcept {
  // The match is exact and case-sensitive: "Client" gives nothing.
  if (role == "client") return true;
  if (role == "server") return false;
  return std::nullopt;
}

std::string role_error_text(std::string_view role) {
  std::string out = "role must be 'client' or 'server', got \"";
  // No increment here: next_code_point moves `i` past the whole character, and `start` keeps where
  // it began.
  for (std::size_t i = 0; i < role.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(role, i);
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (is_printable(cp)) {
          out.append(role.substr(start, i - start));
        } else {
          out += "\\u{";
          bool digits = false;
          for (int shift = 20; shift >= 0; shift -= 4) {
            const unsigned nibble = (cp >> shift) & 0xF;
            if (nibble == 0 && !digits && shift > 0) continue;
            digits = true;
            out += kHexDigitsLower[nibble];
          }
          out += '}';
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace wendrel::core::http2
