// Compiled, not run: an argument buffer that does not fit its signature
// must not compile. Built as it stands it compiles (the control); each
// WENDREL_MISMATCH_* case must stop the compiler.
#include "binding/runtime/args.hpp"

namespace wendrel::binding {

constexpr Param kParams[] = {{"stream_id", true}, {"error_code", true}, {"debug_data"}};
#ifdef WENDREL_MISMATCH_POSITIONAL
// More positional parameters than the signature has.
constexpr Signature kSig{"f()", kParams, 4};
#else
constexpr Signature kSig{"f()", kParams, 3};
#endif
static_assert(kSig.params.size() == 3 && ArgsOf<kSig>{}.size() == 3);

Status parse(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
#if defined(WENDREL_MISMATCH_BUFFER)
  std::array<PyObject*, 2> argv;  // one slot short
#elif defined(WENDREL_MISMATCH_C_ARRAY)
  PyObject* argv[3];  // sized by hand
#else
  ArgsOf<kSig> argv;
#endif
  return parse_args(kSig, args, nargs, kwnames, argv);
}

}  // namespace wendrel::binding
