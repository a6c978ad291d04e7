// The replacement of the global operator new that failing_allocation.hpp
// arms. It pairs malloc with free itself.
#include "tests/core/support/failing_allocation.hpp"

#include <cstdlib>

// GCC, seeing new and free meet after inlining, would call them mismatched.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// Allocations left before the one that fails; negative: disarmed.
thread_local long allocations_before_failure = -1;
}  // namespace

namespace wendrel::test {

void fail_allocation_after(long n) noexcept {
  allocations_before_failure = n;
}

bool allocation_failure_reached() noexcept {
  return allocations_before_failure < 0;
}

}  // namespace wendrel::test

void* operator new(std::size_t n) {
  if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  return operator new(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
