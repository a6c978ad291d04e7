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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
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

  // The values of a name after its first, in order. Almost every name has
  // none: the empty list is one null pointer, so an entry costs nothing to
  // make, move or drop for it. Values are kept in one allocation that
  // starts with their count and capacity.
  class MoreValues {
   public:
    MoreValues() = default;
    MoreValues(const MoreValues& other);
    MoreValues& operator=(const MoreValues& other) {
      if (this != &other) *this = MoreValues(other);
      return *this;
    }
    MoreValues(MoreValues&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    MoreValues& operator=(MoreValues&& other) noexcept {
      if (this != &other) {
        clear();
        list_ = std::exchange(other.list_, nullptr);
      }
      return *this;
    }
    ~MoreValues() {
      if (list_) clear();
    }

    std::size_t size() const noexcept { return list_ ? list_->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    const HeaderValue& operator[](std::size_t i) const noexcept { return values()[i]; }
    const HeaderValue* begin() const noexcept { return list_ ? values() : nullptr; }
    const HeaderValue* end() const noexcept { return begin() + size(); }

    void push_back(HeaderValue&& value);
    void clear() noexcept;

   private:
    struct List {
      std::size_t size;
      std::size_t capacity;
    };
    static_assert(sizeof(List) % alignof(HeaderValue) == 0);
    HeaderValue* values() const noexcept { return reinterpret_cast<HeaderValue*>(list_ + 1); }
    // A list with room for `capacity` values, none made yet.
    static List* allocate(std::size_t capacity);

    List* list_ = nullptr;
  };

  struct Entry {
    Entry(HeaderName&& n, HeaderValue&& v) noexcept : name(std::move(n)), first(std::move(v)) {}

    HeaderName name;
    HeaderValue first;
    MoreValues rest;  // values after the first, in order

    std::size_t value_count() const noexcept { return 1 + rest.size(); }
    const HeaderValue& value(std::size_t i) const noexcept { return i == 0 ? first : rest[i - 1]; }
    template <class F>
    void for_each_value(F&& f) const {
      f(first);
      for (const HeaderValue& v : rest) f(v);
    }
  };

  // The storage of the entries: a growing array, as a vector would be,
  // whose moved-from and empty forms cost nothing to drop. Its block is
  // reference counted so that a snapshot can hold the entries without
  // copying them: a shared block is never changed, and the first change
  // made through an array whose block is still shared copies the entries
  // into a block of the array's own.
  class EntryArray {
   public:
    EntryArray() = default;
    EntryArray(const EntryArray& other);
    EntryArray& operator=(const EntryArray&) = delete;
    EntryArray(EntryArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          room_(std::exchange(other.room_, 0)) {}
    EntryArray& operator=(EntryArray&& other) noexcept {
      if (this != &other) {
        this->~EntryArray();
        new (this) EntryArray(std::move(other));
      }
      return *this;
    }
    ~EntryArray() {
      if (data_) drop(data_, size_);  // else moved from, or never used
    }

    // Another holder of this array's block and entries, as they are now.
    // This array's next append then finds no room and looks at the block
    // first (see room_).
    EntryArray share() const noexcept {
      if (data_) head()->refs.fetch_add(1, std::memory_order_relaxed);
      room_ = size_;
      return EntryArray(data_, size_);
    }

    std::size_t size() const noexcept { return size_; }
    // How many entries fit before an append must look at the block.
    std::size_t room() const noexcept { return room_; }
    Entry& operator[](std::size_t i) {
      own();
      return data_[i];
    }
    const Entry& operator[](std::size_t i) const noexcept { return data_[i]; }
    const Entry* data() const noexcept { return data_; }

    void emplace_back(HeaderName&& name, HeaderValue&& value) {
      if (size_ == room_) grow(size_ + 1);
      new (data_ + size_) Entry(std::move(name), std::move(value));
      ++size_;
    }
    void pop_back() {
      own();
      data_[--size_].~Entry();
    }
    void clear() noexcept {
      if (!data_) return;
      if (is_shared()) {
        // The entries stay with the other holders.
        drop(std::exchange(data_, nullptr), std::exchange(size_, 0));
        room_ = 0;
        return;
      }
      destroy_entries(data_, size_);
      size_ = 0;
      room_ = head()->capacity;
    }
    void reserve(std::size_t n) {
      if (n > capacity()) move_to(n);
    }

   private:
    // The block's head, just before the entries. The count is atomic: a
    // holder may drop its share on another thread than the array's own.
    struct alignas(alignof(Entry)) Head {
      std::atomic<std::uint32_t> refs{1};
      std::uint32_t capacity;
    };
    static_assert(sizeof(Head) % alignof(Entry) == 0);

    EntryArray(Entry* data, std::uint32_t size) noexcept : data_(data), size_(size), room_(size) {}
    static Head* head_of(Entry* data) noexcept { return reinterpret_cast<Head*>(data) - 1; }
    Head* head() const noexcept { return head_of(data_); }
    std::size_t capacity() const noexcept { return data_ ? head()->capacity : 0; }
    // The acquire pairs with the release of the other holders' drop: their
    // reads of the entries are over before this array changes them.
    bool is_shared() const noexcept { return head()->refs.load(std::memory_order_acquire) != 1; }
    // Makes the block this array's alone before a change.
    void own() {
      if (data_ && is_shared()) [[unlikely]]
        move_to(head()->capacity);
    }
    // Makes room for `at_least` entries: the room a share hid, or a larger
    // block.
    void grow(std::size_t at_least);
    // Moves the entries to a new block of `capacity` (copies them, when the
    // block is shared).
    void move_to(std::size_t capacity);
    // A block with room for `capacity` entries, none made yet.
    static Entry* allocate(std::size_t capacity);
    static void destroy_entries(Entry* data, std::size_t size) noexcept {
      // Local bounds: the destructors cannot make the loop reload them.
      for (Entry *e = data, *end = data + size; e != end; ++e) e->~Entry();
    }
    // Gives up one share of the block holding `size` entries at `data`;
    // the last holder destroys them.
    static void drop(Entry* data, std::size_t size) noexcept;

    Entry* data_ = nullptr;
    std::uint32_t size_ = 0;
    // Appends up to here need no look at the block: its capacity while the
    // block is known to be this array's alone, its size since share() (the
    // block may be shared). Only this array's owner reads and writes it,
    // as it does the rest of the array (share() included).
    mutable std::uint32_t room_ = 0;
  };

  // The contents of a map as they were when it was taken, sharing the
  // map's entries: taking one copies nothing, and the map copies its
  // entries only when it changes while a snapshot still holds them.
  // Read-only; it may be read and dropped on any thread.
  class Snapshot {
   public:
    Snapshot() = default;  // of an empty map
    Snapshot(Snapshot&&) noexcept = default;
    Snapshot& operator=(Snapshot&&) noexcept = default;

    std::span<const Entry> entries() const noexcept { return {entries_.data(), entries_.size()}; }
    // The number of values.
    std::size_t size() const noexcept { return size_; }

   private:
    friend class HeaderMap;
    Snapshot(EntryArray&& entries, std::size_t size) noexcept
        : entries_(std::move(entries)), size_(size) {}

    EntryArray entries_;
    std::size_t size_ = 0;
  };

  HeaderMap() = default;
  HeaderMap(const HeaderMap& other);
  HeaderMap& operator=(const HeaderMap& other);
  HeaderMap(HeaderMap&&) noexcept = default;
  HeaderMap& operator=(HeaderMap&&) noexcept = default;

  // Adds `value` after the name's values, or the name last.
  // (Taken by value and handed on by reference: a field built in the call
  // is moved once, into its place.)
  Status<HeaderMapFull> append(HeaderName name, HeaderValue value) {
    return append_moved(std::move(name), std::move(value));
  }
  // Appends a field of a head being parsed, whose map has room by
  // construction (see expect_room): what append does, with its usual case
  // inline (a name not seen yet, a small map, room reserved).
  void append_parsed(HeaderName&& name, HeaderValue&& value) {
    if (!index_ && entries_.size() < kLinearNames && entries_.size() < entries_.room()) {
      const unsigned bit = seen_bit(name);
      // A well-known name whose bit is set is looked for by token here;
      // another name goes the general way, which compares text.
      if (!seen(bit) || (name.is_well_known() && find_linear(name.token()) < 0)) {
        mark_seen(bit);
        entries_.emplace_back(std::move(name), std::move(value));
        ++size_;
        return;
      }
    }
    expect_room(append_moved(std::move(name), std::move(value)));
  }
  // Replaces all of the name's values by `value` (keeping its place), or
  // adds the name last.
  Status<HeaderMapFull> insert(HeaderName name, HeaderValue value) {
    return insert_moved(std::move(name), std::move(value));
  }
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
  std::span<const Entry> entries() const noexcept { return {entries_.data(), entries_.size()}; }
  std::size_t name_count() const noexcept { return entries_.size(); }
  // The number of values.
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // Room for `n` more names in advance; a hint only, it never fails.
  void reserve(std::size_t n);
  void clear() noexcept;

  // The contents as they are now; see Snapshot. Taking one is a read of
  // the map that also marks its entries shared, so it needs the map to
  // itself, as a change does (the lock of the object that holds the map).
  Snapshot snapshot() const noexcept { return Snapshot(entries_.share(), size_); }

  // Same values per name, in the same order per name; name order and
  // sensitivity are ignored.
  bool equals(const HeaderMap& other) const noexcept {
    return equals(other.entries(), other.size());
  }
  bool equals(const Snapshot& other) const noexcept {
    return equals(other.entries(), other.size());
  }

  // Calls f(name, value) for every pair in iteration order.
  template <class F>
  void for_each(F&& f) const {
    for (const Entry& e : entries()) e.for_each_value([&](const HeaderValue& v) { f(e.name, v); });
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
    return static_cast<std::uint32_t>(siphash13(index_->key, name));
  }
  std::ptrdiff_t find_index(std::string_view name) const noexcept;
  std::ptrdiff_t find_index(const HeaderName& name) const noexcept;
  // Index maintenance (only when index_ is in use).
  void build_index(std::size_t slots);
  void index_insert(std::size_t entry, std::uint32_t h) noexcept;
  std::size_t index_slot_of(std::size_t entry) const noexcept;
  void index_erase_slot(std::size_t slot) noexcept;
  void add_entry(HeaderName&& name, HeaderValue&& value);
  Status<HeaderMapFull> append_moved(HeaderName&& name, HeaderValue&& value);
  Status<HeaderMapFull> insert_moved(HeaderName&& name, HeaderValue&& value);

  // A filter over the names a linear map has held: a name whose bit is
  // clear is certainly absent, so the common append of a new name skips the
  // search. A well-known name has a bit of its own, its token's; other names
  // share 64 bits by (length, last byte). Bits are never cleared on removal
  // (another name may share the bit); that only costs a search.
  static_assert(kHeaderTokenCount <= 128);
  static constexpr unsigned kOtherBits = 128;
  static unsigned seen_bit(HeaderToken t) noexcept { return static_cast<unsigned>(t); }
  static unsigned seen_bit(std::string_view other) noexcept {
    return kOtherBits + ((other.size() * 7 + static_cast<unsigned char>(other.back())) & 63);
  }
  static unsigned seen_bit(const HeaderName& name) noexcept {
    return name.is_well_known() ? seen_bit(name.token()) : seen_bit(name.view());
  }
  bool seen(unsigned bit) const noexcept { return seen_[bit >> 6] >> (bit & 63) & 1; }
  void mark_seen(unsigned bit) noexcept { seen_[bit >> 6] |= std::uint64_t{1} << (bit & 63); }
  std::uint64_t seen_[3] = {0, 0, 0};
  // Linear searches: a well-known name is equal to another name exactly
  // when their tokens are, so it is found by comparing one byte per entry.
  std::ptrdiff_t find_linear(HeaderToken t) const noexcept {
    if (!seen(seen_bit(t))) return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].name.token() == t) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  std::ptrdiff_t find_linear_other(std::string_view name) const noexcept;
  // Equality with the entries of another map, holding `size` values.
  bool equals(std::span<const Entry> other, std::size_t size) const noexcept;

  EntryArray entries_;
  std::size_t size_ = 0;
  // The index of a map past kLinearNames names; null while it is small.
  struct Index {
    std::size_t mask;  // slots - 1
    HashKey key;       // taken from the thread when the index is first built
    std::unique_ptr<Slot[]> slots;
  };
  std::unique_ptr<Index> index_;
};

}  // namespace wendrel::core::http
