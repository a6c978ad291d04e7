// `WordLock`: a one-word mutex, shaped like CPython's PyMutex, for the
// interpreters that do not have it.
//
// A free lock is taken with one compare-and-swap. A thread that must wait
// marks the word contended and sleeps on it (a futex on Linux) until the
// holder's release, which sees the mark, wakes one sleeper.
#pragma once

#include <atomic>

namespace wendrel::core {

class WordLock {
 public:
  bool try_lock() noexcept {
    int free = kFree;
    return state_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  // Blocks until the lock is taken; `try_lock` first is the fast path.
  void lock_contended() noexcept {
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree)
      state_.wait(kContended, std::memory_order_relaxed);
  }
  void lock() noexcept {
    if (!try_lock()) lock_contended();
  }
  void unlock() noexcept {
    if (state_.exchange(kFree, std::memory_order_release) == kContended) state_.notify_one();
  }

 private:
  static constexpr int kFree = 0, kHeld = 1, kContended = 2;
  std::atomic<int> state_{kFree};
};

}  // namespace wendrel::core
