// The printable test; see printable.hpp.
#include "core/base/printable.hpp"

#include <algorithm>
#include <iterator>

namespace wendrel::core {
namespace {

#include "core/base/printable.inc"

}  // namespace

bool is_printable(char32_t code_point) noexcept {
  // ASCII, by far the most common case, needs no search.
  if (code_point < 0x80) return code_point >= 0x20 && code_point < 0x7f;
  // The first range that ends at or after the code point holds it, if any does.
  const auto* r =
      std::lower_bound(std::begin(kPrintableRanges), std::end(kPrintableRanges), code_point,
                       [](const CodePointRange& range, char32_t cp) { return range.last < cp; });
  return r != std::end(kPrintableRanges) && r->first <= code_point;
}

}  // namespace wendrel::core
