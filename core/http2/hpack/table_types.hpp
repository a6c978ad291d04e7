// The record types of the HPACK constant tables; the tables themselves are
// generated into tables.hpp by scripts/gen_hpack_tables.py.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wendrel::core::http2::hpack {

inline constexpr std::size_t kStaticTableSize = 61;
// Static entry i (1-based on the wire) is kStaticTable[i - 1] in tables.hpp.
struct StaticEntry {
  std::string_view name;
  std::string_view value;
};

// Symbol s (0..255, and 256 for end-of-string) is the low `bits` bits of `code`.
struct HuffmanCode {
  std::uint32_t code;
  std::uint8_t bits;
};

// One step of the decoding machine: from state s (an inner node of the code
// tree, 0 the root) on four input bits, the state reached, the byte decoded
// on the way, and flags.
struct alignas(4) HuffmanStep {
  std::uint8_t next;
  std::uint8_t sym;
  std::uint8_t flags;
};
inline constexpr std::uint8_t kHuffmanEmit = 1;    // `sym` was decoded
inline constexpr std::uint8_t kHuffmanAccept = 2;  // the input may end here
inline constexpr std::uint8_t kHuffmanFail = 4;    // the end-of-string symbol was decoded

}  // namespace wendrel::core::http2::hpack
