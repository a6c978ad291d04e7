// IP address text; see ip_literal.hpp.
#include "core/base/ip_literal.hpp"

#include "core/base/ascii.hpp"

namespace wendrel::core {

// One cursor `i` runs through the text. Each part after the first must begin with a dot, so
// "1.2.3" fails when the fourth part finds the end instead.
std::optional<std::array<std::uint8_t, 4>> parse_ipv4_literal(std::string_view s,
                                                              bool leading_zeros) noexcept {
  std::array<std::uint8_t, 4> out{};
  std::size_t i = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i == s.size() || s[i] != '.') return std::nullopt;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    // At most three digits are taken, so `value` stays within 999 and cannot overflow before the
    // range test.
    while (i < s.size() && is_ascii_digit(s[i]) && i - start < 3)
      value = value * 10 + static_cast<unsigned>(s[i++] - '0');
    const std::size_t n = i - start;
    // A lone "0" passes in either mode, because only numbers of two or more digits count as having
    // a leading zero.
    if (n == 0 || value > 255 || (!leading_zeros && n > 1 && s[start] == '0')) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
  }
  // A fourth digit in a number is left unread and fails here.
  if (i != s.size()) return std::nullopt;
  return out;
}

// Groups are packed at the front of `groups` as they are read, while `gap` remembers how many came
// before "::". The zeros are opened up only at the end, once the total is known.
std::optional<std::array<std::uint8_t, 16>> parse_ipv6_literal(std::string_view s,
                                                               bool leading_zeros) noexcept {
  std::array<std::uint16_t, 8> groups{};
  std::size_t n = 0;
  // Where "::" stands among the groups read, if anywhere.
  std::optional<std::size_t> gap;
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    gap = 0;
    i = 2;
  } else if (!s.empty() && s[0] == ':') {
    return std::nullopt;
  }
  while (i < s.size()) {
    const std::size_t start = i;
    unsigned value = 0;
    int d;
    // Four hex digits at most keep `value` within 16 bits. A fifth digit then fails the test for
    // ':' below.
    while (i < s.size() && i - start < 4 && (d = hex_value(s[i])) >= 0) {
      value = value * 16 + static_cast<unsigned>(d);
      ++i;
    }
    if (i < s.size() && s[i] == '.') {
      // An embedded IPv4 address ends the address and stands for two groups.
      if (n > 6) return std::nullopt;
      // The digits before the dot were read as hex, so that value is dropped and the IPv4 reader
      // starts over from `start`, taking all the remaining text.
      auto v4 = parse_ipv4_literal(s.substr(start), leading_zeros);
      if (!v4) return std::nullopt;
      groups[n++] = static_cast<std::uint16_t>(((*v4)[0] << 8) | (*v4)[1]);
      groups[n++] = static_cast<std::uint16_t>(((*v4)[2] << 8) | (*v4)[3]);
      break;
    }
    // The test of `n` comes before the store, as a ninth group would be written past the array. An
    // empty group, as in ":::", ends here too.
    if (i == start || n == 8) return std::nullopt;
    groups[n++] = static_cast<std::uint16_t>(value);
    if (i == s.size()) break;
    if (s[i] != ':') return std::nullopt;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (gap) return std::nullopt;
      gap = n;
      ++i;
    } else if (i == s.size()) {
      return std::nullopt;  // a single trailing ":"
    }
  }
  // "::" stands for at least one group of zeros.
  if (gap ? n > 7 : n != 8) return std::nullopt;
  // The groups after the gap move to the end, last one first. For "1::2:3", `n` is 3 and the gap
  // 1, so 3 goes to slot 7 and 2 to slot 6. With `n` at most 7, target and source always differ,
  // so clearing the source never erases the moved group.
  if (gap) {
    const std::size_t moved = n - *gap;
    for (std::size_t k = 0; k < moved; ++k) {
      groups[7 - k] = groups[n - 1 - k];
      groups[n - 1 - k] = 0;
    }
  }
  std::array<std::uint8_t, 16> out{};
  for (std::size_t k = 0; k < 8; ++k) {
    out[2 * k] = static_cast<std::uint8_t>(groups[k] >> 8);
    out[2 * k + 1] = static_cast<std::uint8_t>(groups[k]);
  }
  return out;
}

}  // namespace wendrel::core
