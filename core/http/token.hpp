// Byte classes of HTTP field syntax, as 256-entry tables built at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/base/ascii.hpp"

namespace wendrel::core::http {

// tchar = "!" / "#" / "$" / "%" / "&" / "'" / "*" / "+" / "-" / "." /
//         "^" / "_" / "`" / "|" / "~" / DIGIT / ALPHA   (RFC 9110, 5.6.2)
consteval std::array<bool, 256> make_token_table() {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) t[static_cast<unsigned char>(c)] = true;
  return t;
}
inline constexpr std::array<bool, 256> kTokenChar = make_token_table();

// A token byte mapped to its lower-case form; 0 for a byte outside the token
// alphabet. Validation and case folding of a header name in one lookup.
consteval std::array<char, 256> make_name_fold_table() {
  std::array<char, 256> t{};
  constexpr auto token = make_token_table();
  for (int c = 0; c < 256; ++c) {
    if (!token[c]) continue;
    t[c] = ascii_lower(static_cast<char>(c));
  }
  return t;
}
inline constexpr std::array<char, 256> kNameFold = make_name_fold_table();

// Bytes allowed in a header value: TAB and 0x20..0xFF except DEL.
consteval std::array<bool, 256> make_value_table() {
  std::array<bool, 256> t{};
  t['\t'] = true;
  for (int c = 0x20; c < 256; ++c) t[c] = c != 0x7f;
  return t;
}
inline constexpr std::array<bool, 256> kValueChar = make_value_table();

inline bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!kTokenChar[c]) return false;
  return true;
}

}  // namespace wendrel::core::http
