// The str of a request method, shared by the events of both protocols: the
// nine standard methods are objects made once for the process, so reading
// a method from an event allocates nothing; an extension method is a new str.
#pragma once

#include "binding/runtime/python.hpp"
#include "core/http/method.hpp"

namespace wendrel::binding {

// A new reference, or nullptr with the error set.
PyObject* method_str(const core::http::Method& method);

}  // namespace wendrel::binding
