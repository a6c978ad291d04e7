// Pending errors and the binding boundary.
//
// Every native operation returns `Result<T>`: a value, or a `LazyError` that
// says which exception to raise with which arguments. The exception object is
// built only when the error reaches Python, at the boundary, exactly once.
// The boundary is also the one place where C++ exceptions stop: a `Panic`
// becomes the panic exception, std::bad_alloc becomes MemoryError.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "binding/runtime/python.hpp"
#include "binding/runtime/ref.hpp"
#include "core/base/expected.hpp"
#include "core/base/panic.hpp"

namespace wendrel::binding {

// Returns an exception class (borrowed, created on first need) or nullptr
// with the Python error set.
using ExceptionGetter = PyObject* (*)();

class LazyError {
 public:
  // --- argument records ---------------------------------------------------
  struct Raised {  // an exception the interpreter already raised
    Ref exception;
  };
  struct OwnedMessage {  // builtin class, owned text
    PyObject** cls;
    std::string message;
  };
  struct StaticMessage {  // builtin class, static text
    PyObject** cls;
    const char* message;
  };
  struct ArgType {  // "'<type>' object is not an instance of '<expected>'"
    Ref object;
    const char* expected;
  };
  struct ConnectionClosedArgs {
    std::string message;
  };
  struct H2UserErrorArgs {
    const char* kind;
    std::string message;
  };
  struct H2StreamErrorArgs {
    std::uint32_t stream_id;
    std::uint32_t reason;
    const char* initiator;
  };
  struct H2ProtocolErrorArgs {
    std::uint32_t has_reason;
    std::uint32_t reason;
    std::string message;
  };
  struct H2FlowControlErrorArgs {
    std::uint32_t reason;
  };
  using Record =
      std::variant<Raised, OwnedMessage, StaticMessage, ArgType, ConnectionClosedArgs,
                   H2UserErrorArgs, H2StreamErrorArgs, H2ProtocolErrorArgs, H2FlowControlErrorArgs>;

  // --- constructors -------------------------------------------------------
  // Takes the exception the interpreter has set (which must be set). A panic
  // exception raised by Python code we called is reported on stderr first.
  static LazyError fetch();
  static LazyError value_error(std::string message) {
    return LazyError(OwnedMessage{&PyExc_ValueError, std::move(message)});
  }
  static LazyError value_error(const char* message) {
    return LazyError(StaticMessage{&PyExc_ValueError, message});
  }
  static LazyError type_error(std::string message) {
    return LazyError(OwnedMessage{&PyExc_TypeError, std::move(message)});
  }
  static LazyError type_error(const char* message) {
    return LazyError(StaticMessage{&PyExc_TypeError, message});
  }
  static LazyError key_error(std::string message) {
    return LazyError(OwnedMessage{&PyExc_KeyError, std::move(message)});
  }
  static LazyError overflow_error(const char* message) {
    return LazyError(StaticMessage{&PyExc_OverflowError, message});
  }
  static LazyError runtime_error(const char* message) {
    return LazyError(StaticMessage{&PyExc_RuntimeError, message});
  }
  static LazyError arg_type(PyObject* object, const char* expected) {
    return LazyError(ArgType{Ref::borrow(object), expected});
  }
  LazyError(ExceptionGetter class_getter, Record record)
      : getter_(class_getter), record_(std::move(record)) {}

  LazyError(LazyError&&) noexcept = default;
  LazyError& operator=(LazyError&&) noexcept = default;

  // Adds the note "while processing '<param>'" when raised.
  LazyError&& with_param(const char* param) && {
    param_ = param;
    return std::move(*this);
  }
  const char* param() const noexcept { return param_; }
  const Record& record() const noexcept { return record_; }

  // Sets the Python error; the record is consumed.
  void raise() &&;

 private:
  explicit LazyError(Record record) : record_(std::move(record)) {}
  // Builds the exception object; nullptr with an error set on failure.
  PyObject* build() &&;

  ExceptionGetter getter_ = nullptr;
  Record record_;
  const char* param_ = nullptr;
};

template <class T>
using Result = core::Expected<T, LazyError>;
using Status = core::Status<LazyError>;
using core::Ok;
using core::unexpected;

inline core::Unexpected<LazyError> fail(LazyError e) {
  return {std::move(e)};
}
// The interpreter's pending exception as a failure.
inline core::Unexpected<LazyError> fail_fetch() {
  return {LazyError::fetch()};
}

// Assigns the value of a Result to `lhs`, or returns its failure from the
// enclosing function.
#define WENDREL_ASSIGN(lhs, expr)                                                              \
  do {                                                                                         \
    auto wendrel_assign_ = (expr);                                                             \
    if (!wendrel_assign_) return ::wendrel::binding::fail(std::move(wendrel_assign_).error()); \
    lhs = std::move(wendrel_assign_).value();                                                  \
  } while (0)

// Returns the failure of a Status or Result from the enclosing function.
#define WENDREL_TRY(expr)                                               \
  do {                                                                  \
    if (auto wendrel_try_ = (expr); !wendrel_try_)                      \
      return ::wendrel::binding::fail(std::move(wendrel_try_).error()); \
  } while (0)

// --- the panic exception ------------------------------------------------------
// The class (derived from BaseException), created once per process.
PyObject* panic_exception_class();
// Raises the panic exception with `text` (nullptr: the fixed text).
void raise_panic(const char* text);
// Reports a panic exception raised by Python code we called back.
bool is_panic_exception(PyObject* exception);

// --- the boundary ---------------------------------------------------------------
namespace detail {
// Called inside a catch-all: turns the C++ exception in flight into the
// Python error (Panic -> panic exception, bad_alloc -> MemoryError).
void raise_current_exception() noexcept;
inline PyObject* unwrap(Ref&& r) noexcept {
  return r.release();
}
template <class T>
T unwrap(T&& v) noexcept {
  return v;
}
}  // namespace detail

// Runs `body` (which returns Result<Ref>, Result<int> or Result<Py_ssize_t>)
// and converts its outcome to the C API's convention: the value, or `failed`
// with the Python error set.
template <class T, class F>
T guarded(F&& body, T failed) noexcept {
  try {
    auto r = body();
    if (!r) {
      std::move(r).error().raise();
      return failed;
    }
    return detail::unwrap(std::move(r).value());
  } catch (...) {
    detail::raise_current_exception();
    return failed;
  }
}

template <class F>
PyObject* boundary(F&& body) noexcept {
  return guarded<PyObject*>(std::forward<F>(body), nullptr);
}

// A new str from UTF-8 text; panics when the interpreter cannot make it
// (exhausted memory: there is no other way for this to fail). Bytes whose
// size a peer or caller chooses are made by bytes_of (runtime/bytes.hpp).
Ref make_str(std::string_view text);

}  // namespace wendrel::binding
