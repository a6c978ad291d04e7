// Argument converters; see convert.hpp.
#include "binding/runtime/convert.hpp"

#include <cstring>

namespace wendrel::binding {
namespace {

// Converts Python arguments to C++ values and returns failures as errors, which the `to_`
// converters tag with the parameter name. Integers pass through PyNumber_Index, so an object with
// `__index__` is accepted and a float is refused. Text and bytes come back as views into the
// Python object, valid only while it lives, whereas `to_str_sequence` copies each string.
constexpr const char kOutOfRange[] = "out of range integral type conversion attempted";

// numpy's bool scalar is not a bool subclass; recognise it by its type.
bool is_numpy_bool(PyObject* obj) {
  const char* name = Py_TYPE(obj)->tp_name;
  return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

// `max` must fit in a long long. For `to_u16`, 65536 exceeds the maximum of 65535, -1 is negative
// and 2**70 sets `overflow`; all three end in the same OverflowError.
Result<std::uint64_t> to_bounded(PyObject* obj, const char* param, std::uint64_t max) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return fail(LazyError::fetch().with_param(param));
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  // -1 is both a real value and the error mark, so only a pending exception means failure; a real
  // -1 goes on to the range check.
  if (v == -1 && PyErr_Occurred()) return fail(LazyError::fetch().with_param(param));
  if (overflow != 0 || v < 0 || static_cast<unsigned long long>(v) > max)
    return fail(LazyError::overflow_error(kOutOfRange).with_param(param));
  return static_cast<std::uint64_t>(v);
}

}  // namespace

Result<bool> to_bool(PyObject* obj, const char* param) {
  // Identity is enough because bool has just two instances and cannot be subclassed. The ints 0
  // and 1 are refused.
  if (obj == Py_True) return true;
  if (obj == Py_False) return false;
  if (is_numpy_bool(obj)) {
    int truth = PyObject_IsTrue(obj);
    if (truth < 0) return fail(LazyError::fetch().with_param(param));
    return truth != 0;
  }
  return fail(LazyError::arg_type(obj, "bool").with_param(param));
}

Result<std::uint16_t> to_u16(PyObject* obj, const char* param) {
  auto r = to_bounded(obj, param, UINT16_MAX);
  if (!r) return fail(std::move(r).error());
  return static_cast<std::uint16_t>(r.value());
}

Result<std::uint32_t> to_u32(PyObject* obj, const char* param) {
  auto r = to_bounded(obj, param, UINT32_MAX);
  if (!r) return fail(std::move(r).error());
  return static_cast<std::uint32_t>(r.value());
}

Result<std::uint64_t> to_u64(PyObject* obj, const char* param) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return fail(LazyError::fetch().with_param(param));
  // Does not use `to_bounded`, whose long long stops at 2**63 - 1. Here negative values and those
  // from 2**64 up raise the interpreter's own OverflowError.
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred())
    return fail(LazyError::fetch().with_param(param));
  return static_cast<std::uint64_t>(v);
}

Result<std::string_view> str_utf8(PyObject* str) {
  Py_ssize_t n;
  // The UTF-8 form is cached inside the str, so the view needs no freeing.
  const char* data = PyUnicode_AsUTF8AndSize(str, &n);
  if (!data) return fail_fetch();
  return std::string_view(data, static_cast<std::size_t>(n));
}

Result<std::string_view> to_str_utf8(PyObject* obj, const char* param) {
  if (!PyUnicode_Check(obj)) return fail(LazyError::arg_type(obj, "str").with_param(param));
  auto r = str_utf8(obj);
  if (!r) return fail(std::move(r).error().with_param(param));
  return r;
}

Result<std::string_view> to_bytes(PyObject* obj, const char* param) {
  if (!PyBytes_Check(obj)) return fail(LazyError::arg_type(obj, "bytes").with_param(param));
  return std::string_view(PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
}

namespace {
constexpr Py_ssize_t kReserveFromLength = 16;
}  // namespace

Result<std::vector<std::string>> to_str_sequence(PyObject* obj, const char* param) {
  // A str is itself a sequence of str, so "ab" would otherwise pass as ["a", "b"].
  if (PyUnicode_Check(obj))
    return fail(LazyError::type_error("a str cannot be taken as a list of str").with_param(param));
  if (!PySequence_Check(obj)) return fail(LazyError::arg_type(obj, "Sequence").with_param(param));
  const Py_ssize_t n = PySequence_Size(obj);
  if (n < 0) return fail(LazyError::fetch().with_param(param));
  // The length is the object's own answer, not a count of anything we
  // hold: it sizes no allocation beyond a few names.
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n < kReserveFromLength ? n : kReserveFromLength));
  // The length is read once: a sequence that shrinks meanwhile normally fails with IndexError, and
  // items added later are ignored.
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::steal(PySequence_GetItem(obj, i));
    if (!item) return fail(LazyError::fetch().with_param(param));
    auto text = to_str_utf8(item.get(), param);
    if (!text) return fail(std::move(text).error());
    // Copied because `item` may hold the last reference and is released at the end of this pass.
    out.emplace_back(text.value());
  }
  return out;
}

}  // namespace wendrel::binding
