// Debug quoting of text; see debug_quote.hpp.
#include "core/base/debug_quote.hpp"

#include "core/base/ascii.hpp"
#include "core/base/printable.hpp"
#include "core/base/utf8.hpp"

namespace wendrel::core {
namespace {

void append_unicode_escape(std::string& out, char32_t cp) {
  out += "\\u{";
  int shift = 20;  // a code point has at most six hex digits
  while (shift > 0 && (cp >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kHexDigitsLower[(cp >> shift) & 0xf];
  out += '}';
}

// The backslash escape of an ASCII character, or null for one shown as it
// is or as \u{hex}.
const char* short_escape(char c) noexcept {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default:
      return nullptr;
  }
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      if (const char* escape = short_escape(static_cast<char>(c))) {
        out += escape;
      } else if (is_printable(c)) {
        out += static_cast<char>(c);
      } else {
        append_unicode_escape(out, c);
      }
      text.remove_prefix(1);
      continue;
    }
    const Utf8Char ch = utf8_char_at(text);
    if (ch.length == 0) {
      out += "\\x";
      out += kHexDigitsLower[c >> 4];
      out += kHexDigitsLower[c & 0xf];
      text.remove_prefix(1);
      continue;
    }
    if (is_printable(ch.code_point)) {
      out.append(text.substr(0, ch.length));
    } else {
      append_unicode_escape(out, ch.code_point);
    }
    text.remove_prefix(ch.length);
  }
  out += '"';
}

}  // namespace wendrel::core
