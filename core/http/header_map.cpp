// The header map's order, limit and index; see header_map.hpp.
#include "core/http/header_map.hpp"

#include <cstring>
#include <utility>

namespace wendrel::core::http {

// Stores header names in insertion order, each with its first value inline and any further values
// in a separate list. Lookups yield a position in the entry array: small maps scan it behind a bit
// filter, larger ones probe a hash index that stores positions. Additions check for room, look the
// name up, then extend its values or add an entry and maintain the filter or index. The entry
// array may share its block with snapshots, so mutable access first makes the block its own.
// Removal must update the index while the names still sit in their old places.
HeaderMap::MoreValues::List* HeaderMap::MoreValues::allocate(std::size_t capacity) {
  void* raw = ::operator new(sizeof(List) + capacity * sizeof(HeaderValue));
  return new (raw) List{0, capacity};
}

// The copy gets no spare capacity: three values make a full list of three, and the next push_back
// grows it to six.
HeaderMap::MoreValues::MoreValues(const MoreValues& other) {
  if (other.empty()) return;
  list_ = allocate(other.size());
  for (const HeaderValue& v : other) new (values() + list_->size++) HeaderValue(v);
}

void HeaderMap::MoreValues::push_back(HeaderValue&& value) {
  if (!list_ || list_->size == list_->capacity) {
    List* grown = allocate(list_ ? list_->capacity * 2 : 2);
    // `values()` still points into the old list, so the new address is worked out separately. With
    // no old list, `size()` is 0 and the loop and the delete do nothing.
    HeaderValue* to = reinterpret_cast<HeaderValue*>(grown + 1);
    for (std::size_t i = 0, n = size(); i < n; ++i) {
      new (to + i) HeaderValue(std::move(values()[i]));
      values()[i].~HeaderValue();
    }
    grown->size = size();
    ::operator delete(list_);
    list_ = grown;
  }
  new (values() + list_->size) HeaderValue(std::move(value));
  ++list_->size;
}

void HeaderMap::MoreValues::clear() noexcept {
  if (!list_) return;
  for (std::size_t i = 0; i < list_->size; ++i) values()[i].~HeaderValue();
  ::operator delete(list_);
  list_ = nullptr;
}

HeaderMap::Entry* HeaderMap::EntryArray::allocate(std::size_t capacity) {
  void* raw = ::operator new(sizeof(Head) + capacity * sizeof(Entry));
  // The returned pointer is just past the head, which is how `head_of` finds the head again. The
  // count starts at one, for the caller.
  return reinterpret_cast<Entry*>(new (raw) Head{{1}, static_cast<std::uint32_t>(capacity)} + 1);
}

// `size` is the number of live entries, not the capacity: callers pass 0 after moving all entries
// out, and the number made so far after a failed copy.
void HeaderMap::EntryArray::drop(Entry* data, std::size_t size) noexcept {
  Head* head = head_of(data);
  // The last holder needs no atomic update: no other can take or drop a
  // share meanwhile.
  if (head->refs.load(std::memory_order_acquire) != 1 &&
      head->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  destroy_entries(data, size);
  head->~Head();
  ::operator delete(head);
}

// A real copy, unlike `share()`. The members are set only once every entry is made; on a throw the
// destructor will not run, so the catch block frees the new block itself.
HeaderMap::EntryArray::EntryArray(const EntryArray& other) {
  if (other.size_ == 0) return;
  Entry* fresh = allocate(other.size_);
  std::uint32_t made = 0;
  try {
    for (; made < other.size_; ++made) new (fresh + made) Entry(other.data_[made]);
  } catch (...) {
    drop(fresh, made);
    throw;
  }
  data_ = fresh;
  size_ = made;
  room_ = made;
}

// Reached when `size_` meets `room_`, which does not prove the block full: `share()` lowers
// `room_` to the size. If the other holders are gone, the hidden room is simply restored; if not,
// the entries are copied to a block of equal capacity.
void HeaderMap::EntryArray::grow(std::size_t at_least) {
  const std::size_t capacity = this->capacity();
  if (capacity >= at_least) {
    if (is_shared())
      move_to(capacity);
    else
      room_ = static_cast<std::uint32_t>(capacity);
    return;
  }
  const std::size_t grown = capacity < 4 ? 4 : capacity * 2;
  move_to(grown < at_least ? at_least : grown);
}

// `capacity` must be at least `size_`. If a copy throws, the array still holds its old block
// unchanged.
void HeaderMap::EntryArray::move_to(std::size_t capacity) {
  Entry* fresh = allocate(capacity);
  if (data_ && is_shared()) {
    // The other holders keep the block as it is: copy, then give up ours.
    std::uint32_t made = 0;
    try {
      for (; made < size_; ++made) new (fresh + made) Entry(data_[made]);
    } catch (...) {
      drop(fresh, made);
      throw;
    }
    // The full size is passed because the other holders may have let go during the copy, leaving
    // this array to destroy the old entries.
    drop(data_, size_);
  } else if (data_) {
    for (std::size_t i = 0; i < size_; ++i) {
      new (fresh + i) Entry(std::move(data_[i]));
      data_[i].~Entry();
    }
    drop(data_, 0);
  }
  data_ = fresh;
  room_ = static_cast<std::uint32_t>(capacity);
}

HeaderMap::HeaderMap(const HeaderMap& other)
    : seen_{other.seen_[0], other.seen_[1], other.seen_[2]},
      entries_(other.entries_),
      size_(other.size_) {
  // The slots can be copied as bytes because the copied entries keep their positions and the key
  // is copied too, so every stored hash stays valid.
  if (other.index_) {
    const std::size_t slots = other.index_->mask + 1;
    auto index = std::make_unique<Index>(Index{other.index_->mask, other.index_->key,
                                               std::make_unique_for_overwrite<Slot[]>(slots)});
    std::memcpy(index->slots.get(), other.index_->slots.get(), slots * sizeof(Slot));
    index_ = std::move(index);
  }
}

HeaderMap& HeaderMap::operator=(const HeaderMap& other) {
  // The copy is completed before this map is touched, so a throw while copying leaves it as it
  // was.
  if (this != &other) *this = HeaderMap(other);
  return *this;
}

void HeaderMap::clear() noexcept {
  seen_[0] = seen_[1] = seen_[2] = 0;
  entries_.clear();
  size_ = 0;
  index_.reset();
}

namespace {

// A well-known name is equal to another exactly when their tokens are
// (names outside the vocabulary have the token Other).
bool same_name(const HeaderName& a, const HeaderName& b) noexcept {
  return a.token() == b.token() && (a.is_well_known() || a.view() == b.view());
}

}  // namespace

std::ptrdiff_t HeaderMap::find_linear_other(std::string_view name) const noexcept {
  // The empty test must come first, since `seen_bit` reads the last byte. For a name of length 4
  // ending in `d` (100), 4 * 7 + 100 = 128, and 128 & 63 = 0, giving bit 128.
  if (name.empty() || !seen(seen_bit(name))) return -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const HeaderName& n = entries_[i].name;
    if (n.is_well_known()) continue;
    const std::string_view text = n.view();
    if (text.size() == name.size() && text.back() == name.back() &&
        std::memcmp(text.data(), name.data(), text.size()) == 0)
      return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::ptrdiff_t HeaderMap::find_index(std::string_view name) const noexcept {
  if (!index_) {
    // Classified first, so that a well-known name is found by its token.
    const HeaderToken t = header_token_of(name);
    return t == HeaderToken::Other ? find_linear_other(name) : find_linear(t);
  }
  const std::uint32_t h = hash(name);
  // The probe ends because at most three quarters of the slots are filled, so a free one is always
  // met.
  for (std::size_t s = h & index_->mask;; s = (s + 1) & index_->mask) {
    const Slot& slot = index_->slots[s];
    if (slot.entry == kEmpty) return -1;
    if (slot.hash == h && entries_[slot.entry].name.view() == name) return slot.entry;
  }
}

std::ptrdiff_t HeaderMap::find_index(const HeaderName& name) const noexcept {
  if (index_) return find_index(name.view());
  return name.is_well_known() ? find_linear(name.token()) : find_linear_other(name.view());
}

const HeaderMap::Entry* HeaderMap::find(std::string_view name) const noexcept {
  std::ptrdiff_t i = find_index(name);
  // The pointer leads into the entry array, so a later change to the map can invalidate it.
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)];
}

// `slots` must be a power of two, as `mask` is used to wrap positions. A rebuild keeps the old
// key; key and mask must both be set before the entries are inserted again.
void HeaderMap::build_index(std::size_t slots) {
  auto table = std::make_unique_for_overwrite<Slot[]>(slots);
  for (std::size_t i = 0; i < slots; ++i) table[i] = Slot{0, kEmpty};
  if (index_) {
    index_->slots = std::move(table);
  } else {
    index_ = std::make_unique<Index>(Index{0, thread_hash_key(), std::move(table)});
  }
  index_->mask = slots - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) index_insert(i, hash(entries_[i].name.view()));
}

// Does not look for duplicates: the entry must not be in the index yet, and a free slot must
// exist.
void HeaderMap::index_insert(std::size_t entry, std::uint32_t h) noexcept {
  std::size_t s = h & index_->mask;
  while (index_->slots[s].entry != kEmpty) s = (s + 1) & index_->mask;
  index_->slots[s] = Slot{h, static_cast<std::uint16_t>(entry)};
}

// The entry must be in the index, since the loop does not stop at a free slot, and its name must
// still be at that position.
std::size_t HeaderMap::index_slot_of(std::size_t entry) const noexcept {
  const std::uint32_t h = hash(entries_[entry].name.view());
  std::size_t s = h & index_->mask;
  while (index_->slots[s].entry != entry) s = (s + 1) & index_->mask;
  return s;
}

// Backward-shift deletion keeps every probe sequence unbroken without
// tombstones: later slots of the cluster move up when the freed slot lies
// between their home and their current place.
void HeaderMap::index_erase_slot(std::size_t hole) noexcept {
  std::size_t next = hole;
  for (;;) {
    next = (next + 1) & index_->mask;
    const Slot slot = index_->slots[next];
    if (slot.entry == kEmpty) break;
    const std::size_t home = slot.hash & index_->mask;
    // Distance from home to `next` and to `hole`, walking forward.
    const std::size_t to_next = (next - home) & index_->mask;
    const std::size_t to_hole = (hole - home) & index_->mask;
    // With the hole at 5 and `next` at 6, an entry whose home is 4 has distances 1 and 2 and moves
    // back. One whose home is 6 has 63 and 0 and stays, as slot 5 lies before its home.
    if (to_hole < to_next) {
      index_->slots[hole] = slot;
      hole = next;
    }
  }
  index_->slots[hole] = Slot{0, kEmpty};
}

void HeaderMap::add_entry(HeaderName&& name, HeaderValue&& value) {
  entries_.emplace_back(std::move(name), std::move(value));
  const std::size_t i = entries_.size() - 1;
  // The argument has been moved from, so the name is read from its stored place.
  const HeaderName& added = std::as_const(entries_)[i].name;
  if (!index_) {
    mark_seen(seen_bit(added));
    // The 17th name builds the index, which already takes in the new entry. From then on the
    // filter is not updated; `clear()` resets both together.
    if (entries_.size() > kLinearNames) build_index(64);
    return;
  }
  // With 64 slots the limit is 48, so the 49th name doubles the table. At 32768 slots the limit
  // equals kMaxNames, so the table stops growing there and positions stay below kEmpty.
  if (entries_.size() > (index_->mask + 1) / 4 * 3) {
    build_index((index_->mask + 1) * 2);
    return;
  }
  index_insert(i, hash(added.view()));
}

Status<HeaderMapFull> HeaderMap::append_moved(HeaderName&& name, HeaderValue&& value) {
  if (!has_room()) return unexpected(HeaderMapFull{});
  std::ptrdiff_t i = find_index(name);
  if (i >= 0) {
    entries_[static_cast<std::size_t>(i)].rest.push_back(std::move(value));
  } else {
    add_entry(std::move(name), std::move(value));
  }
  ++size_;
  return Ok{};
}

Status<HeaderMapFull> HeaderMap::insert_moved(HeaderName&& name, HeaderValue&& value) {
  if (!has_room()) return unexpected(HeaderMapFull{});
  std::ptrdiff_t i = find_index(name);
  if (i >= 0) {
    Entry& e = entries_[static_cast<std::size_t>(i)];
    // The count must be taken before the list is cleared. The first value is replaced one for one:
    // a name with three values lowers the total by two.
    size_ -= e.rest.size();
    e.rest.clear();
    e.first = std::move(value);
  } else {
    add_entry(std::move(name), std::move(value));
    ++size_;
  }
  return Ok{};
}

bool HeaderMap::remove(std::string_view name) {
  const std::ptrdiff_t found = find_index(name);
  if (found < 0) return false;
  const std::size_t i = static_cast<std::size_t>(found);
  const std::size_t last = entries_.size() - 1;
  // This mutable access unshares the block, so a failing copy throws before the count or index has
  // changed.
  size_ -= entries_[i].value_count();
  if (index_) {
    index_erase_slot(index_slot_of(i));
    // The last entry's slot is looked up after the erase, which may have shifted it, and before
    // the entry moves, since the lookup hashes the name at its old position.
    if (i != last) index_->slots[index_slot_of(last)].entry = static_cast<std::uint16_t>(i);
  }
  if (i != last) entries_[i] = std::move(entries_[last]);
  entries_.pop_back();
  return true;
}

void HeaderMap::reserve(std::size_t n) {
  const std::size_t want = entries_.size() + n;
  // `want` is a total, not an increment, and is capped because the map never holds more names than
  // that.
  entries_.reserve(want < kMaxNames ? want : kMaxNames);
}

// Equal sizes and, for every name of the other map, the same values in the
// same order here, make equal maps: the other map can then have no name
// that this one lacks. The other map's names are looked up here, where the
// index is, so a large map in another order costs no quadratic search.
bool HeaderMap::equals(std::span<const Entry> other, std::size_t size) const noexcept {
  if (size_ != size || entries_.size() != other.size()) return false;
  for (std::size_t i = 0; i < other.size(); ++i) {
    const Entry& o = other[i];
    // Maps compared for equality usually share their order: try the same
    // position before searching.
    const Entry* e = &entries_[i];
    if (!same_name(e->name, o.name)) {
      const std::ptrdiff_t at = find_index(o.name);
      if (at < 0) return false;
      e = &entries_[static_cast<std::size_t>(at)];
    }
    // Equal totals are not enough: a with 1, 2 and b with 3 has as many names and values as a with
    // 1 and b with 2, 3. The check also keeps `value(k)` in range.
    if (e->value_count() != o.value_count()) return false;
    for (std::size_t k = 0; k < o.value_count(); ++k)
      if (!(e->value(k) == o.value(k))) return false;
  }
  return true;
}

}  // namespace wendrel::core::http
