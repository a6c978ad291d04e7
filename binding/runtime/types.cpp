// Creation of the class objects; see types.hpp.
#include "binding/runtime/types.hpp"

#include <string>

namespace wendrel::binding {

Result<PyTypeObject*> TypeCell::create() {
  PyObject* type = cell_.get_or_init(
      [this] {
        PyObject* t = PyType_FromSpec(spec_);
        // Set before the class is published in the cell, so no thread sees
        // it half-made.
        if (t && vectorcall_) reinterpret_cast<PyTypeObject*>(t)->tp_vectorcall = vectorcall_;
        return t;
      },
      /*sticky_failure=*/false, [] {});
  if (!type) return fail_fetch();
  return reinterpret_cast<PyTypeObject*>(type);
}

PyTypeObject* TypeCell::get() {
  if (PyObject* type = cell_.peek()) [[likely]]
    return reinterpret_cast<PyTypeObject*>(type);
  Result<PyTypeObject*> r = create();
  if (r) return r.value();
  std::move(r).error().raise();
  PyErr_WriteUnraisable(nullptr);
  core::panic(std::string("failed to create type object for `") + class_name_ + "`");
}

}  // namespace wendrel::binding
