// UTF-8 validation, lossy decoding and white-space trimming; see utf8.hpp.
#include "core/base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace wendrel::core {

namespace {

struct Sequence {
  std::size_t length;   // of the well-formed sequence, 0 when ill-formed
  std::size_t subpart;  // bytes to replace with one U+FFFD when ill-formed
};

// The well-formed sequence at the front of `p[0..n)`, by the table of
// well-formed byte sequences of the Unicode standard (section 3.9).
Sequence sequence_at(const std::uint8_t* p, std::size_t n) noexcept {
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return {1, 0};
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1};
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (k >= n) return {0, k};
    const std::uint8_t b = p[k];
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {0, k};
  }
  return {need, 0};
}

// The code point of the well-formed sequence `p[0..len)`.
char32_t decode(const std::uint8_t* p, std::size_t len) noexcept {
  switch (len) {
    case 1:
      return p[0];
    case 2:
      return (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    case 3:
      return (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    default:
      return (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) |
             (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
  }
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

const std::uint8_t* bytes_of(std::string_view s) noexcept {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

bool is_ascii(std::string_view bytes) noexcept {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
  }
  for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ULL) == 0;
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  const std::uint8_t* p = bytes_of(bytes);
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // Text on the wire is mostly ASCII: skip it a word at a time.
    while (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i == n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Sequence s = sequence_at(p + i, n - i);
    if (s.length == 0) return false;
    i += s.length;
  }
  return true;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const std::uint8_t* p = bytes_of(bytes);
  const std::size_t n = bytes.size();
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    // Copy the longest well-formed run in one go.
    std::size_t run = i;
    Sequence s{};
    while (run < n) {
      s = sequence_at(p + run, n - run);
      if (s.length == 0) break;
      run += s.length;
    }
    out.append(bytes.data() + i, run - i);
    if (run == n) return;
    out += kReplacement;
    i = run + s.subpart;
  }
}

Utf8Char utf8_char_at(std::string_view bytes) noexcept {
  const std::uint8_t* p = bytes_of(bytes);
  const Sequence s = sequence_at(p, bytes.size());
  if (s.length == 0) return {0, 0};
  return {decode(p, s.length), s.length};
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  const std::uint8_t* p = bytes_of(text);
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const Sequence s = sequence_at(p + begin, end - begin);
    if (s.length == 0 || !is_white_space(decode(p + begin, s.length))) break;
    begin += s.length;
  }
  while (end > begin) {
    // Walk back over continuation bytes to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (p[start] & 0xC0) == 0x80) --start;
    const Sequence s = sequence_at(p + start, end - start);
    if (s.length != end - start || !is_white_space(decode(p + start, s.length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace wendrel::core
