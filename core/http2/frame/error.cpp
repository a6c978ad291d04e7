// Texts of the frame error codes.
#include "core/http2/frame/error.hpp"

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
  if (code < first || code >= first + std::size(kFrameErrorNames)) return {};
  return kFrameErrorNames[code - first];
}

}  // namespace wendrel::core::http2::frame
