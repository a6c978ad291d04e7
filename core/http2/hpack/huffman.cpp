// Huffman decoding and encoding over the generated tables.
#include "core/http2/hpack/huffman.hpp"

#include <cstdint>
#include <cstring>

#include "core/http2/hpack/tables.hpp"

namespace wendrel::core::http2::hpack {

std::ptrdiff_t huffman_decode(std::string_view in, char* out) noexcept {
  char* const start = out;
  unsigned state = 0;
  // An empty string ends at the root, which is allowed.
  std::uint8_t flags = kHuffmanAccept;
  // A step that decodes end-of-string emits nothing, so the loop may run on
  // to the end and the failure be looked at once.
  std::uint8_t seen = 0;
  for (unsigned char c : in) {
    const HuffmanStep& hi = kHuffmanMachine[state][c >> 4];
    const HuffmanStep& lo = kHuffmanMachine[hi.next][c & 0x0F];
    seen |= hi.flags | lo.flags;
    // Branch-free emission: write unconditionally, advance only on a symbol.
    *out = static_cast<char>(hi.sym);
    out += hi.flags & kHuffmanEmit;
    *out = static_cast<char>(lo.sym);
    out += lo.flags & kHuffmanEmit;
    state = lo.next;
    flags = lo.flags;
  }
  if (seen & kHuffmanFail) return -1;
  if (state != 0 && !(flags & kHuffmanAccept)) return -1;
  return out - start;
}

std::size_t huffman_encode(std::string_view in, char* out) noexcept {
  // The pending bits are the low `used` bits of `acc`; each code (at most 30
  // bits) is shifted in below them, and whenever 32 are pending they leave
  // as four octets at once. Bits above `used` are stale and never read.
  std::uint64_t acc = 0;
  unsigned used = 0;
  char* w = out;
  for (unsigned char c : in) {
    const HuffmanCode& code = kHuffmanCodes[c];
    acc = (acc << code.bits) | code.code;
    used += code.bits;
    if (used >= 32) {
      used -= 32;
      const std::uint32_t word = __builtin_bswap32(static_cast<std::uint32_t>(acc >> used));
      std::memcpy(w, &word, 4);
      w += 4;
    }
  }
  while (used >= 8) {
    used -= 8;
    *w++ = static_cast<char>(acc >> used);
  }
  // The last octet is filled with 1 bits (a prefix of end-of-string).
  if (used > 0) *w++ = static_cast<char>((acc << (8 - used)) | (0xFFu >> used));
  return static_cast<std::size_t>(w - out);
}

}  // namespace wendrel::core::http2::hpack
