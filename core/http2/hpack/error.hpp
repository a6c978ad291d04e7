// `DecoderError`: why the HPACK decoder gave up on a header block.
#pragma once

#include <cstdint>
#include <string_view>

namespace wendrel::core::http2::hpack {

// The codes are the numbers the frame layer reports them under (0 to 11),
// each with the debug text that H2ProtocolError messages show. The first
// three are the kinds of NeedMore: the block ended inside a representation,
// so a receiver waiting for CONTINUATION may still finish it.
//
// The enumerators say what went wrong. The codes and texts are coarser, and
// two of them stand for two failures each:
//   - 0, "NeedMore(UnexpectedEndOfStream)": the block ends where a string
//     should begin (StringMissing), or a literal's name is empty
//     (EmptyName). An empty name is not cut short, but it shares the code
//     and so counts as NeedMore: a block still waiting for CONTINUATION
//     frames fails at its end instead, where the same representation fails
//     again.
//   - 7, "InvalidUtf8": a name (InvalidName) or a value (InvalidValue) that
//     its kind does not allow, whether or not the bytes are UTF-8: a name
//     outside the received-name alphabet or too long, a value with a byte
//     no header value may hold, a `:method` that is no token, a literal
//     `:status` that is not three digits.
enum class DecoderError : std::uint8_t {
  StringMissing = 0,
  EmptyName = 0,
  IntegerUnderflow = 1,
  StringUnderflow = 2,
  InvalidRepresentation = 3,
  InvalidIntegerPrefix = 4,
  InvalidTableIndex = 5,
  InvalidHuffmanCode = 6,
  InvalidName = 7,
  InvalidValue = 7,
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
