// The str maker behind lazily read event attributes; see lazy_str.hpp.
#include "binding/runtime/lazy_str.hpp"

#include <cstring>

#include "core/base/utf8.hpp"

namespace wendrel::binding {

PyObject* str_from_utf8(std::string_view text) {
  const auto size = static_cast<Py_ssize_t>(text.size());
  if (!core::is_ascii(text)) return PyUnicode_DecodeUTF8(text.data(), size, "strict");
  PyObject* s = PyUnicode_New(size, 127);
  if (s && size) std::memcpy(PyUnicode_DATA(s), text.data(), text.size());
  return s;
}

}  // namespace wendrel::binding
