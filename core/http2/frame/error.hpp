// `frame::Error`: the one-byte code of why a frame or a header block failed
// to load or decode. Codes 0..11 carry the HPACK decoder error of the same
// number; the frame errors follow; 255 means no error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wendrel::core::http2::frame {

enum class Error : std::uint8_t {
  // 0..11: hpack::DecoderError values, 0..2 being its three kinds of NeedMore.
  BadFrameSize = 12,
  TooMuchPadding = 13,
  InvalidSettingValue = 14,
  InvalidWindowUpdateValue = 15,
  InvalidPayloadLength = 16,
  InvalidPayloadAckSettings = 17,
  InvalidStreamId = 18,
  MalformedMessage = 19,
  HeaderListWayTooLarge = 20,
  InvalidDependencyId = 21,
  None = 255,
};

inline constexpr std::uint8_t kLastHpackError = 11;
inline constexpr std::uint8_t kLastNeedMore = 2;

constexpr Error hpack_error(std::uint8_t decoder_error) noexcept {
  return static_cast<Error>(decoder_error);
}
constexpr bool is_hpack(Error e) noexcept {
  return static_cast<std::uint8_t>(e) <= kLastHpackError;
}
// The block ended inside a representation: more bytes may complete it.
constexpr bool is_need_more(Error e) noexcept {
  return static_cast<std::uint8_t>(e) <= kLastNeedMore;
}

// The name of a frame error (12..21), or empty for any other code.
std::string_view frame_error_name(Error e) noexcept;
// The debug text: "Hpack(<decoder error's debug text>)" for 0..11, else
// the frame error's name.
std::string error_debug_text(Error e);

}  // namespace wendrel::core::http2::frame
