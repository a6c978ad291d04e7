// `bytes` results whose allocation may fail: the interpreter's MemoryError
// comes back as a pending error instead of a panic, since their size is
// chosen by the peer or the caller (body chunks, framed pieces).
#pragma once

#include <cstring>
#include <string_view>

#include "binding/runtime/error.hpp"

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

}  // namespace wendrel::binding
