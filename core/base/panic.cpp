// Report-then-unwind for broken invariants; see panic.hpp.
#include "core/base/panic.hpp"

#include <cstdio>

namespace wendrel::core {

void report_panic(std::string_view text, std::source_location where) noexcept {
  std::fprintf(stderr, "wendrel: internal error at %s:%u: %.*s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

void panic(std::string_view text, std::source_location where) {
  report_panic(text, where);
  throw Panic(std::string(text));
}

}  // namespace wendrel::core
