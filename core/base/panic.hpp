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

// Counts its live objects per thread, so that a scope can tell a panic
// unwinding through it from any other exception (`in_flight`).
class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& text) : std::runtime_error(text) { ++live_; }
  Panic(const Panic& other) noexcept : std::runtime_error(other) { ++live_; }
  Panic& operator=(const Panic&) noexcept = default;
  ~Panic() override { --live_; }

  // The Panic objects of this thread not yet destroyed: a panic being thrown
  // or handled. Compared before and after a scope, it tells whether the
  // exception unwinding that scope is a panic.
  static int in_flight() noexcept { return live_; }

 private:
  static thread_local int live_;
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
