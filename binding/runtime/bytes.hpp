// `bytes` results whose allocation may fail: the interpreter's MemoryError
// comes back as a pending error instead of a panic, since their size is
// chosen by the peer or the caller (body chunks, framed pieces).
#pragma once

#include <cstring>
#include <string_view>

#include "binding/runtime/error.hpp"
#include "binding/runtime/lock.hpp"

namespace wendrel::binding {

// A new bytes object of `size` bytes whose contents the caller writes
// through `out` before anyone else sees the object.
inline Result<Ref> new_bytes(std::size_t size, char** out) {
  Ref b = Ref::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
  if (!b) return fail_fetch();
  *out = PyBytes_AS_STRING(b.get());
  return b;
}

// A new bytes object holding a copy of `data`.
inline Result<Ref> bytes_of(std::string_view data) {
  char* out = nullptr;
  auto b = new_bytes(data.size(), &out);
  if (b && !data.empty()) std::memcpy(out, data.data(), data.size());
  return b;
}

// `b`, a new bytes object that no one else has seen, whose first `size`
// bytes are written, cut to those bytes. Its spare room stays allocated
// with it, unless there is much of it and a right-sized copy can be made;
// either way the call succeeds, so state changed for `b` can stay.
inline Ref shrunk_bytes(Ref b, std::size_t size) {
  constexpr std::size_t kSpareRoomKept = 4096;
  char* data = PyBytes_AS_STRING(b.get());
  if (static_cast<std::size_t>(PyBytes_GET_SIZE(b.get())) - size > kSpareRoomKept) {
    Ref exact = Ref::steal(PyBytes_FromStringAndSize(data, static_cast<Py_ssize_t>(size)));
    if (exact) return exact;
    PyErr_Clear();
  }
  data[size] = '\0';
  Py_SET_SIZE(b.get(), static_cast<Py_ssize_t>(size));
  return b;
}

// A bytes object filled from an object's state without making it under the
// object's lock. `measure()`, run under the lock, says how many bytes the
// result takes (or fails); the object is made unlocked, and `fill(out,
// size)`, run under the lock again, writes those bytes and changes the state
// (it must not fail). A size that changed meanwhile (another thread used the
// object) makes a new try. Running out of memory thus leaves the state as
// it was.
template <class Measure, class Fill>
Result<Ref> bytes_from_state(ObjectLock& lock, Measure&& measure, Fill&& fill) {
  for (;;) {
    std::size_t size;
    {
      WENDREL_LOCK(guard, lock);
      WENDREL_ASSIGN(size, measure());
    }
    char* out = nullptr;
    auto b = new_bytes(size, &out);
    if (!b) return b;
    {
      WENDREL_LOCK(guard, lock);
      std::size_t now;
      WENDREL_ASSIGN(now, measure());
      if (now == size) {
        fill(out, size);
        return b;
      }
    }
  }
}

}  // namespace wendrel::binding
