// Report-then-unwind for broken invariants; see panic.hpp.
#include "core/base/panic.hpp"

#include <cstdio>

namespace wendrel::core {

thread_local int Panic::live_ = 0;

void report_panic(std::string_view text, SourceLocation where) noexcept {
  // The view need not end in a null byte, so its length is passed as the precision.
  std::fprintf(stderr, "wendrel: internal error at %s:%u: %.*s\n", where.file,
               static_cast<unsigned>(where.line), static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

// The report comes before the throw, so it is written even if a handler swallows the exception.
void panic(std::string_view text, SourceLocation where) {
  report_panic(text, where);
  throw Panic(std::string(text));
}

}  // namespace wendrel::core
