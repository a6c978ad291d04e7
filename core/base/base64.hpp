// Base64 encoding with the standard alphabet and "=" padding (RFC 4648,
// section 4), as proxy credentials need it for the `Basic` scheme.
#pragma once

#include <string>
#include <string_view>

namespace wendrel::core {

// Appends the encoding of `bytes` to `out`.
void base64_append(std::string& out, std::string_view bytes);

inline std::string base64_encode(std::string_view bytes) {
  std::string out;
  base64_append(out, bytes);
  return out;
}

}  // namespace wendrel::core
