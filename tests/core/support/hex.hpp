// Wire bytes in tests are written as hex: "00 00 04 08" or "00000408".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/base/ascii.hpp"

namespace wendrel::test {

// The bytes spelled by pairs of hex digits; blanks between them are skipped.
inline std::string from_hex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int v = core::hex_value(c);
    if (v < 0) throw std::invalid_argument("not a hex digit");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

}  // namespace wendrel::test
