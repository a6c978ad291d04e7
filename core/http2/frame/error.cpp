// Texts of the frame error codes.
#include "core/http2/frame/error.hpp"

#include "core/http2/hpack/error.hpp"

namespace wendrel::core::http2::frame {
namespace {

// Indexed by code - 12.
constexpr std::string_view kFrameErrorNames[] = {
    "BadFrameSize",          "TooMuchPadding",
    "InvalidSettingValue",   "InvalidWindowUpdateValue",
    "InvalidPayloadLength",  "InvalidPayloadAckSettings",
    "InvalidStreamId",       "MalformedMessage",
    "HeaderListWayTooLarge", "InvalidDependencyId",
};

}  // namespace

std::string_view frame_error_name(Error e) noexcept {
  const auto code = static_cast<std::uint8_t>(e);
  const auto first = static_cast<std::uint8_t>(Error::BadFrameSize);
  // The ten names cover codes 12 to 21, so 22 and None (255) stop here. A new code needs its name
  // at the same position in the table, or later names shift.
  if (code < first || code >= first + std::size(kFrameErrorNames)) return {};
  return kFrameErrorNames[code - first];
}

std::string error_debug_text(Error e) {
  // Error::None is not an HPACK code, so it takes this path and gives an empty string.
  if (!is_hpack(e)) return std::string(frame_error_name(e));
  std::string text = "Hpack(";
  // The cast keeps the number: code 2 here is DecoderError 2.
  text += hpack::decoder_error_text(static_cast<hpack::DecoderError>(e));
  text += ')';
  return text;
}

}  // namespace wendrel::core::http2::frame
