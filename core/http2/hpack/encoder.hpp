// `hpack::Encoder`: the sending side of one connection's header compression.
//
// It writes one header block per call and keeps its dynamic table exactly as
// the peer's decoder will hold it after that block, so blocks must reach the
// peer in the order they were encoded. Its policy: full matches against the
// static or dynamic table go out indexed; `:path` and a few regular names
// whose values rarely repeat (or must not be kept) are never value-indexed;
// every other header enters the table unless its entry would take more than
// three quarters of it; the later values of one name are literals on the
// first value's name reference; every non-empty string is Huffman-coded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/header.hpp"
#include "core/http/header_map.hpp"
#include "core/http2/hpack/header.hpp"

namespace wendrel::core::http2::hpack {

// The table-size change that the next block announces: one size update, or
// two (the smallest size reached since the last block, then the final one),
// so that the peer evicts before it may grow again.
struct SizeUpdate {
  enum class Kind : std::uint8_t { One, Two } kind;
  std::size_t first;   // One: the size; Two: the smaller size
  std::size_t second;  // Two: the final size
  friend bool operator==(const SizeUpdate&, const SizeUpdate&) = default;
};

// What index selection chose for a named header.
enum class Representation : std::uint8_t {
  Indexed,        // a full match: index
  Name,           // a literal without indexing on a name reference
  NotIndexed,     // a literal without indexing with the name as a string
  InsertedValue,  // added to the table, on a name reference
  Inserted,       // added to the table, the name as a string
};

// Writes strings and integers of the HPACK format.
void hpack_encode_int(std::string& out, std::uint8_t pattern, unsigned prefix_bits,
                      std::uint64_t value);
void hpack_encode_string(std::string& out, std::string_view s);

// One pseudo-header field of a list to encode.
struct PseudoField {
  HeaderKind kind = HeaderKind::Field;
  std::string_view value;
};

// A header list as the encoder takes it: the pseudo-header fields, at most
// one of each kind, in the order they go out (method, scheme, authority,
// path, protocol, status), then every value of `fields` in map order. It
// only names what it lists, which must outlive it.
struct HeaderList {
  explicit HeaderList(const http::HeaderMap& regular) noexcept : fields(regular) {}

  // Panics past six fields: a list has one of each kind at most.
  void add_pseudo(HeaderKind kind, std::string_view value);

  std::array<PseudoField, 6> pseudo{};
  std::size_t pseudo_count = 0;
  const http::HeaderMap& fields;
};

class Encoder;

// Appends the header block of `list` to `out`: any pending table-size
// update, the pseudo-header fields, then the regular fields, the later
// values of a name without their name (Encoder::encode_nameless).
void hpack_encode_block(Encoder& encoder, const HeaderList& list, std::string& out);

class Encoder {
 public:
  static constexpr std::size_t kDefaultTableSize = 4096;

  Encoder() = default;

  // The peer's SETTINGS_HEADER_TABLE_SIZE took effect: records the change to
  // announce at the start of the next block. The table itself keeps its size
  // until then.
  void set_table_size(std::size_t val);
  const std::optional<SizeUpdate>& pending_size_update() const noexcept { return size_update_; }

  // Block by block (hpack_encode_block above is the usual way in):
  // begin_block emits and applies the pending size change; then each header
  // in order. A later value of a name already written is encoded through
  // encode_nameless, against the header written last.
  void begin_block(std::string& out);
  void encode_pseudo(HeaderKind kind, std::string_view value, std::string& out);
  void encode_field(const http::HeaderName& name, const http::HeaderValue& value, std::string& out);
  void encode_nameless(const http::HeaderValue& value, std::string& out);

  // Taking blocks back. From begin_undo() on, the encoder keeps what it
  // needs to return to the state it has now: undo() returns there (also
  // from the middle of a block that an exception broke off), keep() makes
  // the blocks encoded meanwhile stay. EncoderTransaction below is the way
  // in.
  void begin_undo() noexcept;
  void undo() noexcept;
  void keep() noexcept;

  // The table as the peer sees it, for tests: entry 0 is HPACK index 62.
  std::size_t table_max() const noexcept { return max_size_; }
  std::size_t table_size() const noexcept { return size_; }
  std::size_t table_len() const noexcept { return count_; }
  std::string_view entry_name(std::size_t i) const noexcept { return at(inserted_ - i).name; }
  std::string_view entry_value(std::size_t i) const noexcept { return at(inserted_ - i).value; }
  // Checks the position index against the entries (for tests and fuzzing):
  // every name present has one position, naming its oldest and newest entry.
  bool index_consistent() const;

 private:
  static constexpr std::uint64_t kNoSeq = 0;

  // Entries are numbered by insertion, from 1: the newest is `inserted_`,
  // its HPACK index 62, and entry s has index 62 + inserted_ - s. Numbers
  // never change when entries come or go.
  struct Entry {
    std::string name;
    std::string value;
    std::uint64_t hash = 0;
    std::uint64_t newer = kNoSeq;  // the next newer entry of the same name
  };
  // One per distinct name in the table: its oldest and newest entry.
  struct Position {
    std::uint64_t oldest = kNoSeq;  // kNoSeq: an empty position
    std::uint64_t newest = kNoSeq;
    std::uint64_t hash = 0;
  };
  struct Choice {
    Representation rep;
    std::uint64_t index;  // Indexed, Name, InsertedValue
  };
  // The state begin_undo() saw. Its entries are the `count` up to
  // `inserted`; while undo is possible, one of them that is evicted moves
  // into `evicted` instead of being left in a slot that a later entry
  // takes. Entries never change otherwise, except for their link to a
  // newer entry of their name, and the position index follows from them.
  struct Saved {
    std::optional<SizeUpdate> size_update;
    std::size_t max_size = 0;
    std::size_t size = 0;
    std::uint64_t inserted = 0;
    std::size_t count = 0;
  };

  Entry& at(std::uint64_t seq) noexcept { return ring_[seq & ring_mask_]; }
  const Entry& at(std::uint64_t seq) const noexcept { return ring_[seq & ring_mask_]; }
  std::uint64_t index_of(std::uint64_t seq) const noexcept { return 62 + (inserted_ - seq); }

  // Rules 3 to 6 of index selection (the static full match and the
  // never-indexed names are settled by the callers); may add an entry.
  Choice choose(std::string_view name, std::string_view value, bool sensitive,
                std::uint8_t static_name, std::uint64_t hash);
  void write(const Choice& c, std::string_view name, std::string_view value, bool sensitive,
             std::string& out);
  void add(std::string_view name, std::string_view value, std::uint64_t hash);
  void resize(std::size_t size);
  void evict_oldest();
  void rebuild_positions() noexcept;
  std::size_t find_position(std::string_view name, std::uint64_t hash) const noexcept;
  void place(std::uint64_t oldest, std::uint64_t newest, std::uint64_t hash);
  void place_into_room(std::uint64_t oldest, std::uint64_t newest, std::uint64_t hash) noexcept;
  // True when the slot of entry `seq` holds an entry present now.
  bool slot_live(std::uint64_t seq) const noexcept;
  void erase_position(std::size_t pos) noexcept;
  void grow_positions();

  std::optional<SizeUpdate> size_update_;
  std::size_t max_size_ = kDefaultTableSize;
  std::size_t size_ = 0;
  std::uint64_t inserted_ = 0;
  std::size_t count_ = 0;
  std::vector<Entry> ring_;  // a power of two long once used
  std::size_t ring_mask_ = 0;
  std::vector<Position> positions_;  // a power of two long once used
  std::size_t pos_mask_ = 0;
  std::size_t names_ = 0;  // occupied positions
  std::optional<Saved> saved_;
  std::vector<std::pair<std::uint64_t, Entry>> evicted_;  // by number, while saved_
  // The header written last, which a nameless value refers to.
  // The name lives in the caller's header list for the length of the block.
  Choice last_{Representation::NotIndexed, 0};
  std::string_view last_name_;
};

// The blocks encoded during its life as one change of the encoder, which
// stays only if commit() is called: otherwise (an exception unwinding, a
// result that had no room) the encoder returns to where it was.
class EncoderTransaction {
 public:
  explicit EncoderTransaction(Encoder& encoder) noexcept : encoder_(encoder) {
    encoder_.begin_undo();
  }
  EncoderTransaction(const EncoderTransaction&) = delete;
  EncoderTransaction& operator=(const EncoderTransaction&) = delete;
  ~EncoderTransaction() {
    if (!done_) encoder_.undo();
  }
  void commit() noexcept {
    encoder_.keep();
    done_ = true;
  }

 private:
  Encoder& encoder_;
  bool done_ = false;
};

}  // namespace wendrel::core::http2::hpack
