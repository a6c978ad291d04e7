// The argument parser and its error texts; see args.hpp.
#include "binding/runtime/args.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace wendrel::binding::detail {
namespace {

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string quoted_list(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Two names take a bare " and "; from three names on, the last one is preceded by ", and " and
    // the others by ", ".
    if (i > 0) out += (names.size() == 2) ? " and " : (i + 1 == names.size() ? ", and " : ", ");
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

// Names one count when every positional parameter is required, otherwise a range. With two
// positional parameters, one of them required, and three arguments given, the text is "takes from
// 1 to 2 positional arguments but 3 were given".
LazyError too_many_positional(const SignatureView& sig, std::size_t given) {
  std::size_t required = 0;
  for (std::size_t i = 0; i < sig.n_positional; ++i) required += sig.params[i].required;
  std::string msg = sig.fname;
  if (required == sig.n_positional) {
    msg += " takes " + std::to_string(sig.n_positional) + " positional arguments";
  } else {
    msg += " takes from " + std::to_string(required) + " to " + std::to_string(sig.n_positional) +
           " positional arguments";
  }
  msg += " but " + std::to_string(given) + (given == 1 ? " was given" : " were given");
  return LazyError::type_error(std::move(msg));
}

LazyError missing(const SignatureView& sig, const std::vector<const char*>& names, bool keyword) {
  std::string msg = std::string(sig.fname) + " missing " + std::to_string(names.size()) +
                    " required " + (keyword ? "keyword" : "positional") +
                    (names.size() == 1 ? " argument: " : " arguments: ") + quoted_list(names);
  return LazyError::type_error(std::move(msg));
}

// The keyword arguments, either from a kwnames tuple or from a dict.
struct KeywordSource {
  // At most one of `kwnames` and `dict` is set; with both null there are no keywords to bind.
  PyObject* kwnames;  // tuple of names, values in `values`
  PyObject* const* values;
  PyObject* dict;  // or a dict
};

// Expects `out` to hold the positional arguments already and nullptr elsewhere, since a filled
// slot is how a duplicate is noticed. Stored values are borrowed from the caller.
Status bind_keywords(const SignatureView& sig, const KeywordSource& kw, PyObject** out) {
  std::vector<const char*> posonly_given;
  auto bind_one = [&](PyObject* key, PyObject* value) -> Status {
    Py_ssize_t n;
    // The name is null for a key that is not a str and also for a str that has no UTF-8 form, such
    // as one with a lone surrogate. Both get the same TypeError, so the pending encoding error is
    // cleared first.
    const char* name = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &n) : nullptr;
    if (!name) {
      PyErr_Clear();
      return fail(LazyError::type_error(std::string(sig.fname) + " keywords must be strings"));
    }
    // Built with the explicit length, so a key with an embedded NUL is compared whole and cannot
    // match a shorter parameter name.
    const std::string_view key_text(name, static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < sig.n_params; ++i) {
      if (key_text != sig.params[i].name) continue;
      if (i < sig.n_posonly) {
        // Collected instead of failing at once, so that one error can list every such name. An
        // unknown or duplicate keyword met in the meantime is reported first.
        posonly_given.push_back(sig.params[i].name);
        return Ok{};
      }
      // For example, `intercept(u, url=v)` has slot 0 filled by position when the keyword `url`
      // arrives.
      if (out[i])
        return fail(LazyError::type_error(std::string(sig.fname) +
                                          " got multiple values for argument '" +
                                          sig.params[i].name + "'"));
      out[i] = value;
      return Ok{};
    }
    return fail(LazyError::type_error(std::string(sig.fname) +
                                      " got an unexpected keyword argument '" +
                                      std::string(key_text) + "'"));
  };

  if (kw.kwnames) {
    const Py_ssize_t n = PyTuple_GET_SIZE(kw.kwnames);
    for (Py_ssize_t i = 0; i < n; ++i) {
      Status s = bind_one(PyTuple_GET_ITEM(kw.kwnames, i), kw.values[i]);
      if (!s) return s;
    }
  } else if (kw.dict) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kw.dict, &pos, &key, &value)) {
      Status s = bind_one(key, value);
      if (!s) return s;
    }
  }
  if (!posonly_given.empty())
    return fail(
        LazyError::type_error(std::string(sig.fname) +
                              " got some positional-only arguments passed as keyword arguments: " +
                              quoted_list(posonly_given)));
  return Ok{};
}

// Missing positional parameters are reported before keyword-only ones, so a call lacking both
// kinds names only the positional ones.
Status check_required(const SignatureView& sig, PyObject** out) {
  std::vector<const char*> absent_positional, absent_keyword;
  for (std::size_t i = 0; i < sig.n_params; ++i) {
    if (out[i] || !sig.params[i].required) continue;
    (i < sig.n_positional ? absent_positional : absent_keyword).push_back(sig.params[i].name);
  }
  if (!absent_positional.empty()) return fail(missing(sig, absent_positional, false));
  if (!absent_keyword.empty()) return fail(missing(sig, absent_keyword, true));
  return Ok{};
}

Status parse_common(const SignatureView& sig, PyObject* const* positional, std::size_t npos,
                    const KeywordSource& kw, PyObject** out) {
  // Every slot is cleared before binding, because the later steps read nullptr as "not given".
  for (std::size_t i = 0; i < sig.n_params; ++i) out[i] = nullptr;
  // Must precede the copy below: `out` has n_params slots, and n_positional never exceeds that.
  if (npos > sig.n_positional) return fail(too_many_positional(sig, npos));
  for (std::size_t i = 0; i < npos; ++i) out[i] = positional[i];
  Status s = bind_keywords(sig, kw, out);
  if (!s) return s;
  return check_required(sig, out);
}

}  // namespace

Status parse_args(const SignatureView& sig, PyObject* const* args, Py_ssize_t nargsf,
                  PyObject* kwnames, PyObject** out) {
  // PyVectorcall_NARGS strips the flag bit that a vectorcall caller may set in the count.
  const std::size_t npos = static_cast<std::size_t>(PyVectorcall_NARGS(nargsf));
  const bool has_kw = kwnames && PyTuple_GET_SIZE(kwnames) > 0;
  // The common call: positional arguments only, every required one given.
  if (!has_kw && npos <= sig.n_positional) {
    bool complete = true;
    for (std::size_t i = 0; i < sig.n_params; ++i) {
      out[i] = i < npos ? args[i] : nullptr;
      complete &= i < npos || !sig.params[i].required;
    }
    // If a required argument is missing, control falls through to `parse_common`, which fills the
    // slots again and builds the error text. Without parameters the loop does not run, so the null
    // `out` is not touched.
    if (complete) return Ok{};
  }
  return parse_common(sig, args, npos,
                      KeywordSource{has_kw ? kwnames : nullptr, args + npos, nullptr}, out);
}

Status parse_tuple_args(const SignatureView& sig, PyObject* args, PyObject* kwargs,
                        PyObject** out) {
  const std::size_t npos = args ? static_cast<std::size_t>(PyTuple_GET_SIZE(args)) : 0;
  // For an empty tuple this address is not read, since `npos` is 0.
  PyObject* const* items = args ? &PyTuple_GET_ITEM(args, 0) : nullptr;
  KeywordSource kw{nullptr, nullptr, (kwargs && PyDict_GET_SIZE(kwargs)) ? kwargs : nullptr};
  return parse_common(sig, items, npos, kw, out);
}

}  // namespace wendrel::binding::detail
