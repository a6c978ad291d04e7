// The HeaderMap class, and the operations through which the codecs take a
// HeaderMap argument and hand new maps back to Python.
//
// A codec never touches a caller's map in place: it gets access with
// `extract_header_map_ref`, copies with `header_map_clone_inner` (under the
// map's own lock) and works on the copy; maps it returns are new objects
// made by `header_map_into_py`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "binding/runtime/error.hpp"
#include "binding/runtime/lock.hpp"
#include "binding/runtime/types.hpp"
#include "core/http/header_map.hpp"

namespace wendrel::binding {

struct HeaderMapState {
  ObjectLock lock;
  core::http::HeaderMap map;

  HeaderMapState() = default;
  explicit HeaderMapState(core::http::HeaderMap&& m) noexcept : map(std::move(m)) {}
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
