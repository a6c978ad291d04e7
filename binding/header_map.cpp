// HeaderMap: the Python class around the native header map, and the
// hand-over operations the codecs use.
#include "binding/header_map.hpp"

#include <array>
#include <cstring>

#include "binding/runtime/args.hpp"
#include "binding/runtime/bytes.hpp"
#include "binding/runtime/convert.hpp"
#include "binding/runtime/once.hpp"

namespace wendrel::binding {

using core::http::HeaderMap;
using core::http::HeaderValue;

namespace {

// The field texts are shared by every conversion from Python: a wrong type gives a TypeError,
// while text that breaks the HTTP rules gives a ValueError. The messages are fixed, so they don't
// quote the offending name or value.
constexpr const char kNameType[] = "header name must be str or bytes";
constexpr const char kValueType[] = "header value must be str or bytes";
constexpr const char kInvalidName[] = "invalid header name: invalid HTTP header name";
constexpr const char kInvalidValue[] = "invalid header value: failed to parse header value";
constexpr const char kFull[] = "header map is full (maximum of 32768 entries)";

// No type check is made here. Callers pass `self` from a method or slot, or an object that has
// already passed PyObject_TypeCheck against header_map_type.
HeaderMapState& state(PyObject* self) {
  return state_of<HeaderMapState>(self);
}

// Only takes addresses inside the object; it neither locks nor adds a reference. Whoever reads
// through `map` has to take `lock` first, as header_map_clone_inner and header_map_key_names do.
HeaderMapRef ref_of(PyObject* self) {
  HeaderMapState& st = state(self);
  return HeaderMapRef{&st.lock, &st.map()};
}

// The map of `self` as it is now, taken under its lock, so that results are
// built from one consistent state without the lock. It shares the map's
// entries instead of copying them.
Result<HeaderMap::Snapshot> snapshot(PyObject* self) {
  HeaderMapState& st = state(self);
  WENDREL_LOCK(guard, st.lock);
  return st.map().snapshot();
}

// The bytes of a str (UTF-8) or bytes argument; `type_text` otherwise.
Result<std::string_view> field_bytes(PyObject* obj, const char* type_text) {
  // The result points into memory owned by `obj`, so it must be used up while the caller still
  // holds `obj`. Subclasses of str and bytes pass these checks; a bytearray does not.
  if (PyUnicode_Check(obj)) return str_utf8(obj);
  if (PyBytes_Check(obj))
    return std::string_view(PyBytes_AS_STRING(obj),
                            static_cast<std::size_t>(PyBytes_GET_SIZE(obj)));
  return fail(LazyError::type_error(type_text));
}

// Values may come from a peer, so their size is not ours: an allocation
// failure is a MemoryError, not a panic.
inline Result<Ref> value_bytes(const HeaderValue& v) {
  return bytes_of(v.view());
}

// Appends (key, value) converted from Python to `map`.
Status append_pair(HeaderMap& map, PyObject* key, PyObject* value) {
  // The name is converted before the value, so when both are bad the error is about the name.
  // Names are folded first, so the pairs ("A", "1") and ("a", "2") end up as two values of one
  // name. No lock is needed: both fill functions work on a map that no Python object holds yet.
  FoldedName name;
  WENDREL_TRY(header_name_from_py(key, name));
  auto val = header_value_from_py(value);
  if (!val) return fail(std::move(val).error());
  if (!map.append(name.to_name(), std::move(val).value())) return fail(header_map_full_error());
  return Ok{};
}

// dict: one critical section per step, so a dict changed by another thread
// (or by our own conversions) is caught instead of walked unsafely.
Status fill_from_dict(HeaderMap& map, PyObject* dict) {
  const Py_ssize_t start_size = PyDict_GET_SIZE(dict);
  map.reserve(static_cast<std::size_t>(start_size));
  Py_ssize_t pos = 0, yielded = 0;
  for (;;) {
    // These are declared outside the critical section because its macros open and close a brace
    // block. For the same reason no return may stand between them: it would skip the end of the
    // section.
    Ref key, value;
    bool got;
    Py_ssize_t size_now;
    Py_BEGIN_CRITICAL_SECTION(dict);
    PyObject *k, *v;
    got = PyDict_Next(dict, &pos, &k, &v);
    if (got) {
      // Own references are needed from here on. PyDict_Next gives borrowed ones, and once the
      // section ends another thread may delete the entry and free both objects.
      key = Ref::borrow(k);
      value = Ref::borrow(v);
    }
    size_now = PyDict_GET_SIZE(dict);
    Py_END_CRITICAL_SECTION();
    // Compared before `got` is looked at, so a dict that shrank and thereby ended the walk early
    // is reported too, not taken for a complete one.
    if (size_now != start_size)
      return fail(LazyError::runtime_error("dictionary changed size during iteration"));
    if (!got) return Ok{};
    // Catches changes that leave the size alone. With 3 entries, a key deleted and another
    // inserted during the walk keeps the size at 3 but may make a fourth step succeed; `yielded`
    // is then 4, above `start_size`.
    if (++yielded > start_size)
      return fail(LazyError::runtime_error("dictionary keys changed during iteration"));
    Status s = append_pair(map, key.get(), value.get());
    if (!s) return s;
  }
}

// item[i] by subscription (tuples and lists read directly: same result).
Result<Ref> subscript(PyObject* item, Py_ssize_t i) {
  // A tuple or list that is too short falls through to PyObject_GetItem, which raises the usual
  // IndexError. Other objects go through their own `__getitem__`, so the two-character string "ab"
  // counts as the pair "a", "b". Only indexes 0 and 1 are asked for, so further elements of an
  // item are ignored.
  if (PyTuple_CheckExact(item) && PyTuple_GET_SIZE(item) > i)
    return Ref::borrow(PyTuple_GET_ITEM(item, i));
  if (PyList_CheckExact(item) && PyList_GET_SIZE(item) > i)
    return Ref::borrow(PyList_GET_ITEM(item, i));
  Ref index = Ref::steal(PyLong_FromSsize_t(i));
  if (!index) return fail_fetch();
  Ref r = Ref::steal(PyObject_GetItem(item, index.get()));
  if (!r) return fail_fetch();
  return r;
}

Status fill_from_iterable(HeaderMap& map, PyObject* iterable) {
  // A list's or tuple's size is its own; any other length is the object's
  // answer and reserves no more than a few names.
  Py_ssize_t hint = PyObject_LengthHint(iterable, 0);
  // A negative hint means that the object's own length method raised, and that exception is passed
  // on.
  if (hint < 0) return fail_fetch();
  // An object that claims a million items reserves room for 16; the map then grows as items really
  // arrive.
  if (!PyList_CheckExact(iterable) && !PyTuple_CheckExact(iterable) && hint > 16) hint = 16;
  map.reserve(static_cast<std::size_t>(hint));
  Ref it = Ref::steal(PyObject_GetIter(iterable));
  if (!it) return fail_fetch();
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    auto key = subscript(item.get(), 0);
    if (!key) return fail(std::move(key).error());
    auto value = subscript(item.get(), 1);
    if (!value) return fail(std::move(value).error());
    Status s = append_pair(map, key->get(), value->get());
    if (!s) return s;
  }
  // PyIter_Next returns null both at the end and on an error. Without this test an iterator that
  // raised halfway would yield a shortened map with an exception still pending.
  if (PyErr_Occurred()) return fail_fetch();
  return Ok{};
}

// --- constructor ----------------------------------------------------------------

constexpr Param kInitParams[] = {{"init"}};
// The number in a signature is the length of its parameter array, and has to change together with
// it.
constexpr Signature kNewSig{"HeaderMap.__new__()", kInitParams, 1};

// Fills a local map and makes the object last, so a bad pair leaves no half-filled object behind.
// The order of the tests matters: iterating a HeaderMap or a dict gives only its keys, so in the
// general branch {"ab": "c"} would be read as the pair "a", "b" and the "c" lost.
Result<Ref> construct(PyTypeObject* type, const ArgsOf<kNewSig>& argv) {
  PyObject* init = argv[0];
  HeaderMap map;
  if (is_absent(init)) {
    // empty
  } else if (PyObject_TypeCheck(init, header_map_type.get())) {
    WENDREL_ASSIGN(map, header_map_clone_inner(ref_of(init)));
  } else if (PyDict_Check(init)) {
    WENDREL_TRY(fill_from_dict(map, init));
  } else {
    WENDREL_TRY(fill_from_iterable(map, init));
  }
  return new_instance<HeaderMapState>(type, std::move(map));
}

using HeaderMapConstructor = Constructor<kNewSig, &construct>;

// --- methods ----------------------------------------------------------------------

Result<Ref> list_of(std::vector<Ref>& items) {
  // Moves the references out of `items` into a new list. PyList_SET_ITEM takes over the reference
  // it is given, hence release(); afterwards the vector holds only empty Refs.
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return fail_fetch();
  for (std::size_t i = 0; i < items.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), items[i].release());
  return list;
}

// `true` marks a parameter that must be given. `default` lacks it, so its slot in `argv` may be
// null, which hm_get reads as None.
constexpr Param kNameDefault[] = {{"name", true}, {"default"}};
constexpr Param kName[] = {{"name", true}};
constexpr Param kNameValue[] = {{"name", true}, {"value", true}};
constexpr Signature kGetSig{"HeaderMap.get()", kNameDefault, 2};
constexpr Signature kGetAllSig{"HeaderMap.get_all()", kName, 1};
constexpr Signature kAddSig{"HeaderMap.add()", kNameValue, 2};
constexpr Signature kSetDefaultSig{"HeaderMap.setdefault()", kNameValue, 2};
constexpr Signature kKeysSig{"HeaderMap.keys()"};
constexpr Signature kValuesSig{"HeaderMap.values()"};
constexpr Signature kItemsSig{"HeaderMap.items()"};

PyObject* hm_get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kGetSig> argv;
    WENDREL_TRY(parse_args(kGetSig, args, nargs, kwnames, argv));
    FoldedName name;
    WENDREL_TRY(header_name_from_py(argv[0], name));
    // The value is copied out under the lock and turned into bytes after it is released, so no
    // Python object is created while other threads wait for the map. The other lookups follow the
    // same pattern.
    std::optional<HeaderValue> found;
    {
      HeaderMapState& st = state(self);
      WENDREL_LOCK(guard, st.lock);
      if (const HeaderValue* v = st.map().first(name.view())) found = *v;
    }
    if (found) return value_bytes(*found);
    // The default is handed back as the same object, without being checked or converted to bytes.
    return Ref::borrow(argv[1] ? argv[1] : Py_None);
  });
}

PyObject* hm_get_all(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kGetAllSig> argv;
    WENDREL_TRY(parse_args(kGetAllSig, args, nargs, kwnames, argv));
    FoldedName name;
    WENDREL_TRY(header_name_from_py(argv[0], name));
    // Stays empty when the name is absent, so the caller gets an empty list and no KeyError.
    std::vector<HeaderValue> values;
    {
      HeaderMapState& st = state(self);
      WENDREL_LOCK(guard, st.lock);
      if (const HeaderMap::Entry* e = st.map().find(name.view())) {
        values.reserve(e->value_count());
        e->for_each_value([&](const HeaderValue& v) { values.push_back(v); });
      }
    }
    std::vector<Ref> items;
    items.reserve(values.size());
    for (const HeaderValue& v : values) {
      auto value = value_bytes(v);
      if (!value) return value;
      items.push_back(std::move(value).value());
    }
    return list_of(items);
  });
}

PyObject* hm_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kAddSig> argv;
    WENDREL_TRY(parse_args(kAddSig, args, nargs, kwnames, argv));
    FoldedName name;
    WENDREL_TRY(header_name_from_py(argv[0], name));
    auto value = header_value_from_py(argv[1]);
    if (!value) return fail(std::move(value).error());
    HeaderMapState& st = state(self);
    // The declaration order matters. Locals are destroyed in reverse, so the lock is released
    // first and only then the old pair objects that change() moved here. Declared after the guard,
    // `stale` would free Python objects while the map is still locked.
    Ref stale;
    WENDREL_LOCK(guard, st.lock);
    if (!st.change(stale).append(name.to_name(), std::move(value).value()))
      return fail(header_map_full_error());
    return Ref::borrow(Py_None);
  });
}

PyObject* hm_setdefault(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    ArgsOf<kSetDefaultSig> argv;
    WENDREL_TRY(parse_args(kSetDefaultSig, args, nargs, kwnames, argv));
    FoldedName name;
    WENDREL_TRY(header_name_from_py(argv[0], name));
    HeaderMapState& st = state(self);
    std::optional<HeaderValue> found;
    {
      WENDREL_LOCK(guard, st.lock);
      if (const HeaderValue* v = st.map().first(name.view())) found = *v;
    }
    // A present name returns before the second argument is looked at, so an invalid value raises
    // nothing in that case.
    if (found) return value_bytes(*found);
    // Only an absent name gets its value converted, outside the lock (a str
    // may need its UTF-8 form made), and its result made before the map
    // changes. The name is looked up again when the value is stored: a value
    // another thread stored meanwhile wins.
    auto value = header_value_from_py(argv[1]);
    if (!value) return fail(std::move(value).error());
    // Made while `value` is still intact, since storing moves it away. If the bytes object cannot
    // be allocated, the call fails with the map unchanged.
    auto result = value_bytes(*value);
    if (!result) return result;
    {
      Ref stale;
      WENDREL_LOCK(guard, st.lock);
      if (const HeaderValue* v = st.map().first(name.view())) {
        found = *v;
      } else {
        if (!st.change(stale).append(name.to_name(), std::move(value).value()))
          return fail(header_map_full_error());
        return result;
      }
    }
    // Reached only when another thread stored the name between the two locks. The value and result
    // prepared here are dropped, and the caller gets the stored one.
    return value_bytes(*found);
  });
}

// Gives one str per distinct name, however many values it has. The names are copied under the lock
// inside header_map_key_names, and the str objects are made after it is released.
Result<Ref> key_list(PyObject* self) {
  std::vector<std::string> names;
  WENDREL_ASSIGN(names, header_map_key_names(ref_of(self)));
  std::vector<Ref> items;
  items.reserve(names.size());
  for (const std::string& n : names) items.push_back(make_str(n));
  return list_of(items);
}

PyObject* hm_keys(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kKeysSig, args, nargs, kwnames));
    return key_list(self);
  });
}

// The str of each pair's name and the bytes of its value, two slots a pair
// in iteration order.
Result<Ref> make_pair_objects(const HeaderMap::Snapshot& snap) {
  // Relies on size() counting values, not names. With "a" holding 1 and 2, and "b" holding 3,
  // size() is 3 and the six slots are a, 1, a, 2, b, 3. If a value fails midway, the slots not yet
  // filled are null, which tuple deallocation accepts.
  Ref pairs = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(2 * snap.size())));
  if (!pairs) return fail_fetch();
  Py_ssize_t i = 0;
  for (const HeaderMap::Entry& e : snap.entries()) {
    Ref name = header_name_to_py(e.name);
    for (std::size_t k = 0; k < e.value_count(); ++k) {
      auto value = value_bytes(e.value(k));
      if (!value) return value;
      // Each pair needs its own reference to the shared name, because the tuple releases every
      // slot separately.
      PyTuple_SET_ITEM(pairs.get(), i++, Py_NewRef(name.get()));
      PyTuple_SET_ITEM(pairs.get(), i++, value->release());
    }
  }
  return pairs;
}

// The objects of the map's pairs as the map is now: those kept from an
// earlier call while the map has not changed since, else new ones, which
// are kept for the next calls.
Result<Ref> pair_objects(PyObject* self) {
  HeaderMapState& st = state(self);
  HeaderMap::Snapshot snap;
  std::uint64_t changes;
  {
    WENDREL_LOCK(guard, st.lock);
    if (Ref kept = st.pairs()) return kept;
    snap = st.map().snapshot();
    // Has to be read under the same lock as the snapshot, or the count could belong to a different
    // state of the map.
    changes = st.changes();
  }
  auto made = make_pair_objects(snap);
  if (!made) return made;
  {
    WENDREL_LOCK(guard, st.lock);
    // Suppose the count was 4 at the snapshot and another thread has added a value since, making
    // it 5. Nothing is kept then, but `made` is still returned: it is right for the moment of the
    // snapshot. The caller's own reference also means that nothing is freed under this lock.
    st.keep_pairs(changes, *made);
  }
  return made;
}

PyObject* hm_values(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kValuesSig, args, nargs, kwnames));
    Ref pairs;
    WENDREL_ASSIGN(pairs, pair_objects(self));
    const Py_ssize_t n = PyTuple_GET_SIZE(pairs.get()) / 2;
    Ref list = Ref::steal(PyList_New(n));
    if (!list) return fail_fetch();
    for (Py_ssize_t i = 0; i < n; ++i)
      PyList_SET_ITEM(list.get(), i, Py_NewRef(PyTuple_GET_ITEM(pairs.get(), 2 * i + 1)));
    return list;
  });
}

// The list of (name, value) tuples of the map as it is now.
Result<Ref> items_list(PyObject* self) {
  Ref pairs;
  WENDREL_ASSIGN(pairs, pair_objects(self));
  const Py_ssize_t n = PyTuple_GET_SIZE(pairs.get()) / 2;
  Ref list = Ref::steal(PyList_New(n));
  if (!list) return fail_fetch();
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* tuple = PyTuple_New(2);
    // The slots not yet filled are null at this point, which list deallocation accepts, so
    // dropping `list` here is enough.
    if (!tuple) return fail_fetch();
    PyTuple_SET_ITEM(tuple, 0, Py_NewRef(PyTuple_GET_ITEM(pairs.get(), 2 * i)));
    PyTuple_SET_ITEM(tuple, 1, Py_NewRef(PyTuple_GET_ITEM(pairs.get(), 2 * i + 1)));
    PyList_SET_ITEM(list.get(), i, tuple);
  }
  return list;
}

PyObject* hm_items(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return boundary([&]() -> Result<Ref> {
    WENDREL_TRY(parse_args(kItemsSig, args, nargs, kwnames));
    return items_list(self);
  });
}

// --- slots ---------------------------------------------------------------------------

PyObject* hm_subscript(PyObject* self, PyObject* key) {
  return boundary([&]() -> Result<Ref> {
    FoldedName name;
    WENDREL_TRY(header_name_from_py(key, name));
    std::optional<HeaderValue> found;
    {
      HeaderMapState& st = state(self);
      WENDREL_LOCK(guard, st.lock);
      if (const HeaderValue* v = st.map().first(name.view())) found = *v;
    }
    if (found) return value_bytes(*found);
    // The key in the error is the folded name: looking up "X-Foo" in vain raises KeyError with
    // "x-foo".
    return fail(LazyError::key_error(std::string(name.view())));
  });
}

// Serves both assignment and deletion: Python passes a null `value` for `del headers[name]`. The
// -1 given to guarded() is the result that tells Python an exception is set.
int hm_ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
  return guarded<int>(
      [&]() -> Result<int> {
        FoldedName name;
        WENDREL_TRY(header_name_from_py(key, name));
        HeaderMapState& st = state(self);
        Ref stale;
        if (!value) {
          WENDREL_LOCK(guard, st.lock);
          // change() runs before the outcome is known, so deleting an absent name also drops the
          // kept pair objects. The next items() or values() just builds them again.
          if (!st.change(stale).remove(name.view()))
            return fail(LazyError::key_error(std::string(name.view())));
          return 0;
        }
        auto val = header_value_from_py(value);
        if (!val) return fail(std::move(val).error());
        WENDREL_LOCK(guard, st.lock);
        if (!st.change(stale).insert(name.to_name(), std::move(val).value()))
          return fail(header_map_full_error());
        return 0;
      },
      -1);
}

int hm_contains(PyObject* self, PyObject* key) {
  return guarded<int>(
      [&]() -> Result<int> {
        FoldedName name;
        // Not a name at all: not in the map, and no exception.
        if (!header_name_from_py(key, name)) return 0;
        HeaderMapState& st = state(self);
        WENDREL_LOCK(guard, st.lock);
        return st.map().contains(name.view()) ? 1 : 0;
      },
      -1);
}

// Counts pairs, while iteration yields distinct names: a map with two values for "a" and one for
// "b" has length 3 but gives two keys.
Py_ssize_t hm_length(PyObject* self) {
  return guarded<Py_ssize_t>(
      [&]() -> Result<Py_ssize_t> {
        HeaderMapState& st = state(self);
        WENDREL_LOCK(guard, st.lock);
        return static_cast<Py_ssize_t>(st.map().size());
      },
      -1);
}

// Walks a list of the names made at this moment, so a loop body may add or delete headers: the
// loop neither fails nor sees the change.
PyObject* hm_iter(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    auto keys = key_list(self);
    if (!keys) return keys;
    Ref it = Ref::steal(PyObject_GetIter(keys->get()));
    if (!it) return fail_fetch();
    return it;
  });
}

Result<bool> maps_equal(PyObject* self, PyObject* other) {
  if (self == other) return true;
  // Take the other map first: never hold two maps' locks at once.
  HeaderMap::Snapshot copy;
  // If both locks were held together, one thread evaluating a == b and another b == a could each
  // wait for the other forever. `copy` is declared before the guard, so it is also released after
  // unlocking.
  WENDREL_ASSIGN(copy, snapshot(other));
  HeaderMapState& st = state(self);
  WENDREL_LOCK(guard, st.lock);
  return st.map().equals(copy);
}

PyObject* hm_richcompare(PyObject* self, PyObject* other, int op) {
  return boundary([&]() -> Result<Ref> {
    if (op == Py_EQ) {
      // Any other type compares as False, not NotImplemented, so Python does not go on to ask the
      // other operand. A dict with the same headers is therefore unequal.
      if (!PyObject_TypeCheck(other, header_map_type.get())) return Ref::borrow(Py_False);
      auto eq = maps_equal(self, other);
      if (!eq) return fail(std::move(eq).error());
      return Ref::borrow(eq.value() ? Py_True : Py_False);
    }
    if (op == Py_NE) {
      // Goes back through Py_EQ so that both operators keep opposite answers by construction.
      Ref eq = Ref::steal(PyObject_RichCompare(self, other, Py_EQ));
      if (!eq) return fail_fetch();
      const int truth = PyObject_IsTrue(eq.get());
      if (truth < 0) return fail_fetch();
      return Ref::borrow(truth ? Py_False : Py_True);
    }
    // For <, <=, > and >= Python then tries the other operand, and raises TypeError if that has no
    // answer either.
    return Ref::borrow(Py_NotImplemented);
  });
}

PyObject* hm_repr(PyObject* self) {
  return boundary([&]() -> Result<Ref> {
    auto items = items_list(self);
    if (!items) return items;
    // Formats the plain list of pairs with no lock held, for example HeaderMap([('a', b'1')]).
    Ref r = Ref::steal(PyUnicode_FromFormat("HeaderMap(%R)", items->get()));
    if (!r) return fail_fetch();
    return r;
  });
}

void hm_dealloc(PyObject* self) {
  dealloc_instance<HeaderMapState>(self);
}

// In each doc string, the part before the "--" line is what CPython exposes as the signature and
// strips from `__doc__`. The name and the `$self` form have to stay exact for that to work.
PyMethodDef kMethods[] = {
    fast_method("get", hm_get,
                "get($self, name, default=None)\n--\n\nFirst value for `name`, or `default`."),
    fast_method("get_all", hm_get_all,
                "get_all($self, name)\n--\n\nAll values for `name`, in order."),
    fast_method("add", hm_add,
                "add($self, name, value)\n--\n\nAppend a value for `name`, keeping any existing "
                "ones (multi-valued)."),
    fast_method("setdefault", hm_setdefault, "setdefault($self, name, value)\n--\n\n"),
    fast_method("keys", hm_keys,
                "keys($self)\n--\n\nDistinct names, in the map's iteration order."),
    fast_method("values", hm_values,
                "values($self)\n--\n\nEvery value, in order (duplicates included)."),
    fast_method("items", hm_items,
                "items($self)\n--\n\nEvery `(name, value)` pair, in order (duplicates included)."),
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char kClassDoc[] =
    "HeaderMap(init=None)\n--\n\n"
    "An ordered, case-insensitive, multi-valued header collection.\n\n"
    "Names normalize to lower-case `str`; values are `bytes` (`HeaderValue`). "
    "`str` and `bytes` are accepted on input and validated.";

// There is a comparison slot but no hash slot, so Python makes the objects unhashable, as it does
// for other mutable containers.
PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&HeaderMapConstructor::tp_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&hm_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(&hm_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&hm_richcompare)},
    {Py_tp_iter, reinterpret_cast<void*>(&hm_iter)},
    {Py_mp_length, reinterpret_cast<void*>(&hm_length)},
    {Py_mp_subscript, reinterpret_cast<void*>(&hm_subscript)},
    {Py_mp_ass_subscript, reinterpret_cast<void*>(&hm_ass_subscript)},
    {Py_sq_contains, reinterpret_cast<void*>(&hm_contains)},
    {Py_tp_methods, kMethods},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed from Python.
PyType_Spec kSpec = {"wendrel._wendrel.HeaderMap", basic_size<HeaderMapState>(), 0,
                     Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

TypeCell header_map_type{"HeaderMap", &kSpec, &HeaderMapConstructor::vectorcall};

// --- hand-over operations ----------------------------------------------------------------

Ref header_name_to_py(const core::http::HeaderName& name) {
  if (!name.is_well_known()) return make_str(name.view());
  static OnceCell table;
  PyObject* strs = interned_words(table, [] {
    std::array<std::string_view, core::http::kHeaderTokenCount> names;
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = core::http::kHeaderTokenRows[i].name;
    return names;
  });
  if (!strs) {
    // The table only saves allocations. If it cannot be made, the pending exception is cleared and
    // the name gets a fresh str, so the caller sees no error.
    PyErr_Clear();
    return make_str(name.view());
  }
  return Ref::borrow(PyTuple_GET_ITEM(strs, static_cast<Py_ssize_t>(name.token())));
}

Status header_name_from_py(PyObject* obj, FoldedName& out) {
  auto raw = field_bytes(obj, kNameType);
  if (!raw) return fail(std::move(raw).error());
  const std::string_view bytes = raw.value();
  char* dest = out.inline_;
  // Names of up to 64 bytes are folded into the buffer inside `out`; from 65 on they go to
  // `heap_`. The maximum is tested before the resize, so an overlong name costs no allocation.
  if (bytes.size() > sizeof out.inline_) {
    if (bytes.size() > core::http::HeaderName::kMaxSize)
      return fail(LazyError::value_error(kInvalidName));
    out.heap_.resize(bytes.size());
    dest = out.heap_.data();
  }
  if (!core::http::fold_header_name(bytes, dest)) return fail(LazyError::value_error(kInvalidName));
  // Set only after folding has succeeded. `data_` may point into `out` itself, which is why
  // FoldedName cannot be copied.
  out.data_ = dest;
  out.size_ = bytes.size();
  return Ok{};
}

Result<HeaderValue> header_value_from_py(PyObject* obj) {
  auto raw = field_bytes(obj, kValueType);
  if (!raw) return fail(std::move(raw).error());
  auto value = HeaderValue::parse(raw.value());
  if (!value) return fail(LazyError::value_error(kInvalidValue));
  return std::move(*value);
}

// The limit is enforced by the native map: append() and insert() return false, and each caller
// turns that into this ValueError.
LazyError header_map_full_error() {
  return LazyError::value_error(kFull);
}

Result<HeaderMapRef> extract_header_map_ref(PyObject* obj, const char* param) {
  if (!PyObject_TypeCheck(obj, header_map_type.get()))
    return fail(LazyError::arg_type(obj, "HeaderMap").with_param(param));
  return ref_of(obj);
}

Result<HeaderMap> header_map_clone_inner(HeaderMapRef ref) {
  WENDREL_LOCK(guard, *ref.lock);
  // The returned copy is complete before the guard is destroyed, so no change can slip in halfway.
  return HeaderMap(*ref.map);
}

Result<Ref> header_map_into_py(HeaderMap&& map) {
  return new_instance<HeaderMapState>(header_map_type.get(), std::move(map));
}

Result<std::vector<std::string>> header_map_key_names(HeaderMapRef ref) {
  WENDREL_LOCK(guard, *ref.lock);
  // Copies the text instead of keeping views, which could dangle once the lock is released and
  // another thread changes the map.
  std::vector<std::string> names;
  names.reserve(ref.map->name_count());
  for (const HeaderMap::Entry& e : ref.map->entries()) names.emplace_back(e.name.view());
  return names;
}

}  // namespace wendrel::binding
