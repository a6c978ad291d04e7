// Debug texts of the HPACK decoder errors.
#include "core/http2/hpack/error.hpp"

namespace wendrel::core::http2::hpack {

std::string_view decoder_error_text(DecoderError e) noexcept {
  switch (e) {
    case DecoderError::UnexpectedEndOfStream:
      return "NeedMore(UnexpectedEndOfStream)";
    case DecoderError::IntegerUnderflow:
      return "NeedMore(IntegerUnderflow)";
    case DecoderError::StringUnderflow:
      return "NeedMore(StringUnderflow)";
    case DecoderError::InvalidRepresentation:
      return "InvalidRepresentation";
    case DecoderError::InvalidIntegerPrefix:
      return "InvalidIntegerPrefix";
    case DecoderError::InvalidTableIndex:
      return "InvalidTableIndex";
    case DecoderError::InvalidHuffmanCode:
      return "InvalidHuffmanCode";
    case DecoderError::InvalidUtf8:
      return "InvalidUtf8";
    case DecoderError::InvalidStatusCode:
      return "InvalidStatusCode";
    case DecoderError::InvalidPseudoheader:
      return "InvalidPseudoheader";
    case DecoderError::InvalidMaxDynamicSize:
      return "InvalidMaxDynamicSize";
    case DecoderError::IntegerOverflow:
      return "IntegerOverflow";
  }
  return "InvalidRepresentation";
}

}  // namespace wendrel::core::http2::hpack
