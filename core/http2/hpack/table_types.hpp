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

}  // namespace wendrel::core::http2::hpack
