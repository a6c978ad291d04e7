// UTF-8 checks and repairs for text that arrives as raw bytes: environment
// values, percent-decoded credentials, white space around list items.
#pragma once

#include <string>
#include <string_view>

namespace wendrel::core {

bool is_valid_utf8(std::string_view bytes) noexcept;
// Every byte is below 0x80.
bool is_ascii(std::string_view bytes) noexcept;

// The character at the front of `bytes` (not empty): its code point and the
// length of its sequence, or a length of 0 when the front is ill-formed.
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};
Utf8Char utf8_char_at(std::string_view bytes) noexcept;

// Appends `bytes` to `out` with every ill-formed sequence replaced by U+FFFD,
// one replacement per maximal subpart (the practice Unicode recommends, so the
// result is the same as Python's `bytes.decode("utf-8", "replace")`).
void append_utf8_lossy(std::string& out, std::string_view bytes);

inline std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

// `text` without leading and trailing characters of the Unicode White_Space
// property. Trimming stops at any byte that is not part of a well-formed
// white-space character, so ill-formed input is never cut inside a sequence.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace wendrel::core
