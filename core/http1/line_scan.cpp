// Stop-byte scans over head lines: unrolled scalar and SSE2.
#include "core/http1/line_scan.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define WENDREL_HAVE_X86 1
#endif

namespace wendrel::core::http1 {

namespace {
// An unsigned result, so that eight of them combine without branches.
inline unsigned stop(const char* p) noexcept {
  return kLineStop[static_cast<unsigned char>(*p)];
}
}  // namespace

const char* find_line_stop_scalar(const char* p, const char* end) noexcept {
  // Eight lookups per round with one branch: header values are long runs of
  // ordinary bytes, so the common round finds nothing.
  while (end - p >= 8) {
    if (stop(p) | stop(p + 1) | stop(p + 2) | stop(p + 3) | stop(p + 4) | stop(p + 5) |
        stop(p + 6) | stop(p + 7))
      break;
    p += 8;
  }
  while (p != end && !stop(p)) ++p;
  return p;
}

#ifdef WENDREL_HAVE_X86
const char* find_line_stop_simd(const char* p, const char* end) noexcept {
  // SSE2, which every x86-64 has: a byte stops the scan when it is at most
  // 0x1F (min_epu8 leaves it unchanged) and not TAB, or when it is DEL.
  // Cheaper per block than a string-compare instruction, and needs no
  // run-time dispatch.
  const __m128i ctrl_max = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ctrl = _mm_cmpeq_epi8(_mm_min_epu8(block, ctrl_max), block);
    const __m128i stops = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(block, tab), ctrl),
                                       _mm_cmpeq_epi8(block, del));
    if (const int mask = _mm_movemask_epi8(stops)) return p + __builtin_ctz(mask);
    p += 16;
  }
  // The tail is shorter than a register; loading it whole would read past
  // the buffer, so it goes byte by byte.
  return find_line_stop_scalar(p, end);
}

bool line_scan_has_simd() noexcept {
  return true;
}
#else
const char* find_line_stop_simd(const char* p, const char* end) noexcept {
  return find_line_stop_scalar(p, end);
}
bool line_scan_has_simd() noexcept {
  return false;
}
#endif

const char* find_line_stop(const char* p, const char* end) noexcept {
#ifdef WENDREL_HAVE_X86
  // Short lines skip the vector loop: the common header is shorter than a
  // register.
  if (end - p >= 16) return find_line_stop_simd(p, end);
#endif
  return find_line_stop_scalar(p, end);
}

}  // namespace wendrel::core::http1
