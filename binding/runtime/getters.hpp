// Property getters of the event classes.
//
// An event's state is fixed once the event is made, so a getter reads its
// member without a lock. `member_getter<&State::field>` hands out the
// member's Python value as `to_py` makes it; `member_getter<&State::field,
// convert>` uses `convert` instead, for values whose Python form belongs to
// their class (a shared word, a str made from bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>

#include "binding/runtime/error.hpp"
#include "binding/runtime/python.hpp"
#include "binding/runtime/ref.hpp"
#include "binding/runtime/types.hpp"

namespace wendrel::binding {

// --- native values as new references (nullptr with the error set) -------------------

inline PyObject* to_py(bool b) noexcept {
  return Py_NewRef(b ? Py_True : Py_False);
}
inline PyObject* to_py(std::uint16_t v) noexcept {
  return PyLong_FromLong(v);
}
inline PyObject* to_py(std::uint32_t v) noexcept {
  return PyLong_FromUnsignedLong(v);
}
inline PyObject* to_py(std::uint64_t v) noexcept {
  return PyLong_FromUnsignedLongLong(v);
}
// The one object the event holds.
inline PyObject* to_py(const Ref& object) noexcept {
  return Py_NewRef(object.get());
}
template <class T>
PyObject* to_py(const std::optional<T>& v) noexcept {
  if (!v) Py_RETURN_NONE;
  return to_py(*v);
}

// --- the getters --------------------------------------------------------------------

namespace detail {
template <class>
struct MemberOf;
template <class S, class T>
struct MemberOf<T S::*> {
  using State = S;
};
}  // namespace detail

// A getset getter of the data member `Member` of an instance's state; the
// state is the class that declares the member. A C++ exception of `Convert`
// (a panic) becomes the Python error here.
template <auto Member, auto Convert = nullptr>
PyObject* member_getter(PyObject* self, void*) noexcept {
  using State = typename detail::MemberOf<decltype(Member)>::State;
  try {
    const auto& value = state_of<State>(self).*Member;
    if constexpr (std::is_null_pointer_v<decltype(Convert)>)
      return to_py(value);
    else
      return Convert(value);
  } catch (...) {
    detail::raise_current_exception();
    return nullptr;
  }
}

}  // namespace wendrel::binding
