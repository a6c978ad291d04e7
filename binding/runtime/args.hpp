// Argument parsing for METH_FASTCALL | METH_KEYWORDS methods and constructors.
//
// Each callable has one static `Signature`: its name as shown in errors
// ("HeaderMap.get()"), its parameters in order, how many of them may be
// given by position and how many only by position, and which are required.
// `parse_args` fills one borrowed slot per parameter (nullptr when absent)
// and writes every count and keyword error with the interpreter's texts.
//
// The number of parameters is the length of the parameter list, and the
// buffer the parser fills is `ArgsOf<sig>`, an array of exactly that length:
// no count is written twice, and a buffer of another size does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "binding/runtime/error.hpp"

namespace wendrel::binding {

struct Param {
  const char* name;
  bool required = false;
};

namespace detail {
// Not constexpr, so that a signature naming more positional parameters than
// it has, or more positional-only than positional, stops the compiler here.
void positional_count_exceeds_parameters();
}  // namespace detail

template <std::size_t N>
struct Signature {
  static_assert(N <= UINT8_MAX, "a signature has at most 255 parameters");
  // The buffer `parse_args` fills: one borrowed slot per parameter.
  using Args = std::array<PyObject*, N>;

  // `n_positional`: params [0, n_positional) may be given by position;
  // `n_posonly`: params [0, n_posonly) may only be given by position.
  consteval Signature(const char* fname_, const Param (&params_)[N], std::uint8_t n_positional_,
                      std::uint8_t n_posonly_ = 0)
      : fname(fname_),
        params(std::to_array(params_)),
        n_positional(n_positional_),
        n_posonly(n_posonly_) {
    if (n_positional > N || n_posonly > n_positional) detail::positional_count_exceeds_parameters();
  }
  // A callable without parameters.
  consteval explicit Signature(const char* fname_) requires(N == 0)
      : fname(fname_), params{}, n_positional(0), n_posonly(0) {}

  const char* fname;
  std::array<Param, N> params;
  std::uint8_t n_positional;
  std::uint8_t n_posonly;
};

Signature(const char*)->Signature<0>;

// The argument buffer of the signature `Sig`. A template that takes a
// signature and hands it on to `ArgsOf` declares it `const auto&`: newer
// compilers refuse to pass on a parameter typed `const Signature<N>&`.
template <const auto& Sig>
using ArgsOf = typename std::remove_cvref_t<decltype(Sig)>::Args;

namespace detail {
// What the parser reads of a signature, whatever its length.
struct SignatureView {
  const char* fname;
  const Param* params;
  std::size_t n_params;
  std::size_t n_positional;
  std::size_t n_posonly;
};

template <std::size_t N>
constexpr SignatureView view(const Signature<N>& sig) noexcept {
  return {sig.fname, sig.params.data(), N, sig.n_positional, sig.n_posonly};
}

Status parse_args(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargsf,
                  PyObject* kwnames, PyObject** out);
Status parse_tuple_args(const SignatureView& sig, PyObject* args, PyObject* kwargs, PyObject** out);
}  // namespace detail

// Vectorcall form: `args` holds the positional arguments followed by the
// keyword values named by `kwnames` (a tuple, or nullptr).
template <std::size_t N>
Status parse_args(const Signature<N>& sig, PyObject* const* args, Py_ssize_t nargsf,
                  PyObject* kwnames, std::array<PyObject*, N>& out) {
  return detail::parse_args(detail::view(sig), args, nargsf, kwnames, out.data());
}
// A callable without parameters has no buffer to fill.
inline Status parse_args(const Signature<0>& sig, PyObject* const* args, Py_ssize_t nargsf,
                         PyObject* kwnames) {
  return detail::parse_args(detail::view(sig), args, nargsf, kwnames, nullptr);
}

// tp_new form: a positional tuple and an optional keyword dict.
template <std::size_t N>
Status parse_tuple_args(const Signature<N>& sig, PyObject* args, PyObject* kwargs,
                        std::array<PyObject*, N>& out) {
  return detail::parse_tuple_args(detail::view(sig), args, kwargs, out.data());
}

}  // namespace wendrel::binding
