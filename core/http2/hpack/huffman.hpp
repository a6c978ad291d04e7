// The HPACK Huffman code: decoding up to two codes per table lookup, and
// encoding, both over the generated code table.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wendrel::core::http2::hpack {

// The room huffman_decode needs for `n` coded bytes: the most bytes they can
// decode to (the shortest code is 5 bits), and one byte more, which
// decoding may write without keeping it.
inline constexpr std::size_t huffman_decoded_bound(std::size_t n) noexcept {
  return n * 8 / 5 + 1;
}

// Decodes `in` into `out`, which must have room for huffman_decoded_bound
// bytes. Returns the number of bytes written, or -1 when the input decodes
// the end-of-string symbol or ends in anything but a prefix of it shorter
// than a byte.
std::ptrdiff_t huffman_decode(std::string_view in, char* out) noexcept;

// The most octets `n` bytes can code to (the longest code is 30 bits).
inline constexpr std::size_t huffman_encoded_bound(std::size_t n) noexcept {
  return (n * 30 + 7) / 8;
}

// Writes the coded form of `in` to `out` (room for huffman_encoded_bound
// octets), its last octet filled with 1 bits; returns the octets written.
std::size_t huffman_encode(std::string_view in, char* out) noexcept;

}  // namespace wendrel::core::http2::hpack
