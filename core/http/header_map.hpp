// `HeaderMap`: the ordered, case-insensitive, multi-valued header collection.
//
// Rules of the model:
//  - names are kept in the order they entered; removing a name moves the
//    last name into its place (the others keep theirs);
//  - a name's values are kept in the order they were appended;
//  - at most kMaxNames distinct names: the index has at most kMaxSlots slots
//    and is filled to three quarters at most. Every operation that may add a
//    name reserves room first, so once the map is full even appending to a
//    present name fails.
//
// Small maps (the usual message head) are searched linearly; past
// kLinearNames names an open-addressing index keyed with SipHash takes over,
// its key drawn per thread from the OS so that chosen names cannot collide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"
#include "core/base/panic.hpp"
#include "core/base/siphash.hpp"
#include "core/http/header.hpp"

namespace wendrel::core::http {

// The map cannot take another name.
struct HeaderMapFull {};

// The check for a map that has room by construction (a parsed head or
// trailer section holds far fewer lines than the map has names): a full map
// there is a broken invariant, not an error to report.
inline void expect_room(const Status<HeaderMapFull>& added,
                        SourceLocation where = SourceLocation::current()) {
  expect(static_cast<bool>(added), "header map full where it cannot be", where);
}

class HeaderMap {
 public:
  static constexpr std::size_t kMaxSlots = 32768;
  static constexpr std::size_t kMaxNames = kMaxSlots / 4 * 3;  // 24576
  static constexpr std::size_t kLinearNames = 16;

  struct Entry {
    Entry(HeaderName&& n, HeaderValue&& v) : name(std::move(n)), first(std::move(v)) {}

    HeaderName name;
    HeaderValue first;
    std::vector<HeaderValue> rest;  // values after the first, in order

    std::size_t value_count() const noexcept { return 1 + rest.size(); }
    const HeaderValue& value(std::size_t i) const noexcept { return i == 0 ? first : rest[i - 1]; }
    template <class F>
    void for_each_value(F&& f) const {
      f(first);
      for (const HeaderValue& v : rest) f(v);
    }
  };

  HeaderMap() = default;
  HeaderMap(const HeaderMap& other);
  HeaderMap& operator=(const HeaderMap& other);
  HeaderMap(HeaderMap&&) noexcept = default;
  HeaderMap& operator=(HeaderMap&&) noexcept = default;

  // Adds `value` after the name's values, or the name last.
  Status<HeaderMapFull> append(HeaderName name, HeaderValue value);
  // Replaces all of the name's values by `value` (keeping its place), or
  // adds the name last.
  Status<HeaderMapFull> insert(HeaderName name, HeaderValue value);
  // Removes the name and its values; false if it was absent.
  bool remove(std::string_view name);

  // The entry of a lower-case name, or nullptr.
  const Entry* find(std::string_view name) const noexcept;
  const HeaderValue* first(std::string_view name) const noexcept {
    const Entry* e = find(name);
    return e ? &e->first : nullptr;
  }
  bool contains(std::string_view name) const noexcept { return find(name) != nullptr; }

  // Distinct names in order, with their values.
  const std::vector<Entry>& entries() const noexcept { return entries_; }
  std::size_t name_count() const noexcept { return entries_.size(); }
  // The number of values.
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // Room for `n` more names in advance; a hint only, it never fails.
  void reserve(std::size_t n);
  void clear() noexcept;

  // Same values per name, in the same order per name; name order and
  // sensitivity are ignored.
  bool equals(const HeaderMap& other) const noexcept;

  // Calls f(name, value) for every pair in iteration order.
  template <class F>
  void for_each(F&& f) const {
    for (const Entry& e : entries_) e.for_each_value([&](const HeaderValue& v) { f(e.name, v); });
  }

 private:
  // One index slot: the entry's position and the low 32 bits of its name's
  // hash (the home slot for backward-shift deletion, and a filter that
  // skips most string comparisons). kEmpty marks a free slot.
  struct Slot {
    std::uint32_t hash;
    std::uint16_t entry;
  };
  static constexpr std::uint16_t kEmpty = 0xFFFF;

  bool has_room() const noexcept { return entries_.size() < kMaxNames; }
  std::uint32_t hash(std::string_view name) const noexcept {
    return static_cast<std::uint32_t>(siphash13(key_, name));
  }
  std::ptrdiff_t find_index(std::string_view name) const noexcept;
  std::ptrdiff_t find_index(const HeaderName& name) const noexcept;
  // Index maintenance (only when index_ is in use).
  void build_index(std::size_t slots);
  void index_insert(std::size_t entry, std::uint32_t h) noexcept;
  std::size_t index_slot_of(std::size_t entry) const noexcept;
  void index_erase_slot(std::size_t slot) noexcept;
  void add_entry(HeaderName&& name, HeaderValue&& value);

  // A bit per (length, last byte) class of the names a linear map has held:
  // a name whose bit is clear is certainly absent, so the common append of
  // a new name skips the search. Bits are never cleared on removal (another
  // name may share the bit); that only costs a search.
  static unsigned seen_bit(std::string_view name) noexcept {
    return (name.size() * 7 + static_cast<unsigned char>(name.back())) & 63;
  }
  std::uint64_t seen_ = 0;

  std::vector<Entry> entries_;
  std::size_t size_ = 0;
  std::unique_ptr<Slot[]> index_;  // null while the map is small
  std::size_t slot_mask_ = 0;      // slots - 1
  HashKey key_{};                  // taken from the thread when the index is built
};

}  // namespace wendrel::core::http
