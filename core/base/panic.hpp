// Broken internal invariants.
//
// A failure that can only mean a bug in this library (never a peer's bytes or
// a caller's arguments) is not an error value: `panic()` writes a short report
// to standard error and unwinds as `Panic`. The binding layer catches it at
// its boundary and raises the panic exception there.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace wendrel::core {

// Where a panic was raised. std::source_location is not usable with every
// compiler this builds with (clang 14 on libstdc++ 12), the builtins are.
struct SourceLocation {
  const char* file;
  unsigned line;
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    return {file, line};
  }
};

class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the short report of a broken invariant to standard error.
void report_panic(std::string_view text, SourceLocation where = SourceLocation::current()) noexcept;

// Reports `text` with its source location on standard error, then throws.
[[noreturn]] void panic(std::string_view text, SourceLocation where = SourceLocation::current());

// Like assert(), but kept in every build and reported as a panic.
inline void expect(bool condition, std::string_view text,
                   SourceLocation where = SourceLocation::current()) {
  if (!condition) [[unlikely]]
    panic(text, where);
}

}  // namespace wendrel::core
