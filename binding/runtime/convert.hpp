// Converters from Python arguments to C++ values.
//
// Each takes the object and the parameter's name; a failure keeps its
// exception class and message and gets the note "while processing '<name>'".
// Views (`std::string_view`) borrow from the argument and are valid while
// the caller holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/runtime/error.hpp"

namespace wendrel::binding {

// Only True and False (and numpy's bool scalar, through its truth value).
Result<bool> to_bool(PyObject* obj, const char* param);
// Any integer (via __index__); out of range: "out of range integral type
// conversion attempted".
Result<std::uint16_t> to_u16(PyObject* obj, const char* param);
Result<std::uint32_t> to_u32(PyObject* obj, const char* param);
// The interpreter's own conversion and texts.
Result<std::uint64_t> to_u64(PyObject* obj, const char* param);
// A str, as UTF-8 (the interpreter's UnicodeEncodeError for lone surrogates).
Result<std::string_view> to_str_utf8(PyObject* obj, const char* param);
// A bytes object (or subclass).
Result<std::string_view> to_bytes(PyObject* obj, const char* param);
// A sequence of str (but not a str itself).
Result<std::vector<std::string>> to_str_sequence(PyObject* obj, const char* param);

// UTF-8 of a str without the note (for callers that add none).
Result<std::string_view> str_utf8(PyObject* str);

// An optional parameter that was not given, or was given as None.
inline bool is_absent(PyObject* obj) noexcept {
  return obj == nullptr || obj == Py_None;
}

}  // namespace wendrel::binding
