// HPACK integers: a value in the low N bits of a first octet, continued in
// 7-bit groups, least significant first, when those bits are all ones.
#pragma once

#include <cstdint>
#include <string>

#include "core/http2/hpack/error.hpp"

namespace wendrel::core::http2::hpack {

// At most four continuation octets: every value of the protocol (indexes,
// lengths, table sizes) fits in 2^N - 1 + 2^28 - 1, and a longer integer is
// refused before it can overflow anything.
inline constexpr int kMaxIntContinuations = 4;

// Decodes the integer whose first octet is *p, with a `prefix_bits`-bit
// prefix. On success stores it, moves `p` past it and returns true; else
// stores the error (IntegerUnderflow when `end` comes first, IntegerOverflow
// for a fifth continuation) and leaves `p` alone.
inline bool decode_int(const std::uint8_t*& p, const std::uint8_t* end, unsigned prefix_bits,
                       std::uint32_t& value, DecoderError& error) noexcept {
  const std::uint32_t max_prefix = (1u << prefix_bits) - 1;
  std::uint32_t v = *p & max_prefix;
  if (v < max_prefix) {
    ++p;
    value = v;
    return true;
  }
  const std::uint8_t* q = p + 1;
  for (int i = 0; i < kMaxIntContinuations; ++i, ++q) {
    if (q == end) {
      error = DecoderError::IntegerUnderflow;
      return false;
    }
    v += static_cast<std::uint32_t>(*q & 0x7F) << (7 * i);
    if (!(*q & 0x80)) {
      p = q + 1;
      value = v;
      return true;
    }
  }
  error = DecoderError::IntegerOverflow;
  return false;
}

// Appends `value` with a `prefix_bits`-bit prefix; `pattern` holds the bits of
// the first octet above the prefix.
inline void encode_int(std::string& out, std::uint8_t pattern, unsigned prefix_bits,
                       std::uint64_t value) {
  const std::uint64_t max_prefix = (1u << prefix_bits) - 1;
  if (value < max_prefix) {
    out.push_back(static_cast<char>(pattern | value));
    return;
  }
  out.push_back(static_cast<char>(pattern | max_prefix));
  value -= max_prefix;
  while (value >= 0x80) {
    out.push_back(static_cast<char>(0x80 | (value & 0x7F)));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

}  // namespace wendrel::core::http2::hpack
