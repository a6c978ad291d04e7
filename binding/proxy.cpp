// ProxyMatcher and ProxyIntercept: thin classes over the proxy matcher core.
//
// Both are immutable once made, so neither has a lock: any number of threads
// may call `intercept` on one matcher, or read one intercept, at once.
#include "binding/proxy.hpp"

#include <string>

#include "binding/runtime/args.hpp"
#include "binding/runtime/convert.hpp"
#include "core/proxy/matcher.hpp"

namespace wendrel::binding {

using core::proxy::Builder;
using core::proxy::Intercept;
using core::proxy::Matcher;

namespace {

// --- ProxyIntercept ---------------------------------------------------------------

const Intercept& intercept_of(PyObject* self) {
  // Does no type check of its own: `self` must be a ProxyIntercept, which holds when the call
  // comes through the slots and tables of that type.
  return state_of<Intercept>(self);
}

constexpr Signature kBasicAuthSig{"ProxyIntercept.basic_auth()"};
constexpr Signature kRawAuthSig{"ProxyIntercept.raw_auth()"};

// Formats the stored URI anew on each read, so two reads may give equal but distinct str objects.
PyObject* pi_uri(PyObject* self, void*) {
  return boundary([&]() -> Result<Ref> { return make_str(intercept_of(self).uri.to_string()); });
}

PyObject* pi_basic_auth(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kBasicAuthSig, args, nargs, kwnames));
    // A null pointer means that the intercept carries no credentials of this kind, which Python
    // sees as None and not as an error.
    const auto* basic = intercept_of(self).auth.basic();
    if (!basic) return Ref::borrow(Py_None);
    // "Basic " and the Base64 alphabet: always ASCII text.
    return make_str(basic->value.view());
  });
}

PyObject* pi_raw_auth(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kRawAuthSig, args, nargs, kwnames));
    // Looked up apart from the basic form: each accessor answers None when only the other kind is
    // present.
    const auto* raw = intercept_of(self).auth.raw();
    if (!raw) return Ref::borrow(Py_None);
    Ref user = make_str(raw->user);
    Ref password = make_str(raw->password);
    // PyTuple_Pack takes its own references to both items, so `user` and `password` can release
    // theirs when the scope ends, on success and on failure alike.
    Ref pair = Ref::steal(PyTuple_Pack(2, user.get(), password.get()));
    if (!pair) core::panic("failed to build the (user, password) tuple");
    return pair;
  });
}

// The URI alone: credentials never reach a repr.
PyObject* pi_repr(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    return make_str("ProxyIntercept(uri=" + intercept_of(self).uri.to_string() + ")");
  });
}

void pi_dealloc(PyObject* self) {
  dealloc_instance<Intercept>(self);
}

PyMethodDef kInterceptMethods[] = {
    fast_method("basic_auth", pi_basic_auth,
                "basic_auth($self)\n--\n\n"
                "The `Proxy-Authorization` value (\"Basic \" and the Base64 of user:password) "
                "for requests through an HTTP proxy whose URL carried credentials; `None` "
                "otherwise."),
    fast_method("raw_auth", pi_raw_auth,
                "raw_auth($self)\n--\n\n"
                "`(user, password)` for a SOCKS proxy's own authentication when its URL "
                "carried credentials; `None` otherwise."),
    {nullptr, nullptr, 0, nullptr},
};

// The null setter makes `uri` read-only, which keeps the object immutable and lets threads read it
// without a lock.
PyGetSetDef kInterceptGetSet[] = {
    {"uri", &pi_uri, nullptr,
     "The proxy URL as scheme, \"://\", host and port, then \"/\"; user information is "
     "stripped.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char kInterceptDoc[] =
    "A selected proxy: its URL, plus any credentials parsed from the proxy URL's user "
    "information.";

PyType_Slot kInterceptSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&pi_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&pi_repr)},
    {Py_tp_methods, kInterceptMethods},
    {Py_tp_getset, kInterceptGetSet},
    {Py_tp_doc, const_cast<char*>(kInterceptDoc)},
    {0, nullptr},
};

// Python code cannot call this type to make an instance; objects come from
// `ProxyMatcher.intercept()`. Without Py_TPFLAGS_BASETYPE it cannot be subclassed either, so the
// deallocator only meets instances laid out for Intercept.
PyType_Spec kInterceptSpec = {"wendrel._wendrel.ProxyIntercept", basic_size<Intercept>(), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                              kInterceptSlots};

// --- ProxyMatcher -------------------------------------------------------------------

constexpr Signature kFromEnvSig{"ProxyMatcher.from_env()"};
// No entry is marked required, so `from_parts()` without arguments is a valid call. The order must
// match the `fields` array in `pm_from_parts`.
constexpr Param kFromPartsParams[] = {{"all"}, {"http"}, {"https"}, {"no"}};
// The 0 makes all four settings keyword-only: `from_parts("x")` fails with "takes 0 positional
// arguments but 1 was given".
constexpr Signature kFromPartsSig{"ProxyMatcher.from_parts()", kFromPartsParams, 0};
constexpr Param kUrlParam[] = {{"url", true}};
// The 1 lets `url` be given by position or by keyword; it is required in either form.
constexpr Signature kInterceptSig{"ProxyMatcher.intercept()", kUrlParam, 1};

// The common last step of both constructors: the matcher is moved into the new Python object, so
// the caller must not use its own afterwards.
Result<Ref> matcher_into_py(Matcher&& matcher) {
  auto type = proxy_matcher_type.get();
  return new_instance<Matcher>(type, std::move(matcher));
}

// A `str` or `None` (the empty string) for one `from_parts` setting.
Status read_setting(PyObject* obj, const char* param, std::string& out) {
  // An absent setting leaves `out` as it was, which for `from_parts` is the string of a fresh
  // Builder.
  if (is_absent(obj)) return Ok{};
  auto text = to_str_utf8(obj, param);
  if (!text) return fail(std::move(text).error());
  // Copies the text, because the view points into the Python str and the builder must not depend
  // on how long that object lives.
  out.assign(text.value());
  return Ok{};
}

// Registered with METH_STATIC, so there is no instance and the first parameter is unused.
PyObject* pm_from_env(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kFromEnvSig, args, nargs, kwnames));
    return matcher_into_py(Builder::from_env().build());
  });
}

PyObject* pm_from_parts(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kFromPartsSig> argv;
    WENDREL_TRY(parse_args(kFromPartsSig, args, nargs, kwnames, argv));
    Builder b;
    // Index i ties together the argument slot, the name used in errors and the builder field.
    // Reordering this array or `kFromPartsParams` alone would store a setting in the wrong field,
    // for instance the no-proxy list as a proxy URL.
    std::string* fields[] = {&b.all, &b.http, &b.https, &b.no};
    for (std::size_t i = 0; i < 4; ++i) {
      // The first setting that is not a str or None ends the call with an error naming that
      // parameter; the half-filled builder is then dropped and no matcher is made.
      WENDREL_TRY(read_setting(argv[i], kFromPartsParams[i].name, *fields[i]));
    }
    return matcher_into_py(std::move(b).build());
  });
}

PyObject* pm_intercept(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kInterceptSig> argv;
    WENDREL_TRY(parse_args(kInterceptSig, args, nargs, kwnames, argv));
    // The view borrows the buffer of the `url` object, which the caller keeps alive for the length
    // of the call, so no copy is needed.
    auto url = to_str_utf8(argv[0], "url");
    if (!url) return fail(std::move(url).error());
    // A null result means that no proxy applies. It becomes None, so a caller cannot tell a bypass
    // from a URL that could not be parsed.
    const Intercept* chosen = state_of<Matcher>(self).intercept(url.value());
    if (!chosen) return Ref::borrow(Py_None);
    // The clone gives the new object an Intercept of its own, which `pi_dealloc` later releases,
    // while the matcher keeps the one it chose from for further calls.
    return new_instance<Intercept>(proxy_intercept_type.get(), chosen->clone());
  });
}

void pm_dealloc(PyObject* self) {
  dealloc_instance<Matcher>(self);
}

PyMethodDef kMatcherMethods[] = {
    fast_method("from_env", pm_from_env,
                "from_env()\n--\n\n"
                "Build from the environment: ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, "
                "each upper-case name preferred over its lower-case form. In a CGI context "
                "(REQUEST_METHOD set) all proxying is disabled, the guard against httpoxy.",
                METH_STATIC),
    fast_method("from_parts", pm_from_parts,
                "from_parts(*, all=None, http=None, https=None, no=None)\n--\n\n"
                "Build from explicit proxy URL strings: `all` is the fall-back for both "
                "schemes and `no` the no-proxy list; an empty or omitted string means unset.",
                METH_STATIC),
    fast_method("intercept", pm_intercept,
                "intercept($self, url)\n--\n\n"
                "The proxy for the destination `url` as a `ProxyIntercept`, or `None` for a "
                "no-proxy bypass, a scheme other than http and https, a URL without host, or a "
                "URL that cannot be parsed."),
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char kMatcherDoc[] =
    "Selects the proxy for a destination URL, from the environment (`from_env`) or from "
    "explicit settings (`from_parts`).";

// There is no repr slot, so a matcher shows the default object repr and none of its settings.
PyType_Slot kMatcherSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(&pm_dealloc)},
    {Py_tp_methods, kMatcherMethods},
    {Py_tp_doc, const_cast<char*>(kMatcherDoc)},
    {0, nullptr},
};

// As with ProxyIntercept, calling the type is disallowed; the static methods `from_env` and
// `from_parts` are the ways to make a matcher.
PyType_Spec kMatcherSpec = {"wendrel._wendrel.ProxyMatcher", basic_size<Matcher>(), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, kMatcherSlots};

}  // namespace

// Both cells stand outside the unnamed namespace because the header declares them extern and the
// module's registration list creates the types through them.
TypeCell proxy_matcher_type{"ProxyMatcher", &kMatcherSpec};
TypeCell proxy_intercept_type{"ProxyIntercept", &kInterceptSpec};

}  // namespace wendrel::binding
