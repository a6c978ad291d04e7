// Running out of memory on purpose: the C++ test binary replaces the
// global operator new (failing_allocation.cpp) with one that can be told to
// fail the n-th allocation of this thread; disarmed, it is malloc.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

namespace wendrel::test {

// Makes the allocation after `n` more of this thread fail with
// std::bad_alloc (0: the next one); negative disarms the failure.
void fail_allocation_after(long n) noexcept;
// True once the armed failure has been thrown (or when none was armed).
bool allocation_failure_reached() noexcept;

// Runs `op` on a fresh object with the first, second, ... allocation
// failing, until it runs without reaching the failure. `picture` describes
// an object by what it gives from then on (it may change it). An operation
// that fails must leave the object as `failed_picture` says (by default:
// untouched); one that absorbs a failed allocation must leave it as a run
// without failures does.
template <class T>
void fail_each_allocation(const std::function<T()>& make, const std::function<void(T&)>& op,
                          const std::function<std::string(T&)>& picture,
                          std::function<std::string()> failed_picture = nullptr) {
  T untouched_obj = make();
  const std::string untouched = failed_picture ? failed_picture() : picture(untouched_obj);
  T done_obj = make();
  op(done_obj);
  const std::string done = picture(done_obj);
  int injected = 0;
  for (long n = 0;; ++n) {
    T obj = make();
    fail_allocation_after(n);
    bool failed = false;
    try {
      op(obj);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    const bool reached = allocation_failure_reached();
    fail_allocation_after(-1);
    injected += reached;
    if (failed) {
      EXPECT_EQ(picture(obj), untouched) << "allocation " << n << " failed";
    } else {
      EXPECT_EQ(picture(obj), done) << "allocation " << n << " failed";
      if (!reached) break;
    }
  }
  EXPECT_GT(injected, 0);
}

}  // namespace wendrel::test
