// Percent-decoding; see percent.hpp.
#include "core/base/percent.hpp"

#include "core/base/ascii.hpp"

namespace wendrel::core {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a "%4" at the end stays as it is.
    const bool escape = text[i] == '%' && i + 2 < text.size();
    const int hi = escape ? hex_value(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
    if (lo < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(hi * 16 + lo);
    // Skipping the digits means output is never decoded again: "%2541" becomes "%41", not "A".
    i += 2;
  }
  return out;
}

}  // namespace wendrel::core
