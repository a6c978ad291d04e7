// Text shown inside debug texts and error messages: in double quotes, with
// every character that would make the quoted form ambiguous or unreadable
// escaped by a backslash.
#pragma once

#include <string>
#include <string_view>

namespace wendrel::core {

// Appends `"text"` to `out`: `"` and `\` escaped, tab, line feed and
// carriage return as \t \n \r, every other character that is not printable
// (core/base/printable.hpp: controls, format characters, separators other
// than the space, private-use and unassigned code points) as \u{hex}, the
// code point in lower-case hex. A byte that is no part of well-formed UTF-8
// is shown as \x and its two hex digits. Printable characters pass unchanged.
void append_debug_quoted(std::string& out, std::string_view text);

inline std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

}  // namespace wendrel::core
