/*
 * Turns HTTP/2 error codes into text. One table, indexed by the numeric code, feeds every lookup
 * here. A private helper returns a row, or null for a code beyond the table, and each caller picks
 * its own fallback: no name, a fixed description, or the code in hexadecimal.
 */
#include "core/http2/reason.hpp"

#include "core/base/ascii.hpp"

namespace wendrel::core::http2 {
namespace {

// A row's position is its code, so the order must follow the enumerators of Reason: CANCEL is 8
// and sits at index 8.
constexpr ReasonInfo kReasons[] = {
    {"NO_ERROR", "not a result of an error"},
    {"PROTOCOL_ERROR", "unspecific protocol error detected"},
    {"INTERNAL_ERROR", "unexpected internal error encountered"},
    {"FLOW_CONTROL_ERROR", "flow-control protocol violated"},
    {"SETTINGS_TIMEOUT", "settings ACK not received in timely manner"},
    {"STREAM_CLOSED", "received frame when stream half-closed"},
    {"FRAME_SIZE_ERROR", "frame with invalid size"},
    {"REFUSED_STREAM", "refused stream before processing any application logic"},
    {"CANCEL", "stream no longer needed"},
    {"COMPRESSION_ERROR", "unable to maintain the header compression context"},
    {"CONNECT_ERROR",
     "connection established in response to a CONNECT request was reset or abnormally closed"},
    {"ENHANCE_YOUR_CALM", "detected excessive load generating behavior"},
    {"INADEQUATE_SECURITY", "security properties do not meet minimum requirements"},
    {"HTTP_1_1_REQUIRED", "endpoint requires HTTP/1.1"},
};

constexpr std::string_view kUnknownReason = "unknown reason";

const ReasonInfo* info(Reason r) noexcept {
  const auto code = reason_code(r);
  return code < std::size(kReasons) ? &kReasons[code] : nullptr;
}

}  // namespace

std::span<const ReasonInfo> known_reasons() noexcept {
  return kReasons;
}

std::optional<std::string_view> reason_name(Reason r) noexcept {
  if (const ReasonInfo* i = info(r)) return i->name;
  return std::nullopt;
}

std::string_view reason_description(Reason r) noexcept {
  if (const ReasonInfo* i = info(r)) return i->description;
  return kUnknownReason;
}

void append_reason_debug(std::string& out, Reason r) {
  if (const ReasonInfo* i = info(r)) {
    out += i->name;
    return;
  }
  // Eight digits of four bits hold any 32-bit code. They come out lowest first and are written
  // backwards: 0x1f stores 'f', '1' and prints "Reason(1f)". Code 0 would store no digit, but it
  // has a name and returned above.
  char digits[8];
  int n = 0;
  for (std::uint32_t code = reason_code(r); code != 0; code >>= 4)
    digits[n++] = kHexDigitsLower[code & 0xf];
  out += "Reason(";
  while (n > 0) out += digits[--n];
  out += ')';
}

std::string reason_debug(Reason r) {
  std::string out;
  append_reason_debug(out, r);
  return out;
}

}  // namespace wendrel::core::http2
