// Conversion of pending errors into Python exceptions, and the panic exception.
#include "binding/runtime/error.hpp"

#include <cstdio>

#include "binding/runtime/once.hpp"

namespace wendrel::binding {
namespace {

constexpr const char kPanicDefaultText[] = "a panic occurred in native code";

// Takes the interpreter's current exception as one normalized object.
PyObject* take_raised_exception() {
#if WENDREL_HAVE_RAISED_EXCEPTION
  return PyErr_GetRaisedException();
#else
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return nullptr;
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return value;
#endif
}

// Sets `exc` (stolen) as the interpreter's current exception.
void restore_exception(PyObject* exc) {
#if WENDREL_HAVE_RAISED_EXCEPTION
  PyErr_SetRaisedException(exc);
#else
  PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exc)));
  PyErr_Restore(type, exc, PyException_GetTraceback(exc));
#endif
}

void display_exception(PyObject* exc) {
#if WENDREL_HAVE_RAISED_EXCEPTION
  PyErr_DisplayException(exc);
#else
  Ref tb = Ref::steal(PyException_GetTraceback(exc));
  PyErr_Display(reinterpret_cast<PyObject*>(Py_TYPE(exc)), exc, tb.get());
#endif
}

// The items stay owned until the tuple holds them, so a panic on the way
// releases them.
template <class... Items>
Ref tuple_of(Items&&... items) {
  Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(sizeof...(items))));
  if (!t) core::panic("out of memory while building exception arguments");
  Py_ssize_t i = 0;
  (PyTuple_SET_ITEM(t.get(), i++, items.release()), ...);
  return t;
}

Ref make_u32(std::uint32_t v) {
  Ref o = Ref::steal(PyLong_FromUnsignedLong(v));
  if (!o) core::panic("out of memory while building exception arguments");
  return o;
}

std::string arg_type_message(PyObject* object, const char* expected) {
  if (object == Py_None) return std::string("'None' is not an instance of '") + expected + "'";
  std::string type_name = "?";
  Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
  if (qualname) {
    Py_ssize_t n;
    if (const char* s = PyUnicode_AsUTF8AndSize(qualname.get(), &n)) type_name.assign(s, n);
  }
  PyErr_Clear();
  return "'" + type_name + "' object is not an instance of '" + expected + "'";
}

PyObject* call_class(PyObject* cls, Ref args) {
  if (!cls) return nullptr;
  return PyObject_Call(cls, args.get(), nullptr);
}

}  // namespace

Ref make_str(std::string_view text) {
  PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!s) {
    // Only invalid UTF-8 (a bug of ours) or exhausted memory can get here.
    PyErr_Clear();
    core::panic("failed to create a str object");
  }
  return Ref::steal(s);
}

LazyError LazyError::fetch() {
  PyObject* exc = take_raised_exception();
  if (!exc) core::panic("an interpreter call failed without setting an exception");
  if (is_panic_exception(exc)) {
    // A panic that went through Python code we called: report it with its
    // traceback, then let it continue upwards unchanged.
    display_exception(exc);
  }
  return LazyError(Raised{Ref::steal(exc)});
}

PyObject* LazyError::build() && {
  struct Builder {
    ExceptionGetter getter;
    PyObject* operator()(Raised& r) { return r.exception.release(); }
    PyObject* operator()(OwnedMessage& m) {
      return call_class(*m.cls, tuple_of(make_str(m.message)));
    }
    PyObject* operator()(StaticMessage& m) {
      return call_class(*m.cls, tuple_of(make_str(m.message)));
    }
    PyObject* operator()(ArgType& a) {
      std::string text = arg_type_message(a.object.get(), a.expected);
      return call_class(PyExc_TypeError, tuple_of(make_str(text)));
    }
    PyObject* operator()(ConnectionClosedArgs& a) {
      return call_class(getter(), tuple_of(make_str(a.message)));
    }
    PyObject* operator()(H2UserErrorArgs& a) {
      return call_class(getter(), tuple_of(make_str(a.kind), make_str(a.message)));
    }
    PyObject* operator()(H2StreamErrorArgs& a) {
      return call_class(getter(),
                        tuple_of(make_u32(a.stream_id), make_u32(a.reason), make_str(a.initiator)));
    }
    PyObject* operator()(H2ProtocolErrorArgs& a) {
      Ref reason = a.has_reason ? make_u32(a.reason) : Ref::borrow(Py_None);
      return call_class(getter(), tuple_of(reason, make_str(a.message)));
    }
    PyObject* operator()(H2FlowControlErrorArgs& a) {
      return call_class(getter(), tuple_of(make_u32(a.reason)));
    }
  };
  return std::visit(Builder{getter_}, record_);
}

void LazyError::raise() && {
  const char* param = param_;
  // Owned until it is raised: a panic while the note is made releases it.
  Ref exc = Ref::steal(std::move(*this).build());
  if (!exc) return;  // building failed; that error is set instead
  if (param) {
    std::string note = std::string("while processing '") + param + "'";
    Ref note_str = make_str(note);
    // The method name is one interned str for the process: a new one each
    // time would also take a new slot of the interpreter's method cache.
    static OnceCell add_note;
    PyObject* name =
        add_note.get_or_init([] { return PyUnicode_InternFromString("add_note"); }, false, [] {});
    Ref r = name ? Ref::steal(PyObject_CallMethodOneArg(exc.get(), name, note_str.get())) : Ref();
    if (!r) PyErr_Clear();
  }
  restore_exception(exc.release());
}

// --- the panic exception ------------------------------------------------------------

PyObject* panic_exception_class() {
  static OnceCell cell;
  return cell.get_or_init(
      [] {
        return PyErr_NewExceptionWithDoc(
            "wendrel_runtime.PanicException",
            "A broken internal invariant in wendrel's native code. Derives from BaseException "
            "so that `except Exception` does not swallow it.",
            PyExc_BaseException, nullptr);
      },
      /*sticky_failure=*/false, [] {});
}

bool is_panic_exception(PyObject* exception) {
  PyObject* cls = panic_exception_class();
  if (!cls) {
    PyErr_Clear();
    return false;
  }
  return PyObject_TypeCheck(exception, reinterpret_cast<PyTypeObject*>(cls));
}

void raise_panic(const char* text) {
  PyObject* cls = panic_exception_class();
  if (!cls) return;  // its creation error is set
  PyObject* msg = PyUnicode_FromString(text ? text : kPanicDefaultText);
  if (!msg) return;
  PyErr_SetObject(cls, msg);
  Py_DECREF(msg);
}

namespace detail {

void raise_current_exception() noexcept {
  try {
    throw;
  } catch (const core::Panic& p) {
    raise_panic(p.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wendrel: internal error: unexpected C++ exception: %s\n", e.what());
    raise_panic(e.what());
  } catch (...) {
    std::fprintf(stderr, "wendrel: internal error: unexpected C++ exception\n");
    raise_panic(nullptr);
  }
}

}  // namespace detail
}  // namespace wendrel::binding
