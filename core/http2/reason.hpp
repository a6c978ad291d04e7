// HTTP/2 error codes: every 32-bit value is a valid code, carried unchanged;
// codes 0 to 13 have a name and a description of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace wendrel::core::http2 {

// An enumeration over the whole 32-bit range: any code converts to it and
// back without loss; the named values are the ones with a meaning.
enum class Reason : std::uint32_t {
  NoError = 0,
  ProtocolError = 1,
  InternalError = 2,
  FlowControlError = 3,
  SettingsTimeout = 4,
  StreamClosed = 5,
  FrameSizeError = 6,
  RefusedStream = 7,
  Cancel = 8,
  CompressionError = 9,
  ConnectError = 10,
  EnhanceYourCalm = 11,
  InadequateSecurity = 12,
  Http11Required = 13,
};

constexpr std::uint32_t reason_code(Reason r) noexcept {
  return static_cast<std::uint32_t>(r);
}

struct ReasonInfo {
  const char* name;         // "CANCEL": the H2Reason member name and the debug text
  const char* description;  // "stream no longer needed"
};

// The codes 0 to 13 in order, indexed by code.
std::span<const ReasonInfo> known_reasons() noexcept;

// The name of a code from 0 to 13.
std::optional<std::string_view> reason_name(Reason r) noexcept;
// The display text: the description, "unknown reason" for a code above 13.
std::string_view reason_description(Reason r) noexcept;
// The name, or "Reason(<lower-case hex>)" for a code above 13.
std::string reason_debug(Reason r);
void append_reason_debug(std::string& out, Reason r);

}  // namespace wendrel::core::http2
