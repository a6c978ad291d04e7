// `ObjectLock`: the one lock in front of a stateful object's state.
//
// A non-recursive mutex, the thread that holds it, and a poison flag.
// Locking detaches from the interpreter while it blocks (PyMutex does so
// itself; on older interpreters we release the GIL around the wait), so a
// waiting thread never stalls the thread that holds the lock.
//
// Nothing that can run Python code happens while the lock is held: no
// Python object is created or released (an allocation can start the garbage
// collector, a release can run a finalizer, and either may call back into
// this very object), and no caller's object is called. Every operation has
// this shape:
//
//     auto data = to_bytes(argv[0], "data");     // convert arguments first
//     std::string copy;                          // native results only
//     {
//       WENDREL_LOCK(guard, st.lock);
//       copy = st.core.read(data.value());       // read or change the state
//     }                                          // unlocked here
//     return bytes_of(copy);                     // Python objects after
//
// An old reference the state gives up is moved into a Ref declared before
// the lock, so it is released after the unlock. Where the state may change
// only once the result exists (so that a MemoryError leaves the object as
// it was), the result is made between two lock scopes (`bytes_from_state`
// in bytes.hpp), or made empty before the lock and filled after it (the
// head events of H1Codec). A re-entry that slips past
// this rule (the same thread taking the lock it holds) fails with a
// RuntimeError instead of waiting for itself forever.
//
// A panic that unwinds through a held lock poisons it: the state may be
// half-changed, so every later operation on the object raises the panic
// exception instead of touching it. Any other exception (MemoryError above
// all) leaves the lock usable: operations allocate before they change
// state, so such a failure leaves the object as it was.
#pragma once

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "binding/runtime/error.hpp"
#include "binding/runtime/python.hpp"
#include "core/base/panic.hpp"
#include "core/base/word_lock.hpp"

namespace wendrel::binding {

class ObjectLock {
 public:
  ObjectLock() = default;
  ObjectLock(const ObjectLock&) = delete;
  ObjectLock& operator=(const ObjectLock&) = delete;

  class [[nodiscard]] Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&& other) noexcept
        : lock_(std::exchange(other.lock_, nullptr)), panics_(other.panics_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!lock_) return;
      // A panic made since the lock was taken while an exception unwinds:
      // that panic is leaving the scope. The rare test comes first, so the
      // common release reads no exception state.
      if (core::Panic::in_flight() > panics_ && std::uncaught_exceptions() > 0) [[unlikely]]
        lock_->poisoned_.store(true, std::memory_order_relaxed);
      lock_->release();
    }

    // Releases the lock before the end of the scope; the guard then does
    // nothing more.
    void unlock() noexcept { std::exchange(lock_, nullptr)->release(); }

   private:
    friend class ObjectLock;
    explicit Guard(ObjectLock& lock) : lock_(&lock), panics_(core::Panic::in_flight()) {}

    ObjectLock* lock_;
    int panics_;
  };

  // Blocks until the lock is held. Fails with RuntimeError (nothing taken)
  // when this thread holds it already; panics (without holding it) when the
  // lock is poisoned.
  Result<Guard> enter() {
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread can have stored its own id, so a relaxed read is
    // exact for the one question asked: do I hold it?
    if (owner_.load(std::memory_order_relaxed) == me) [[unlikely]]
      return fail(LazyError::runtime_error(kReentered));
    acquire();
    owner_.store(me, std::memory_order_relaxed);
    if (poisoned_.load(std::memory_order_relaxed)) [[unlikely]] {
      release();
      core::panic("the lock of this object was poisoned by an earlier panic");
    }
    return Guard(*this);
  }

  // The value of `f()` computed under the lock (a native value: see the
  // rule above), or the re-entry failure.
  template <class F>
  auto with(F&& f) -> Result<decltype(f())> {
    auto taken = enter();
    if (!taken) return fail(std::move(taken).error());
    return f();
  }

  bool is_poisoned() const noexcept { return poisoned_.load(std::memory_order_relaxed); }

  static constexpr const char kReentered[] =
      "re-entrant call: this object is already in use by the current thread";

 private:
  void acquire() {
#if WENDREL_HAVE_PYMUTEX
    PyMutex_Lock(&mutex_);
#else
    if (!mutex_.try_lock()) [[unlikely]] {
      Py_BEGIN_ALLOW_THREADS mutex_.lock_contended();
      Py_END_ALLOW_THREADS
    }
#endif
  }
  void release() noexcept {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
#if WENDREL_HAVE_PYMUTEX
    PyMutex_Unlock(&mutex_);
#else
    mutex_.unlock();
#endif
  }

#if WENDREL_HAVE_PYMUTEX
  PyMutex mutex_{};
#else
  core::WordLock mutex_;
#endif
  std::atomic<std::thread::id> owner_{};
  std::atomic<bool> poisoned_{false};
};

// Takes `object_lock` (an ObjectLock) as `guard` for the rest of the scope, or
// returns the re-entry failure from the enclosing function.
#define WENDREL_LOCK(guard, object_lock)                                                   \
  auto guard##_taken_ = (object_lock).enter();                                             \
  if (!guard##_taken_) return ::wendrel::binding::fail(std::move(guard##_taken_).error()); \
  [[maybe_unused]] ::wendrel::binding::ObjectLock::Guard& guard = *guard##_taken_

// Declares `var` as the value of the expression after `object_lock`,
// computed under that lock, or returns the re-entry failure.
#define WENDREL_LOCKED(var, object_lock, ...)                                            \
  auto var##_locked_ = (object_lock).with([&] { return __VA_ARGS__; });                  \
  if (!var##_locked_) return ::wendrel::binding::fail(std::move(var##_locked_).error()); \
  auto var = std::move(var##_locked_).value()

}  // namespace wendrel::binding
