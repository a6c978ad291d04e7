// The HeaderMap class, and the operations through which the codecs take a
// HeaderMap argument and hand new maps back to Python.
//
// A codec never touches a caller's map in place: it gets access with
// `extract_header_map_ref`, copies with `header_map_clone_inner` (under the
// map's own lock) and works on the copy; maps it returns are new objects
// made by `header_map_into_py`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding/runtime/error.hpp"
#include "binding/runtime/lock.hpp"
#include "binding/runtime/ref.hpp"
#include "binding/runtime/types.hpp"
#include "core/http/header_map.hpp"

namespace wendrel::binding {

// A HeaderMap object's state: its lock, its map, and the Python objects of
// the map's pairs as items(), values() or repr() last made them, kept while
// the map does not change. Everything but the lock is read and changed
// under the lock, once the object can be seen by other threads.
//
// The kept objects are one tuple, a str and a bytes per pair in iteration
// order. Only str and bytes are in it, so it can make no reference cycle
// and the class needs no garbage collector support. Under the lock a
// reference to it is only taken or handed over, never released: a caller
// that gets one (pairs, change) releases it after unlocking.
class HeaderMapState {
 public:
  ObjectLock lock;

  HeaderMapState() = default;
  explicit HeaderMapState(core::http::HeaderMap&& m) noexcept : map_(std::move(m)) {}

  const core::http::HeaderMap& map() const noexcept { return map_; }
  // The map, to be changed. The objects kept for it as it was move to
  // `stale`, an empty Ref declared before the lock was taken.
  core::http::HeaderMap& change(Ref& stale) noexcept {
    ++changes_;
    if (pairs_) stale = std::move(pairs_);
    return map_;
  }
  // Puts `m` into a state that no other thread can see yet.
  void fill(core::http::HeaderMap&& m) noexcept {
    ++changes_;
    map_ = std::move(m);
  }

  // A new reference to the kept objects, or null when there are none.
  Ref pairs() const noexcept { return Ref::borrow(pairs_.get()); }
  // Counts the changes; equal counts mean the same map.
  std::uint64_t changes() const noexcept { return changes_; }
  // Keeps `pairs`, made for the map as it was at `changes`, unless the map
  // changed since or another thread kept its own meanwhile.
  void keep_pairs(std::uint64_t changes, const Ref& pairs) noexcept {
    if (changes == changes_ && !pairs_) pairs_ = Ref::borrow(pairs.get());
  }

 private:
  core::http::HeaderMap map_;
  std::uint64_t changes_ = 0;
  Ref pairs_;
};

extern TypeCell header_map_type;

// Borrowed access to a HeaderMap object's lock and map, valid while the
// caller holds the object. Use it only through the copying operations.
struct HeaderMapRef {
  ObjectLock* lock;
  const core::http::HeaderMap* map;
};

// TypeError "'<type>' object is not an instance of 'HeaderMap'" for anything
// else, with the note naming `param`, as every argument converter does.
Result<HeaderMapRef> extract_header_map_ref(PyObject* obj, const char* param);
// A copy of the map, taken under its lock.
Result<core::http::HeaderMap> header_map_clone_inner(HeaderMapRef ref);
Result<Ref> header_map_into_py(core::http::HeaderMap&& map);
Result<std::vector<std::string>> header_map_key_names(HeaderMapRef ref);
LazyError header_map_full_error();

// A name converted from Python: validated and folded to lower case, held
// on the stack when short. Lookups use it as it is; insertion turns it into
// a HeaderName.
class FoldedName {
 public:
  FoldedName() = default;
  FoldedName(const FoldedName&) = delete;
  FoldedName& operator=(const FoldedName&) = delete;

  std::string_view view() const noexcept { return {data_, size_}; }
  core::http::HeaderName to_name() const { return core::http::HeaderName::from_lower(view()); }

 private:
  friend Status header_name_from_py(PyObject* obj, FoldedName& out);
  char inline_[64];
  std::string heap_;
  const char* data_ = inline_;
  std::size_t size_ = 0;
};

// The name as a str; well-known names come from a process-wide table of
// str objects made once, so they cost no allocation.
Ref header_name_to_py(const core::http::HeaderName& name);

// Converts `obj` into `out` (a str as its UTF-8 bytes, or bytes).
Status header_name_from_py(PyObject* obj, FoldedName& out);
Result<core::http::HeaderValue> header_value_from_py(PyObject* obj);

}  // namespace wendrel::binding
