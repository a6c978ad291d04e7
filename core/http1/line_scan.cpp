// Stop-byte scans over head lines: unrolled scalar and SSE4.2.
#include "core/http1/line_scan.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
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
__attribute__((target("sse4.2"))) const char* find_line_stop_sse42(const char* p,
                                                                   const char* end) noexcept {
  // Three byte ranges hold every stop byte: 0x00..0x08, 0x0A..0x1F, 0x7F.
  alignas(16) static const char kRanges[16] = "\x00\x08\x0a\x1f\x7f\x7f";
  const __m128i ranges = _mm_load_si128(reinterpret_cast<const __m128i*>(kRanges));
  while (end - p >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int i = _mm_cmpestri(ranges, 6, block, 16,
                         _SIDD_UBYTE_OPS | _SIDD_CMP_RANGES | _SIDD_LEAST_SIGNIFICANT);
    if (i != 16) return p + i;
    p += 16;
  }
  // The tail is shorter than a register; loading it whole would read past
  // the buffer, so it goes byte by byte.
  return find_line_stop_scalar(p, end);
}

bool line_scan_has_sse42() noexcept {
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#else
const char* find_line_stop_sse42(const char* p, const char* end) noexcept {
  return find_line_stop_scalar(p, end);
}
bool line_scan_has_sse42() noexcept {
  return false;
}
#endif

const char* find_line_stop(const char* p, const char* end) noexcept {
#if defined(__SSE4_2__)
  return find_line_stop_sse42(p, end);
#else
  // Short lines do not pay for the dispatch: the common header is shorter
  // than a register.
  if (end - p >= 16 && line_scan_has_sse42()) return find_line_stop_sse42(p, end);
  return find_line_stop_scalar(p, end);
#endif
}

}  // namespace wendrel::core::http1
