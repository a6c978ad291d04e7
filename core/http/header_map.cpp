// The header map's order, limit and index; see header_map.hpp.
#include "core/http/header_map.hpp"

#include <cstring>

namespace wendrel::core::http {

HeaderMap::MoreValues::List* HeaderMap::MoreValues::allocate(std::size_t capacity) {
  void* raw = ::operator new(sizeof(List) + capacity * sizeof(HeaderValue));
  return new (raw) List{0, capacity};
}

HeaderMap::MoreValues::MoreValues(const MoreValues& other) {
  if (other.empty()) return;
  list_ = allocate(other.size());
  for (const HeaderValue& v : other) new (values() + list_->size++) HeaderValue(v);
}

void HeaderMap::MoreValues::push_back(HeaderValue&& value) {
  if (!list_ || list_->size == list_->capacity) {
    List* grown = allocate(list_ ? list_->capacity * 2 : 2);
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

HeaderMap::EntryArray::EntryArray(const EntryArray& other) {
  if (other.size_ == 0) return;
  data_ = static_cast<Entry*>(::operator new(other.size_ * sizeof(Entry)));
  capacity_ = other.size_;
  try {
    for (; size_ < other.size_; ++size_) new (data_ + size_) Entry(other.data_[size_]);
  } catch (...) {
    clear();
    ::operator delete(data_);
    throw;
  }
}

void HeaderMap::EntryArray::grow(std::size_t at_least) {
  std::size_t capacity = capacity_ < 4 ? 4 : std::size_t{capacity_} * 2;
  if (capacity < at_least) capacity = at_least;
  move_to(capacity);
}

void HeaderMap::EntryArray::move_to(std::size_t capacity) {
  Entry* fresh = static_cast<Entry*>(::operator new(capacity * sizeof(Entry)));
  for (std::size_t i = 0; i < size_; ++i) {
    new (fresh + i) Entry(std::move(data_[i]));
    data_[i].~Entry();
  }
  ::operator delete(data_);
  data_ = fresh;
  capacity_ = static_cast<std::uint32_t>(capacity);
}

HeaderMap::HeaderMap(const HeaderMap& other)
    : seen_{other.seen_[0], other.seen_[1], other.seen_[2]},
      entries_(other.entries_),
      size_(other.size_) {
  if (other.index_) {
    const std::size_t slots = other.index_->mask + 1;
    auto index = std::make_unique<Index>(Index{other.index_->mask, other.index_->key,
                                               std::make_unique_for_overwrite<Slot[]>(slots)});
    std::memcpy(index->slots.get(), other.index_->slots.get(), slots * sizeof(Slot));
    index_ = std::move(index);
  }
}

HeaderMap& HeaderMap::operator=(const HeaderMap& other) {
  if (this != &other) *this = HeaderMap(other);
  return *this;
}

void HeaderMap::clear() noexcept {
  seen_[0] = seen_[1] = seen_[2] = 0;
  entries_.clear();
  size_ = 0;
  index_.reset();
}

std::ptrdiff_t HeaderMap::find_linear_other(std::string_view name) const noexcept {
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
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)];
}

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

void HeaderMap::index_insert(std::size_t entry, std::uint32_t h) noexcept {
  std::size_t s = h & index_->mask;
  while (index_->slots[s].entry != kEmpty) s = (s + 1) & index_->mask;
  index_->slots[s] = Slot{h, static_cast<std::uint16_t>(entry)};
}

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
  if (!index_) {
    mark_seen(seen_bit(entries_[i].name));
    if (entries_.size() > kLinearNames) build_index(64);
    return;
  }
  if (entries_.size() > (index_->mask + 1) / 4 * 3) {
    build_index((index_->mask + 1) * 2);
    return;
  }
  index_insert(i, hash(entries_[i].name.view()));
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
  size_ -= entries_[i].value_count();
  if (index_) {
    index_erase_slot(index_slot_of(i));
    if (i != last) index_->slots[index_slot_of(last)].entry = static_cast<std::uint16_t>(i);
  }
  if (i != last) entries_[i] = std::move(entries_[last]);
  entries_.pop_back();
  return true;
}

void HeaderMap::reserve(std::size_t n) {
  const std::size_t want = entries_.size() + n;
  entries_.reserve(want < kMaxNames ? want : kMaxNames);
}

bool HeaderMap::equals(const HeaderMap& other) const noexcept {
  if (size_ != other.size_) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    // Maps compared for equality usually share their order: try the same
    // position before searching.
    const Entry* o = (i < other.entries_.size() && other.entries_[i].name == e.name)
                         ? &other.entries_[i]
                         : other.find(e.name.view());
    if (!o || o->value_count() != e.value_count()) return false;
    for (std::size_t k = 0; k < e.value_count(); ++k)
      if (!(e.value(k) == o->value(k))) return false;
  }
  return true;
}

}  // namespace wendrel::core::http
