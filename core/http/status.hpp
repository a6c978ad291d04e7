// Status codes as HTTP/1 writes them: three digits and a reason phrase.
#pragma once

#include <cstdint>
#include <string_view>

namespace wendrel::core::http {

// A status code as callers may give it: three digits, 100..999.
constexpr bool is_valid_status(std::uint16_t code) noexcept {
  return code >= 100 && code <= 999;
}

// The one failure of a caller's status code; its text is "invalid status code".
enum class StatusError : std::uint8_t { Invalid };
std::string_view status_error_text(StatusError e) noexcept;
// What a serializer puts before that text: "invalid status: invalid status code".
inline constexpr std::string_view kInvalidStatusContext = "invalid status: ";

// The canonical reason phrase of `code`; empty when it has none.
std::string_view reason_phrase(std::uint16_t code) noexcept;

// The three decimal digits of a code in 100..999, from a table made at
// compile time.
std::string_view status_digits(std::uint16_t code) noexcept;

}  // namespace wendrel::core::http
