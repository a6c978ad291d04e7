// Class objects and their instances.
//
// Every class of the module is a heap type made from a PyType_Spec, once per
// process, in a `TypeCell`, and shared by every module object. An instance
// is the object header followed by the class's C++ state, constructed in
// place when the instance is made and destroyed in its dealloc.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "binding/runtime/args.hpp"
#include "binding/runtime/error.hpp"
#include "binding/runtime/once.hpp"

namespace wendrel::binding {

class TypeCell {
 public:
  // `class_name` is the bare name ("HeaderMap"); the PyType_Spec name is the
  // qualified "wendrel._wendrel.<class_name>".
  // `vectorcall`, when given, serves calls of the class itself (the
  // constructor) without building an argument tuple.
  constexpr TypeCell(const char* class_name, PyType_Spec* spec, vectorcallfunc vectorcall = nullptr)
      : class_name_(class_name), spec_(spec), vectorcall_(vectorcall) {}

  // The class, created on first need; the creation error otherwise.
  Result<PyTypeObject*> create();
  // The class for an instance or a type test: a creation failure here is
  // written to the unraisable hook and raised as a panic.
  PyTypeObject* get();
  bool is_instance(PyObject* o) { return PyObject_TypeCheck(o, get()); }
  const char* class_name() const noexcept { return class_name_; }

 private:
  const char* class_name_;
  PyType_Spec* spec_;
  vectorcallfunc vectorcall_;
  OnceCell cell_;
};

template <class State>
struct Instance {
  PyObject ob_base;
  State state;
};

template <class State>
State& state_of(PyObject* self) noexcept {
  return reinterpret_cast<Instance<State>*>(self)->state;
}

template <class State>
void dealloc_instance(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  state_of<State>(self).~State();
  tp->tp_free(self);
  Py_DECREF(tp);
}

// Allocates an instance of `tp` and constructs its state from `args`.
template <class State, class... Args>
Result<Ref> new_instance(PyTypeObject* tp, Args&&... args) {
  PyObject* self = tp->tp_alloc(tp, 0);
  if (!self) return fail_fetch();
  try {
    // An aggregate is built with braces: clang before 16 cannot initialize
    // one from parentheses.
    if constexpr (std::is_aggregate_v<State>)
      new (&state_of<State>(self)) State{std::forward<Args>(args)...};
    else
      new (&state_of<State>(self)) State(std::forward<Args>(args)...);
  } catch (...) {
    tp->tp_free(self);
    Py_DECREF(tp);
    throw;
  }
  return Ref::steal(self);
}

// The signature of every method: METH_FASTCALL | METH_KEYWORDS.
using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// One method-table entry; `extra_flags` adds METH_STATIC or METH_CLASS.
inline PyMethodDef fast_method(const char* name, FastMethod fn, const char* doc,
                               int extra_flags = 0) {
  return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn)),
          METH_FASTCALL | METH_KEYWORDS | extra_flags, doc};
}

// Both entry points of a class's constructor over one body: `tp_new` for
// the Py_tp_new slot and `vectorcall` for TypeCell, so that calling the class
// builds no argument tuple. `Construct` receives the arguments parsed by
// `Sig` (nullptr for those not given).
template <const auto& Sig, Result<Ref> (*Construct)(PyTypeObject*, const ArgsOf<Sig>&)>
struct Constructor {
  static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return boundary([&]() -> Result<Ref> {
      ArgsOf<Sig> argv;
      WENDREL_TRY(parse_tuple_args(Sig, args, kwargs, argv));
      return Construct(type, argv);
    });
  }
  static PyObject* vectorcall(PyObject* type, PyObject* const* args, std::size_t nargsf,
                              PyObject* kwnames) {
    return boundary([&]() -> Result<Ref> {
      ArgsOf<Sig> argv;
      WENDREL_TRY(parse_args(Sig, args, static_cast<Py_ssize_t>(nargsf), kwnames, argv));
      return Construct(reinterpret_cast<PyTypeObject*>(type), argv);
    });
  }
};

template <class State>
constexpr int basic_size() {
  return static_cast<int>(sizeof(Instance<State>));
}

}  // namespace wendrel::binding
