// The scan that finds where a line of an HTTP/1 head stops.
//
// Every byte of a start line or header line other than the line end is TAB,
// SP, 0x21..0x7E or 0x80..0xFF; the "stop bytes" are all the others (CR, LF,
// the other C0 controls and DEL). The first stop byte of a line is therefore
// either its line end or the first byte that makes the line invalid, and a
// header value needs no check of its own once the scan has passed it.
#pragma once

#include <array>
#include <cstddef>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define WENDREL_LINE_SCAN_SSE2 1
#endif

namespace wendrel::core::http1 {

consteval std::array<bool, 256> make_line_stop_table() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = c != '\t';
  t[0x7F] = true;
  return t;
}
inline constexpr std::array<bool, 256> kLineStop = make_line_stop_table();

// The first stop byte in [p, end), or `end`. Reads no byte outside the range.
const char* find_line_stop(const char* p, const char* end) noexcept;

// The two implementations behind `find_line_stop`, exposed for tests: an
// unrolled table scan, and a 16-byte SSE2 compare (the scalar scan where
// `line_scan_has_simd()` is false).
const char* find_line_stop_scalar(const char* p, const char* end) noexcept;
const char* find_line_stop_simd(const char* p, const char* end) noexcept;
bool line_scan_has_simd() noexcept;

#ifdef WENDREL_LINE_SCAN_SSE2
// Bit i set when byte i of the 16 bytes at `p` is a control byte (at most
// 0x1F: min_epu8 leaves it unchanged) or DEL: every stop byte, and TAB,
// which a scan skips by hand. Two instructions fewer per register than
// leaving TAB out, and a TAB in a header line is rare.
inline unsigned control_bits_16(const char* p) noexcept {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i ctrl = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(ctrl, _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F)))));
}

// The first byte in [p, end) that `bits_at` marks (it reads the kWidth
// bytes at a pointer), or `end`, where the kWidth bytes before `end` are
// readable (the range ends a buffer of at least kWidth bytes). A tail
// shorter than a register is read as those last kWidth bytes with the bits
// of the ones before `p` shifted out, so a short range costs one load, not
// a byte loop, and nothing outside the buffer is read.
template <std::size_t kWidth, class BitsAt>
inline const char* find_first_in(const char* p, const char* end, BitsAt bits_at) noexcept {
  const char* const last = end - kWidth;
  for (; p <= last; p += kWidth)
    if (const unsigned bits = bits_at(p)) return p + __builtin_ctz(bits);
  if (p == end) return end;
  const unsigned bits = bits_at(last) >> static_cast<unsigned>(p - last);
  return bits ? p + __builtin_ctz(bits) : end;
}

// `find_line_stop` over such a range, given the control-byte bits.
template <std::size_t kWidth, class BitsAt>
inline const char* find_line_stop_in(const char* p, const char* end,
                                     BitsAt control_bits_at) noexcept {
  while ((p = find_first_in<kWidth>(p, end, control_bits_at)) != end && *p == '\t') ++p;
  return p;
}
#endif

// `find_line_stop` for a range inside the buffer [base, end), which lets a
// short tail be read with one load (see `find_first_in`).
inline const char* find_line_stop_from(const char* base, const char* p, const char* end) noexcept {
#ifdef WENDREL_LINE_SCAN_SSE2
  if (end - base >= 16) return find_line_stop_in<16>(p, end, control_bits_16);
#else
  (void)base;
#endif
  return find_line_stop_scalar(p, end);
}

}  // namespace wendrel::core::http1
