// Argument parsing for METH_FASTCALL | METH_KEYWORDS methods and constructors.
//
// Each callable has one static `Signature`: its name as shown in errors
// ("HeaderMap.get()"), its parameters in order, how many of them may be
// given by position and how many only by position, and which are required.
// `parse_args` fills one borrowed slot per parameter (nullptr when absent)
// and writes every count and keyword error with the interpreter's texts.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "binding/runtime/error.hpp"

namespace wendrel::binding {

struct Param {
  const char* name;
  bool required = false;
};

struct Signature {
  const char* fname;
  const Param* params;
  std::uint8_t n_params;
  std::uint8_t n_positional;  // params [0, n_positional) may be positional
  std::uint8_t n_posonly;     // params [0, n_posonly) are positional-only
};

inline constexpr std::uint8_t kMaxParams = 16;

// Vectorcall form: `args` holds the positional arguments followed by the
// keyword values named by `kwnames` (a tuple, or nullptr).
Status parse_args(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                  PyObject** out);
// tp_new form: a positional tuple and an optional keyword dict.
Status parse_tuple_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

}  // namespace wendrel::binding
