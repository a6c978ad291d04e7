// The str maker behind lazily read event attributes; see lazy_str.hpp.
#include "binding/runtime/lazy_str.hpp"

#include <cstdint>
#include <cstring>

namespace wendrel::binding {

namespace {

bool is_ascii(std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t high = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    high |= w;
  }
  for (; n > 0; ++p, --n) high |= static_cast<unsigned char>(*p);
  return (high & 0x8080808080808080ULL) == 0;
}

}  // namespace

PyObject* str_from_utf8(std::string_view text) {
  const auto size = static_cast<Py_ssize_t>(text.size());
  if (!is_ascii(text)) return PyUnicode_DecodeUTF8(text.data(), size, "strict");
  PyObject* s = PyUnicode_New(size, 127);
  if (s && size) std::memcpy(PyUnicode_DATA(s), text.data(), text.size());
  return s;
}

}  // namespace wendrel::binding
