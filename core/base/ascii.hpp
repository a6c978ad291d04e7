// ASCII text helpers every parser shares: case folding, case-insensitive
// comparison, decimal and hexadecimal digits. Bytes outside A-Z are never changed:
// HTTP, URIs and host names fold ASCII letters only, whatever the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wendrel::core {

constexpr bool is_ascii_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

constexpr char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Equality of two byte strings with ASCII letters compared without case.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Eight bytes folded at once: a byte gets 0x20 added when its low seven
// bits lie in 'A'..'Z' and its high bit is clear.
inline std::uint64_t ascii_lower_word(std::uint64_t x) noexcept {
  constexpr std::uint64_t k7f = 0x7f7f7f7f7f7f7f7fULL;
  constexpr std::uint64_t k80 = 0x8080808080808080ULL;
  const std::uint64_t low = x & k7f;
  const std::uint64_t above_z = low + 0x0101010101010101ULL * (0x7f - 'Z');
  const std::uint64_t from_a = low + 0x0101010101010101ULL * (0x80 - 'A');
  const std::uint64_t upper = (from_a ^ above_z) & ~x & k80;
  return x | (upper >> 2);
}

// Writes the `n` bytes at `in` folded to `out` (which may equal `in`),
// eight bytes at a time: the hot path of header-name folding.
inline void ascii_lower_copy(const char* in, char* out, std::size_t n) noexcept {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) out[i] = ascii_lower(in[i]);
    return;
  }
  std::uint64_t x;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&x, in + i, 8);
    x = ascii_lower_word(x);
    std::memcpy(out + i, &x, 8);
  }
  // The tail as one word that overlaps bytes already done: folding is
  // idempotent, so they come out the same.
  if (n % 8 != 0) {
    std::memcpy(&x, in + n - 8, 8);
    x = ascii_lower_word(x);
    std::memcpy(out + n - 8, &x, 8);
  }
}

// The value of a hex digit (either case), or -1.
constexpr int hex_value(char c) noexcept {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digit alphabets for printing: chunk sizes go out in upper case, the
// escapes of debug texts in lower case.
inline constexpr char kHexDigitsUpper[] = "0123456789ABCDEF";
inline constexpr char kHexDigitsLower[] = "0123456789abcdef";

}  // namespace wendrel::core
