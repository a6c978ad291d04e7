// Index selection, representations and the dynamic table of the encoder.
#include "core/http2/hpack/encoder.hpp"

#include <cstring>

#include "core/base/panic.hpp"
#include "core/http2/hpack/huffman.hpp"
#include "core/http2/hpack/integer.hpp"
#include "core/http2/hpack/tables.hpp"

namespace wendrel::core::http2::hpack {
namespace {

constexpr std::uint8_t kAcceptEncoding = 16;

// The static entries of a pseudo-header field: its name reference and the
// range of entries that carry values.
struct PseudoStatic {
  std::uint8_t name;
  std::uint8_t first_valued, last_valued;  // 0, 0 for none
};
constexpr PseudoStatic pseudo_static(HeaderKind kind) noexcept {
  switch (kind) {
    case HeaderKind::Authority:
      return {1, 0, 0};
    case HeaderKind::Method:
      return {2, 2, 3};
    case HeaderKind::Path:
      return {4, 4, 5};
    case HeaderKind::Scheme:
      return {6, 6, 7};
    case HeaderKind::Status:
      return {8, 8, 14};
    case HeaderKind::Protocol:
    case HeaderKind::Field:
      break;
  }
  return {0, 0, 0};
}

constexpr std::uint64_t fnv1a(std::string_view s) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// The hashes of the well-known names, by token, made at compile time.
struct TokenHashes {
  std::uint64_t h[http::kHeaderTokenCount];
};
consteval TokenHashes make_token_hashes() {
  TokenHashes t{};
  for (std::size_t i = 0; i < http::kHeaderTokenCount; ++i)
    t.h[i] = fnv1a(http::header_token_name(static_cast<http::HeaderToken>(i)));
  return t;
}
constexpr TokenHashes kTokenHashes = make_token_hashes();

std::uint64_t name_hash(const http::HeaderName& name) noexcept {
  return name.is_well_known() ? kTokenHashes.h[static_cast<std::size_t>(name.token())]
                              : fnv1a(name.view());
}

std::uint64_t pseudo_hash(HeaderKind kind) noexcept {
  static constexpr std::uint64_t kHashes[] = {
      0,
      fnv1a(pseudo_header_name(HeaderKind::Authority)),
      fnv1a(pseudo_header_name(HeaderKind::Method)),
      fnv1a(pseudo_header_name(HeaderKind::Scheme)),
      fnv1a(pseudo_header_name(HeaderKind::Path)),
      fnv1a(pseudo_header_name(HeaderKind::Protocol)),
      fnv1a(pseudo_header_name(HeaderKind::Status)),
  };
  return kHashes[static_cast<std::size_t>(kind)];
}

// Equality of two byte strings in whole words (the last one overlapping the
// ones before it): names and values are short, and a library call costs
// more than the comparison.
inline bool same_bytes(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) {
    std::uint64_t u, v;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&u, x + i, 8);
      std::memcpy(&v, y + i, 8);
      if (u != v) return false;
    }
    std::memcpy(&u, x + n - 8, 8);
    std::memcpy(&v, y + n - 8, 8);
    return u == v;
  }
  if (n >= 4) {
    std::uint32_t u, v, w, z;
    std::memcpy(&u, x, 4);
    std::memcpy(&v, y, 4);
    std::memcpy(&w, x + n - 4, 4);
    std::memcpy(&z, y + n - 4, 4);
    return u == v && w == z;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return false;
  return true;
}

std::size_t entry_size(std::string_view name, std::string_view value) noexcept {
  return name.size() + value.size() + 32;
}

}  // namespace

void hpack_encode_int(std::string& out, std::uint8_t pattern, unsigned prefix_bits,
                      std::uint64_t value) {
  encode_int(out, pattern, prefix_bits, value);
}

void hpack_encode_string(std::string& out, std::string_view s) {
  if (s.empty()) {
    out.push_back('\0');
    return;
  }
  // A one-octet length goes first and the code after it; the rare length
  // that needs more octets moves the code forward once.
  const std::size_t at = out.size();
  out.resize(at + 1 + huffman_encoded_bound(s.size()));
  const std::size_t n = huffman_encode(s, out.data() + at + 1);
  if (n < 127) {
    out[at] = static_cast<char>(0x80 | n);
    out.resize(at + 1 + n);
    return;
  }
  std::string len;
  encode_int(len, 0x80, 7, n);
  if (out.size() < at + len.size() + n) out.resize(at + len.size() + n);
  std::memmove(out.data() + at + len.size(), out.data() + at + 1, n);
  std::memcpy(out.data() + at, len.data(), len.size());
  out.resize(at + len.size() + n);
}

void Encoder::set_table_size(std::size_t val) {
  if (!size_update_) {
    if (val != max_size_) size_update_ = SizeUpdate{SizeUpdate::Kind::One, val, 0};
    return;
  }
  const SizeUpdate u = *size_update_;
  if (u.kind == SizeUpdate::Kind::One) {
    if (val > u.first && u.first <= max_size_)
      size_update_ = SizeUpdate{SizeUpdate::Kind::Two, u.first, val};
    else
      size_update_ = SizeUpdate{SizeUpdate::Kind::One, val, 0};
    return;
  }
  if (val < u.first)
    size_update_ = SizeUpdate{SizeUpdate::Kind::One, val, 0};
  else
    size_update_ = SizeUpdate{SizeUpdate::Kind::Two, u.first, val};
}

void Encoder::begin_block(std::string& out) {
  last_ = {Representation::NotIndexed, 0};
  last_name_ = {};
  if (!size_update_) return;
  const SizeUpdate u = *size_update_;
  size_update_.reset();
  resize(u.first);
  if (u.kind == SizeUpdate::Kind::Two) resize(u.second);
  encode_int(out, 0x20, 5, u.first);
  if (u.kind == SizeUpdate::Kind::Two) encode_int(out, 0x20, 5, u.second);
}

void HeaderList::add_pseudo(HeaderKind kind, std::string_view value) {
  expect(pseudo_count < pseudo.size(), "more pseudo-header fields than kinds");
  pseudo[pseudo_count++] = {kind, value};
}

void hpack_encode_block(Encoder& encoder, const HeaderList& list, std::string& out) {
  encoder.begin_block(out);
  for (std::size_t i = 0; i < list.pseudo_count; ++i)
    encoder.encode_pseudo(list.pseudo[i].kind, list.pseudo[i].value, out);
  for (const http::HeaderMap::Entry& e : list.fields.entries()) {
    encoder.encode_field(e.name, e.first, out);
    for (const http::HeaderValue& v : e.rest) encoder.encode_nameless(v, out);
  }
}

void Encoder::encode_pseudo(HeaderKind kind, std::string_view value, std::string& out) {
  const PseudoStatic st = pseudo_static(kind);
  std::uint8_t full = 0;
  for (std::uint8_t s = st.first_valued; s != 0 && s <= st.last_valued; ++s)
    if (kStaticTable[s - 1].value == value) full = s;
  const std::string_view name = pseudo_header_name(kind);
  const Choice c = full ? Choice{Representation::Indexed, full}
                   : kind == HeaderKind::Path
                       ? Choice{Representation::Name, st.name}
                       : choose(name, value, false, st.name, pseudo_hash(kind));
  write(c, name, value, false, out);
  last_ = c;
  last_name_ = name;
}

void Encoder::encode_field(const http::HeaderName& name, const http::HeaderValue& value,
                           std::string& out) {
  // Values that rarely repeat (lengths, dates, tags, locations) or must not
  // linger in the table (credentials, cookies) carry the never-indexed flag.
  const std::uint8_t static_name = http::hpack_static_name_index(name.token());
  const bool sensitive = value.is_sensitive();
  Choice c;
  if (static_name == kAcceptEncoding && value.view() == kStaticTable[kAcceptEncoding - 1].value)
    c = {Representation::Indexed, kAcceptEncoding};
  else if (name.has(http::kNeverIndexed))
    c = {Representation::Name, static_name};
  else
    c = choose(name.view(), value.view(), sensitive, static_name, name_hash(name));
  write(c, name.view(), value.view(), sensitive, out);
  last_ = c;
  last_name_ = name.view();
}

void Encoder::encode_nameless(const http::HeaderValue& value, std::string& out) {
  std::uint64_t ref = 0;
  switch (last_.rep) {
    case Representation::Indexed:
    case Representation::Name:
      ref = last_.index;
      break;
    case Representation::Inserted:
    case Representation::InsertedValue:
      ref = 62;
      break;
    case Representation::NotIndexed:
      break;
  }
  const Choice c = ref ? Choice{Representation::Name, ref} : Choice{Representation::NotIndexed, 0};
  write(c, last_name_, value.view(), value.is_sensitive(), out);
}

Encoder::Choice Encoder::choose(std::string_view name, std::string_view value, bool sensitive,
                                std::uint8_t static_name, std::uint64_t hash) {
  const std::size_t size = entry_size(name, value);
  if (size * 4 > max_size_ * 3)
    return static_name ? Choice{Representation::Name, static_name}
                       : Choice{Representation::NotIndexed, 0};
  const std::size_t pos = find_position(name, hash);
  const bool present = pos != SIZE_MAX;
  if (present) {
    for (std::uint64_t s = positions_[pos].oldest; s != kNoSeq; s = at(s).newer)
      if (same_bytes(at(s).value, value)) return {Representation::Indexed, index_of(s)};
  }
  if (sensitive) {
    if (present) return {Representation::Name, index_of(positions_[pos].newest)};
    return static_name ? Choice{Representation::Name, static_name}
                       : Choice{Representation::NotIndexed, 0};
  }
  const std::uint64_t ref = static_name ? static_name
                            : present   ? index_of(positions_[pos].newest)
                                        : 0;
  add(name, value, hash);
  return ref ? Choice{Representation::InsertedValue, ref} : Choice{Representation::Inserted, 0};
}

void Encoder::write(const Choice& c, std::string_view name, std::string_view value, bool sensitive,
                    std::string& out) {
  const std::uint8_t literal = sensitive ? 0x10 : 0x00;
  switch (c.rep) {
    case Representation::Indexed:
      if (c.index < 0x7F) {
        out.push_back(static_cast<char>(0x80 | c.index));
        return;
      }
      encode_int(out, 0x80, 7, c.index);
      return;
    case Representation::Name:
      encode_int(out, literal, 4, c.index);
      hpack_encode_string(out, value);
      return;
    case Representation::NotIndexed:
      out.push_back(static_cast<char>(literal));
      hpack_encode_string(out, name);
      hpack_encode_string(out, value);
      return;
    case Representation::InsertedValue:
      encode_int(out, 0x40, 6, c.index);
      hpack_encode_string(out, value);
      return;
    case Representation::Inserted:
      out.push_back('\x40');
      hpack_encode_string(out, name);
      hpack_encode_string(out, value);
      return;
  }
}

// --- the table ---------------------------------------------------------------

void Encoder::add(std::string_view name, std::string_view value, std::uint64_t hash) {
  size_ += entry_size(name, value);
  while (size_ > max_size_ && count_ > 0) evict_oldest();
  if (count_ == ring_.size()) {
    const std::size_t n = ring_.empty() ? 16 : ring_.size() * 2;
    std::vector<Entry> grown(n);
    for (std::uint64_t s = inserted_ - count_ + 1; s <= inserted_; ++s)
      grown[s & (n - 1)] = std::move(at(s));
    ring_ = std::move(grown);
    ring_mask_ = n - 1;
  }
  ++inserted_;
  Entry& e = at(inserted_);
  e.name.assign(name);
  e.value.assign(value);
  e.hash = hash;
  e.newer = kNoSeq;
  ++count_;
  // Looked up again: the eviction above may have removed the name's last
  // entry, and with it its position.
  const std::size_t pos = find_position(name, hash);
  if (pos != SIZE_MAX) {
    at(positions_[pos].newest).newer = inserted_;
    positions_[pos].newest = inserted_;
  } else {
    place(inserted_, inserted_, hash);
  }
}

void Encoder::resize(std::size_t size) {
  max_size_ = size;
  // Every entry takes at least 32 octets: a size of 0 empties the table.
  while (size_ > size) evict_oldest();
}

void Encoder::evict_oldest() {
  const std::uint64_t seq = inserted_ - count_ + 1;
  Entry& e = at(seq);
  const std::size_t pos = find_position(e.name, e.hash);
  expect(pos != SIZE_MAX && positions_[pos].oldest == seq, "HPACK encoder index out of step");
  const std::size_t size = entry_size(e.name, e.value);
  const std::uint64_t newer = e.newer;
  if (saved_ && seq <= saved_->inserted) {
    // Kept for undo(); if there is no room to keep it, nothing has changed.
    evicted_.emplace_back(seq, std::move(e));
  } else if (e.value.capacity() > 256) {
    // Keep no large block behind in a dead slot.
    std::string().swap(e.value);
  }
  size_ -= size;
  --count_;
  if (newer != kNoSeq)
    positions_[pos].oldest = newer;
  else
    erase_position(pos);
}

void Encoder::begin_undo() noexcept {
  saved_ = Saved{size_update_, max_size_, size_, inserted_, count_};
}

void Encoder::keep() noexcept {
  saved_.reset();
  // An evicted entry goes back to its slot if no newer entry took it, so
  // that the next entry there reuses its storage, as without undo.
  for (auto& [seq, e] : evicted_)
    if (!slot_live(seq) && e.value.capacity() <= 256) at(seq) = std::move(e);
  evicted_.clear();
}

void Encoder::undo() noexcept {
  if (!saved_) return;
  const Saved s = *saved_;
  saved_.reset();
  // The entries of then are count apart, so no two share a slot, whatever
  // the ring has grown to; the slots of entries added since are dead again.
  for (auto& [seq, e] : evicted_) at(seq) = std::move(e);
  evicted_.clear();
  size_update_ = s.size_update;
  max_size_ = s.max_size;
  size_ = s.size;
  inserted_ = s.inserted;
  count_ = s.count;
  for (std::uint64_t seq = inserted_ - count_ + 1; seq <= inserted_; ++seq)
    if (at(seq).newer > inserted_) at(seq).newer = kNoSeq;
  rebuild_positions();
}

// The index of the entries present, from scratch. The array only ever
// grows, and it held these names before, so placing them needs no room.
void Encoder::rebuild_positions() noexcept {
  for (Position& p : positions_) p = Position{};
  names_ = 0;
  for (std::uint64_t seq = inserted_ - count_ + 1; seq <= inserted_; ++seq) {
    const Entry& e = at(seq);
    const std::size_t pos = find_position(e.name, e.hash);
    if (pos != SIZE_MAX)
      positions_[pos].newest = seq;
    else
      place_into_room(seq, seq, e.hash);
  }
}

bool Encoder::slot_live(std::uint64_t seq) const noexcept {
  return ((seq - (inserted_ - count_ + 1)) & ring_mask_) < count_;
}

// The index over names is open addressing with robin-hood placement (an
// occupant never sits further from its desired position than a newcomer
// that passes it), which lets a lookup stop early and a removal close the
// gap by shifting the following run back.
std::size_t Encoder::find_position(std::string_view name, std::uint64_t hash) const noexcept {
  if (positions_.empty()) return SIZE_MAX;
  std::size_t i = hash & pos_mask_;
  for (std::size_t dist = 0;; ++dist, i = (i + 1) & pos_mask_) {
    const Position& p = positions_[i];
    if (p.oldest == kNoSeq) return SIZE_MAX;
    if (((i - p.hash) & pos_mask_) < dist) return SIZE_MAX;
    if (p.hash == hash && same_bytes(at(p.oldest).name, name)) return i;
  }
}

void Encoder::place(std::uint64_t oldest, std::uint64_t newest, std::uint64_t hash) {
  if (names_ + 1 > positions_.size() / 4 * 3) grow_positions();
  place_into_room(oldest, newest, hash);
}

void Encoder::place_into_room(std::uint64_t oldest, std::uint64_t newest,
                              std::uint64_t hash) noexcept {
  Position cur{oldest, newest, hash};
  std::size_t i = hash & pos_mask_;
  for (std::size_t dist = 0;; ++dist, i = (i + 1) & pos_mask_) {
    Position& p = positions_[i];
    if (p.oldest == kNoSeq) {
      p = cur;
      ++names_;
      return;
    }
    const std::size_t theirs = (i - p.hash) & pos_mask_;
    if (theirs < dist) {
      std::swap(p, cur);
      dist = theirs;
    }
  }
}

void Encoder::erase_position(std::size_t pos) noexcept {
  for (;;) {
    const std::size_t next = (pos + 1) & pos_mask_;
    const Position& q = positions_[next];
    if (q.oldest == kNoSeq || ((next - q.hash) & pos_mask_) == 0) break;
    positions_[pos] = q;
    pos = next;
  }
  positions_[pos] = Position{};
  --names_;
}

void Encoder::grow_positions() {
  // Allocated first: running out of memory leaves the index as it was.
  std::vector<Position> old(positions_.empty() ? 8 : positions_.size() * 2);
  old.swap(positions_);
  pos_mask_ = positions_.size() - 1;
  names_ = 0;
  for (const Position& p : old)
    if (p.oldest != kNoSeq) place_into_room(p.oldest, p.newest, p.hash);
}

bool Encoder::index_consistent() const {
  std::size_t chained = 0, names = 0;
  for (const Position& p : positions_) {
    if (p.oldest == kNoSeq) continue;
    ++names;
    const std::uint64_t first = inserted_ - count_ + 1;
    std::uint64_t s = p.oldest, last = kNoSeq;
    for (; s != kNoSeq; s = at(s).newer) {
      if (s < first || s > inserted_ || at(s).hash != p.hash) return false;
      if (last != kNoSeq && s <= last) return false;
      last = s;
      ++chained;
    }
    if (last != p.newest) return false;
    if (find_position(at(p.oldest).name, p.hash) == SIZE_MAX) return false;
  }
  return chained == count_ && names == names_;
}

}  // namespace wendrel::core::http2::hpack
