// Text shown inside debug texts and error messages: in double quotes, with
// the characters that would make the quoted form ambiguous or unreadable
// escaped by a backslash.
#pragma once

#include <string>
#include <string_view>

namespace wendrel::core {

// Appends `"text"` to `out`: `"` and `\` escaped, tab, line feed, carriage
// return and NUL as \t \n \r \0, every other control character (C0, DEL and
// the C1 range of well-formed UTF-8) as \u{hex}. Other bytes pass unchanged.
void append_debug_quoted(std::string& out, std::string_view text);

inline std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

}  // namespace wendrel::core
