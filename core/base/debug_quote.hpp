// Text shown inside debug texts and error messages: in double quotes, with
// the characters that would make the quoted form ambiguous or unreadable
// escaped by a backslash.
#pragma once

#include <string>
#include <string_view>

namespace wendrel::core {

// How NUL is shown: as \0, or as \u{0} like the other control characters
// (the form of the H2Codec role error text).
enum class NulEscape { kBackslashZero, kUnicode };

// Appends `"text"` to `out`: `"` and `\` escaped, tab, line feed, carriage
// return and NUL as \t \n \r \0 (NUL as \u{0} with NulEscape::kUnicode),
// every other control character (C0, DEL and the C1 range of well-formed
// UTF-8) as \u{hex}. Other bytes pass unchanged.
void append_debug_quoted(std::string& out, std::string_view text,
                         NulEscape nul = NulEscape::kBackslashZero);

inline std::string debug_quoted(std::string_view text, NulEscape nul = NulEscape::kBackslashZero) {
  std::string out;
  append_debug_quoted(out, text, nul);
  return out;
}

}  // namespace wendrel::core
