// `DecoderError`: why the HPACK decoder gave up on a header block.
#pragma once

#include <cstdint>
#include <string_view>

namespace wendrel::core::http2::hpack {

// The codes are the numbers the frame layer reports them under (0 to 11).
// The first three are the kinds of NeedMore: the block ended inside a
// representation, so a receiver waiting for CONTINUATION may still finish it.
enum class DecoderError : std::uint8_t {
  UnexpectedEndOfStream = 0,
  IntegerUnderflow = 1,
  StringUnderflow = 2,
  InvalidRepresentation = 3,
  InvalidIntegerPrefix = 4,
  InvalidTableIndex = 5,
  InvalidHuffmanCode = 6,
  InvalidUtf8 = 7,
  InvalidStatusCode = 8,
  InvalidPseudoheader = 9,
  InvalidMaxDynamicSize = 10,
  IntegerOverflow = 11,
};

inline constexpr bool is_need_more(DecoderError e) noexcept {
  return static_cast<std::uint8_t>(e) <= static_cast<std::uint8_t>(DecoderError::StringUnderflow);
}

// The debug text, for example "NeedMore(StringUnderflow)" or "InvalidTableIndex".
std::string_view decoder_error_text(DecoderError e) noexcept;

}  // namespace wendrel::core::http2::hpack
