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

}  // namespace wendrel::core::http1
