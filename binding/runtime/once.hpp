// `OnceCell`: a process-wide object created once, safe against racing threads.
//
// The fast path is one acquire load. A thread that must wait for another
// thread's initialization detaches from the interpreter while it waits (so
// the initializing thread, which runs Python code, is never blocked by it),
// and runs the initializer attached.
#pragma once

#include <atomic>
#include <mutex>
#include <string_view>

#include "binding/runtime/python.hpp"

namespace wendrel::binding {

class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  PyObject* peek() const noexcept { return value_.load(std::memory_order_acquire); }

  // `init` returns a new reference (kept for the life of the process) or
  // nullptr with the Python error set. With `sticky_failure`, a failed
  // initialization is not tried again: later calls run `on_failed` instead,
  // which must set the error.
  template <class Init, class OnFailed>
  PyObject* get_or_init(Init&& init, bool sticky_failure, OnFailed&& on_failed) {
    if (PyObject* v = peek()) [[likely]]
      return v;
    PyThreadState* ts = PyEval_SaveThread();
    std::unique_lock lock(mutex_);
    PyEval_RestoreThread(ts);
    if (PyObject* v = peek()) return v;
    if (failed_) {
      on_failed();
      return nullptr;
    }
    PyObject* v = init();
    if (v) {
      value_.store(v, std::memory_order_release);
    } else if (sticky_failure) {
      failed_ = true;
    }
    return v;
  }

 private:
  std::atomic<PyObject*> value_{nullptr};
  std::mutex mutex_;
  bool failed_ = false;
};

// A tuple of interned str, made once for the process in `cell` from
// `words()` (a range of texts) and kept: fixed words (header names, method
// names) handed to Python without an allocation. Nullptr with the error
// set when it cannot be made; a later call tries again.
template <class Words>
PyObject* interned_words(OnceCell& cell, Words&& words) {
  if (PyObject* tuple = cell.peek()) [[likely]]
    return tuple;
  return cell.get_or_init(
      [&]() -> PyObject* {
        const auto list = words();
        PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(list.size()));
        if (!tuple) return nullptr;
        Py_ssize_t i = 0;
        for (std::string_view w : list) {
          PyObject* s = PyUnicode_FromStringAndSize(w.data(), static_cast<Py_ssize_t>(w.size()));
          if (!s) {
            Py_DECREF(tuple);
            return nullptr;
          }
          PyUnicode_InternInPlace(&s);
          PyTuple_SET_ITEM(tuple, i++, s);
        }
        return tuple;
      },
      false, [] {});
}

}  // namespace wendrel::binding
