// `ObjectLock`: the one lock in front of a stateful object's state.
//
// A non-recursive mutex plus a poison flag. Locking detaches from the
// interpreter while it blocks (PyMutex does so itself; on older interpreters
// we release the GIL around the wait), so a waiting thread never stalls the
// thread that holds the lock. A panic that unwinds through a held lock
// poisons it: the state may be half-changed, so every later operation on the
// object raises the panic exception instead of touching it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

#include "binding/runtime/python.hpp"
#include "core/base/panic.hpp"

namespace wendrel::binding {

class ObjectLock {
 public:
  ObjectLock() = default;
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

  class [[nodiscard]] Guard {
   public:
    explicit Guard(ObjectLock& lock) : lock_(&lock), unwinding_(std::uncaught_exceptions()) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > unwinding_)
        lock_->poisoned_.store(true, std::memory_order_relaxed);
      lock_->unlock();
    }

   private:
    ObjectLock* lock_;
    int unwinding_;
  };

  // Blocks until the lock is held; panics (without holding it) when the
  // lock is poisoned.
  Guard lock() {
    acquire();
    if (poisoned_.load(std::memory_order_relaxed)) [[unlikely]] {
      unlock();
      core::panic("the lock of this object was poisoned by an earlier panic");
    }
    return Guard(*this);
  }

  bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_relaxed); }

 private:
  void acquire() {
#if WENDREL_HAVE_PYMUTEX
    PyMutex_Lock(&mutex_);
#else
    if (!mutex_.try_lock()) {
      Py_BEGIN_ALLOW_THREADS mutex_.lock();
      Py_END_ALLOW_THREADS
    }
#endif
  }
  void unlock() noexcept {
#if WENDREL_HAVE_PYMUTEX
    PyMutex_Unlock(&mutex_);
#else
    mutex_.unlock();
#endif
  }

#if WENDREL_HAVE_PYMUTEX
  PyMutex mutex_{};
#else
  std::mutex mutex_;
#endif
  std::atomic<bool> poisoned_{false};
};

}  // namespace wendrel::binding
