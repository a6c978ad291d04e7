// `LazyStr`: a str attribute of an immutable event, made from native text on
// its first read and kept for the later ones.
//
// Most drivers read an event's text attributes once and some never, so the
// event is made without them. The slot needs no lock: racing first reads
// each make a str, one of them is published with a compare-and-swap and the
// others drop theirs, so every read returns the same object.
#pragma once

#include <atomic>
#include <string_view>
#include <utility>

#include "binding/runtime/python.hpp"

namespace wendrel::binding {

class LazyStr {
 public:
  LazyStr() = default;
  LazyStr(const LazyStr&) = delete;
  LazyStr& operator=(const LazyStr&) = delete;
  // Moves happen only while the event is being made, before any other
  // thread can see it.
  LazyStr(LazyStr&& other) noexcept
      : value_(other.value_.exchange(nullptr, std::memory_order_relaxed)) {}
  LazyStr& operator=(LazyStr&& other) noexcept {
    PyObject* old = value_.exchange(other.value_.exchange(nullptr, std::memory_order_relaxed),
                                    std::memory_order_relaxed);
    Py_XDECREF(old);
    return *this;
  }
  ~LazyStr() { Py_XDECREF(value_.load(std::memory_order_relaxed)); }

  // A new reference to the str; `make()` gives a new reference on the first
  // read (nullptr with the error set fails this read only).
  template <class Make>
  PyObject* get(Make&& make) {
    if (PyObject* v = value_.load(std::memory_order_acquire)) return Py_NewRef(v);
    PyObject* made = make();
    if (!made) return nullptr;
    PyObject* expected = nullptr;
    if (value_.compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
      return Py_NewRef(made);
    Py_DECREF(made);  // another thread's str won
    return Py_NewRef(expected);
  }

 private:
  std::atomic<PyObject*> value_{nullptr};
};

// A new str of valid UTF-8 `text`, or nullptr with the error set. ASCII text
// (the usual request-target or reason) is copied without decoding.
PyObject* str_from_utf8(std::string_view text);

}  // namespace wendrel::binding
