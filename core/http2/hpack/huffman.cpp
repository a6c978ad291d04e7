// Huffman decoding and encoding over the generated code table.
#include "core/http2/hpack/huffman.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/http2/hpack/tables.hpp"

namespace wendrel::core::http2::hpack {

namespace {

// The code is canonical (RFC 7541, Appendix B): the codes of one length are
// consecutive numbers in the order of their symbols, and each length's
// first code follows on from the last code of the length before. So codes
// of kFastBits bits or fewer are read by one lookup of the next kFastBits
// input bits, which also gives the code after the first when it fits in
// them, and longer codes by comparing the next 32 bits, left-aligned, with
// the bound of each length.
constexpr unsigned kFastBits = 12;
constexpr unsigned kLongestCode = 30;
constexpr unsigned kEos = 256;

struct FastEntry {
  std::uint8_t first;  // the first symbol
  std::uint8_t second;
  std::uint8_t count;       // symbols read: 0 when the first code is longer than kFastBits
  std::uint8_t first_bits;  // the first code's length
  std::uint8_t bits;        // the length of the codes read
};

struct DecodeTables {
  std::array<FastEntry, 1u << kFastBits> fast{};
  // By length: one past the largest code of that length or shorter,
  // left-aligned in 32 bits (the bound of the longest length is 2^32, past
  // every window), its first code, and that code's canonical position.
  std::array<std::uint64_t, kLongestCode + 1> limit{};
  std::array<std::uint32_t, kLongestCode + 1> first_code{};
  std::array<std::uint16_t, kLongestCode + 1> first_at{};
  std::array<std::uint16_t, kEos + 1> symbols{};  // in canonical order
};

consteval DecodeTables make_decode_tables() {
  DecodeTables t;
  std::uint16_t at = 0;
  std::uint32_t code = 0;
  for (unsigned len = 1; len <= kLongestCode; ++len) {
    t.first_code[len] = code;
    t.first_at[len] = at;
    for (unsigned sym = 0; sym <= kEos; ++sym) {
      if (kHuffmanCodes[sym].bits != len) continue;
      if (kHuffmanCodes[sym].code != code) throw "the Huffman code is not canonical";
      t.symbols[at++] = static_cast<std::uint16_t>(sym);
      ++code;
    }
    t.limit[len] = std::uint64_t{code} << (32 - len);
    code <<= 1;
  }
  // The length of the code at the top of `window` (kFastBits wide) when it
  // is at most `room` bits, its symbol in `sym`; else 0.
  auto short_code = [&](std::uint32_t window, unsigned room, std::uint8_t& sym) -> unsigned {
    for (unsigned len = 1; len <= room; ++len) {
      const std::uint32_t c = window >> (kFastBits - len);
      if ((std::uint64_t{c} << (32 - len)) < t.limit[len]) {
        sym = static_cast<std::uint8_t>(t.symbols[t.first_at[len] + c - t.first_code[len]]);
        return len;
      }
    }
    return 0;
  };
  for (std::uint32_t v = 0; v < t.fast.size(); ++v) {
    FastEntry& e = t.fast[v];
    e.first_bits = static_cast<std::uint8_t>(short_code(v, kFastBits, e.first));
    e.bits = e.first_bits;
    e.count = e.first_bits != 0;
    if (e.first_bits == 0 || e.first_bits == kFastBits) continue;
    const std::uint32_t rest = (v << e.first_bits) & ((1u << kFastBits) - 1);
    if (const unsigned n = short_code(rest, kFastBits - e.first_bits, e.second)) {
      e.bits = static_cast<std::uint8_t>(e.first_bits + n);
      e.count = 2;
    }
  }
  return t;
}
constexpr DecodeTables kDecode = make_decode_tables();

// The symbol whose code starts `window` (64 bits, left-aligned) and its
// length.
inline unsigned decode_one(std::uint64_t window, unsigned& sym) noexcept {
  const FastEntry& e = kDecode.fast[window >> (64 - kFastBits)];
  if (e.count) {
    sym = e.first;
    return e.first_bits;
  }
  const std::uint64_t top = window >> 32;
  unsigned len = kFastBits + 1;
  while (top >= kDecode.limit[len]) ++len;
  const auto c = static_cast<std::uint32_t>(window >> (64 - len));
  sym = kDecode.symbols[kDecode.first_at[len] + c - kDecode.first_code[len]];
  return len;
}

}  // namespace

std::ptrdiff_t huffman_decode(std::string_view in, char* out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  char* w = out;
  // The next `avail` input bits, left-aligned. The bits below them are zero
  // or input bits that a later refill puts in again.
  std::uint64_t acc = 0;
  unsigned avail = 0;
  for (;;) {
    if (end - p >= 8) {
      // Eight bytes at once, of which the whole bytes that fit count.
      std::uint64_t next;
      std::memcpy(&next, p, 8);
      if constexpr (std::endian::native == std::endian::little) next = __builtin_bswap64(next);
      acc |= next >> avail;
      const unsigned take = (63 - avail) >> 3;
      p += take;
      avail += take * 8;
    } else {
      while (avail <= 56 && p != end) {
        acc |= std::uint64_t{*p++} << (56 - avail);
        avail += 8;
      }
    }
    // One or two whole codes among the next kFastBits bits at a time. The
    // second byte is written even when only one symbol was read: the room
    // has a byte to spare for it.
    bool refill = false;
    while (avail >= kFastBits) {
      const FastEntry& e = kDecode.fast[acc >> (64 - kFastBits)];
      if (!e.count) break;
      w[0] = static_cast<char>(e.first);
      w[1] = static_cast<char>(e.second);
      w += e.count;
      acc <<= e.bits;
      avail -= e.bits;
      refill = true;
    }
    if (refill && p != end) continue;
    if (avail == 0) break;
    // Fewer than eight 1 bits at the end are padding (a prefix of
    // end-of-string), whatever else they could begin.
    if (avail < 8 && (acc >> (64 - avail)) + 1 == std::uint64_t{1} << avail && p == end) break;
    // A long code, or the last bits: the bits past the end are read as
    // ones, which only a code longer than what is left can use.
    const std::uint64_t window = avail == 64 ? acc : acc | (~std::uint64_t{0} >> avail);
    unsigned sym;
    const unsigned len = decode_one(window, sym);
    if (len > avail || sym == kEos) return -1;
    *w++ = static_cast<char>(sym);
    acc <<= len;
    avail -= len;
  }
  return w - out;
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
