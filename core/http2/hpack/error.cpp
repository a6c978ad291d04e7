// Debug texts of the HPACK decoder errors.
#include "core/http2/hpack/error.hpp"

#include <iterator>

namespace wendrel::core::http2::hpack {
namespace {

// Indexed by code.
constexpr std::string_view kTexts[] = {
    "NeedMore(UnexpectedEndOfStream)",
    "NeedMore(IntegerUnderflow)",
    "NeedMore(StringUnderflow)",
    "InvalidRepresentation",
    "InvalidIntegerPrefix",
    "InvalidTableIndex",
    "InvalidHuffmanCode",
    "InvalidUtf8",
    "InvalidStatusCode",
    "InvalidPseudoheader",
    "InvalidMaxDynamicSize",
    "IntegerOverflow",
};
// Ties the table's length to the last code: 11 + 1 = 12 texts. Only the count is checked, so a new
// text must also sit at its code's position.
static_assert(std::size(kTexts) == static_cast<std::size_t>(DecoderError::IntegerOverflow) + 1);

}  // namespace

std::string_view decoder_error_text(DecoderError e) noexcept {
  const auto code = static_cast<std::size_t>(e);
  // The enum's byte can hold 12 to 255 as well; such a value, say 200, becomes code 3 here, which
  // keeps the lookup below inside the table.
  if (code >= std::size(kTexts)) e = DecoderError::InvalidRepresentation;
  return kTexts[static_cast<std::size_t>(e)];
}

}  // namespace wendrel::core::http2::hpack
