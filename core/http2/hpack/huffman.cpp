// Huffman decoding and encoding over the generated tables.
#include "core/http2/hpack/huffman.hpp"

#include <cstdint>

#include "core/http2/hpack/tables.hpp"

namespace wendrel::core::http2::hpack {

std::ptrdiff_t huffman_decode(std::string_view in, char* out) noexcept {
  char* const start = out;
  unsigned state = 0;
  // An empty string ends at the root, which is allowed.
  std::uint8_t flags = kHuffmanAccept;
  for (unsigned char c : in) {
    const HuffmanStep& hi = kHuffmanMachine[state][c >> 4];
    const HuffmanStep& lo = kHuffmanMachine[hi.next][c & 0x0F];
    if ((hi.flags | lo.flags) & kHuffmanFail) return -1;
    // Branch-free emission: write unconditionally, advance only on a symbol.
    *out = static_cast<char>(hi.sym);
    out += hi.flags & kHuffmanEmit;
    *out = static_cast<char>(lo.sym);
    out += lo.flags & kHuffmanEmit;
    state = lo.next;
    flags = lo.flags;
  }
  if (state != 0 && !(flags & kHuffmanAccept)) return -1;
  return out - start;
}

std::size_t huffman_encode(std::string_view in, char* out) noexcept {
  // The top 40 bits of `acc` are in use; a code (at most 30 bits) is placed
  // right below the `used` bits already held, and whole octets leave from
  // the top as soon as 32 or fewer of the 40 bits are free.
  std::uint64_t acc = 0;
  unsigned used = 0;
  char* w = out;
  for (unsigned char c : in) {
    const HuffmanCode& code = kHuffmanCodes[c];
    used += code.bits;
    acc |= static_cast<std::uint64_t>(code.code) << (64 - used);
    while (used >= 8) {
      *w++ = static_cast<char>(acc >> 56);
      acc <<= 8;
      used -= 8;
    }
  }
  if (used > 0) *w++ = static_cast<char>((acc >> 56) | (0xFFu >> used));
  return static_cast<std::size_t>(w - out);
}

}  // namespace wendrel::core::http2::hpack
