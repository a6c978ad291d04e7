// Status codes as HTTP/1 writes them: three digits and a reason phrase.
#pragma once

#include <cstdint>
#include <string_view>

namespace wendrel::core::http {

// The canonical reason phrase of `code`; empty when it has none.
std::string_view reason_phrase(std::uint16_t code) noexcept;

// The three decimal digits of a code in 100..999, from a table made at
// compile time.
std::string_view status_digits(std::uint16_t code) noexcept;

}  // namespace wendrel::core::http
