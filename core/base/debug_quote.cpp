#include "core/base/debug_quote.hpp"

#include "core/base/ascii.hpp"

namespace wendrel::core {
namespace {

void append_unicode_escape(std::string& out, unsigned cp) {
  out += "\\u{";
  if (cp >= 0x10) out += kHexDigitsLower[cp >> 4];
  out += kHexDigitsLower[cp & 0xf];
  out += '}';
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text, NulEscape nul) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\0':
        if (nul == NulEscape::kUnicode) break;
        out += "\\0";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
      append_unicode_escape(out, c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      // U+0080..U+009F: the C1 controls, two bytes C2 80..C2 9F.
      append_unicode_escape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace wendrel::core
