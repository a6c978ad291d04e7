// The shared words of the standard request methods; see method_str.hpp.
#include "binding/method_str.hpp"

#include <array>
#include <string_view>

#include "binding/runtime/lazy_str.hpp"
#include "binding/runtime/once.hpp"

namespace wendrel::binding {
namespace {

// Turns a request method into a new reference to a str: a standard method is found by its kind in
// a tuple of words made once, an extension method is converted from its own name on each call.
OnceCell method_words;

}  // namespace

PyObject* method_str(const core::http::Method& method) {
  using core::http::MethodKind;
  using core::http::standard_method_name;
  // With Patch at 8, kinds 0 to 8 fill the nine slots.
  static_assert(static_cast<int>(MethodKind::Patch) == 8, "one word per standard method, in order");
  if (method.is_extension()) return str_from_utf8(method.name());
  PyObject* words = interned_words(method_words, [] {
    std::array<std::string_view, 9> names;
    for (std::size_t i = 0; i < names.size(); ++i)
      names[i] = standard_method_name(static_cast<MethodKind>(i));
    return names;
  });
  if (!words) return nullptr;
  // The tuple keeps its own reference.
  return Py_NewRef(PyTuple_GET_ITEM(words, static_cast<Py_ssize_t>(method.kind())));
}

}  // namespace wendrel::binding
