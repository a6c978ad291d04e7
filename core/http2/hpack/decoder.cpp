// Representations, strings, checks and the dynamic table of the decoder.
#include "core/http2/hpack/decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"
#include "core/http/header.hpp"
#include "core/http/token.hpp"
#include "core/http2/hpack/huffman.hpp"
#include "core/http2/hpack/integer.hpp"
#include "core/http2/hpack/tables.hpp"

namespace wendrel::core::http2::hpack {
namespace {

// Received names are narrower than names given by the caller: lower-case
// token bytes only, since the peer must send them folded.
consteval std::array<bool, 256> make_received_name_table() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = http::kTokenChar[c] && ascii_lower(static_cast<char>(c)) == static_cast<char>(c);
  return t;
}
constexpr std::array<bool, 256> kReceivedNameChar = make_received_name_table();
constexpr std::size_t kMaxNameSize = 65535;

// The static entries as decoded headers, kind and status included.
struct StaticHeaders {
  std::array<Header, kStaticTableSize> h;
};
consteval StaticHeaders make_static_headers() noexcept {
  StaticHeaders s;
  for (std::size_t i = 0; i < kStaticTableSize; ++i) {
    const StaticEntry& e = kStaticTable[i];
    Header& h = s.h[i];
    h.name = e.name;
    h.value = e.value;
    h.kind = e.name.front() == ':' ? pseudo_header_kind(e.name) : HeaderKind::Field;
    if (h.kind == HeaderKind::Field)
      for (std::size_t t = 0; t < http::kHeaderTokenCount; ++t)
        if (http::kHeaderTokenRows[t].name == e.name) h.token = static_cast<http::HeaderToken>(t);
    if (h.kind == HeaderKind::Status)
      h.status = static_cast<std::uint16_t>((e.value[0] - '0') * 100 + (e.value[1] - '0') * 10 +
                                            (e.value[2] - '0'));
  }
  return s;
}
constexpr StaticHeaders kStaticHeaders = make_static_headers();

// Three digits, the first 1 to 9; the code in `status`.
bool parse_status(std::string_view v, std::uint16_t& status) noexcept {
  if (v.size() != 3 || v[0] < '1' || v[0] > '9' || !is_ascii_digit(v[1]) || !is_ascii_digit(v[2]))
    return false;
  status = static_cast<std::uint16_t>((v[0] - '0') * 100 + (v[1] - '0') * 10 + (v[2] - '0'));
  return true;
}

bool is_valid_received_name(std::string_view n) noexcept {
  if (n.size() > kMaxNameSize) return false;
  for (unsigned char c : n)
    if (!kReceivedNameChar[c]) return false;
  return true;
}

// A pseudo-header value other than :method and :status: UTF-8 text without
// NUL, CR or LF. Those three are never valid in a field value, and a CR LF in
// a path or authority handed on to an HTTP/1 hop would end its request line.
bool is_valid_text(std::string_view v) noexcept {
  for (unsigned char c : v) {
    if (c == '\0' || c == '\r' || c == '\n') return false;
    if (c >= 0x80)
      return is_valid_utf8(v) &&
             v.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
  }
  return true;
}

// Checks `value` for a header of `kind` whose name is already settled, and
// fills `status` for a Status. Returns the failure, or nothing.
std::optional<DecoderError> check_value(HeaderKind kind, std::string_view value,
                                        std::uint16_t& status, DecoderError bad_status) noexcept {
  switch (kind) {
    case HeaderKind::Field:
      if (!http::is_valid_header_value(value)) return DecoderError::InvalidValue;
      return std::nullopt;
    case HeaderKind::Method:
      if (!http::is_token(value)) return DecoderError::InvalidValue;
      return std::nullopt;
    case HeaderKind::Status:
      if (!parse_status(value, status)) return bad_status;
      return std::nullopt;
    case HeaderKind::Authority:
    case HeaderKind::Scheme:
    case HeaderKind::Path:
    case HeaderKind::Protocol:
      if (!is_valid_text(value)) return DecoderError::InvalidValue;
      return std::nullopt;
  }
  return DecoderError::InvalidValue;
}

// A string's place in the input, before decoding.
struct StringRef {
  const std::uint8_t* data;
  std::uint32_t size;
  bool huffman;
};

bool read_string(const std::uint8_t*& q, const std::uint8_t* end, StringRef& out,
                 DecoderError& error) noexcept {
  if (q == end) {
    error = DecoderError::StringMissing;
    return false;
  }
  out.huffman = (*q & 0x80) != 0;
  const std::uint8_t* r = q;
  if (!decode_int(r, end, 7, out.size, error)) return false;
  if (out.size > static_cast<std::size_t>(end - r)) {
    error = DecoderError::StringUnderflow;
    return false;
  }
  out.data = r;
  q = r + out.size;
  return true;
}

// The text of `s`: its raw bytes, or its Huffman code decoded at `at`.
bool decode_string(const StringRef& s, char* at, std::string_view& into) noexcept {
  const std::string_view raw(reinterpret_cast<const char*>(s.data), s.size);
  if (!s.huffman) {
    into = raw;
    return true;
  }
  const std::ptrdiff_t n = huffman_decode(raw, at);
  if (n < 0) return false;
  into = std::string_view(at, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

Decoder::Decoder()
    : scratch_(std::make_unique_for_overwrite<char[]>(kScratchSize)), scratch_size_(kScratchSize) {}

Decoder::Decoder(const Decoder& other)
    : queued_(other.queued_),
      slots_(other.slots_),
      head_(other.head_),
      mask_(other.mask_),
      count_(other.count_),
      table_size_(other.table_size_),
      table_max_(other.table_max_),
      scratch_(std::make_unique_for_overwrite<char[]>(other.scratch_size_)),
      scratch_size_(other.scratch_size_),
      allowed_max_(other.allowed_max_),
      update_allowed_(other.update_allowed_),
      error_(other.error_) {}

void Decoder::begin_pass() noexcept {
  if (queued_) {
    allowed_max_ = *queued_;
    queued_.reset();
  }
  update_allowed_ = true;
  uncached_ = Entry();
  // A long Huffman string grew the scratch buffer; it is not kept for the
  // rest of the connection.
  if (scratch_size_ > kKeptScratchSize) {
    scratch_.reset();
    scratch_size_ = 0;
  }
}

char* Decoder::scratch(std::size_t size) {
  if (size > scratch_size_) {
    size = std::max(size, kScratchSize);
    scratch_ = std::make_unique_for_overwrite<char[]>(size);
    scratch_size_ = size;
  }
  return scratch_.get();
}

Decoder::Step Decoder::next(const std::uint8_t*& p, const std::uint8_t* end, Header& out) {
  const std::uint8_t first = *p;
  if (first & 0x80) {
    const std::uint8_t* q = p;
    std::uint32_t index;
    if (!decode_int(q, end, 7, index, error_)) return Step::Failed;
    if (!lookup(index, out)) {
      error_ = DecoderError::InvalidTableIndex;
      return Step::Failed;
    }
    p = q;
    update_allowed_ = false;
    return Step::Header;
  }
  if (first & 0x40) return literal(p, end, 6, Indexing::Incremental, out);
  if (first & 0x20) return size_update(p, end);
  return literal(p, end, 4, first & 0x10 ? Indexing::Never : Indexing::Without, out);
}

Decoder::Step Decoder::size_update(const std::uint8_t*& p, const std::uint8_t* end) {
  if (!update_allowed_) {
    error_ = DecoderError::InvalidMaxDynamicSize;
    return Step::Failed;
  }
  const std::uint8_t* q = p;
  std::uint32_t size;
  if (!decode_int(q, end, 5, size, error_)) return Step::Failed;
  if (size > allowed_max_) {
    error_ = DecoderError::InvalidMaxDynamicSize;
    return Step::Failed;
  }
  table_max_ = size;
  evict_to(size);
  p = q;
  return Step::SizeUpdate;
}

// The two forms of a literal and their value check are defined before
// literal(), their one caller, and inlined into it: a call per header costs
// more than the checks it would wrap (and GCC finds the new-name form too
// large to inline of itself).
[[gnu::always_inline]] inline bool Decoder::new_name_literal(const std::uint8_t*& q,
                                                             const std::uint8_t* end, Header& out) {
  StringRef name{}, value{};
  // Both strings must be whole before either is taken.
  if (!read_string(q, end, name, error_) || !read_string(q, end, value, error_)) return false;
  // Huffman strings go to the scratch buffer: the name first, then the value.
  const std::size_t name_room = name.huffman ? huffman_decoded_bound(name.size) : 0;
  const std::size_t value_room = value.huffman ? huffman_decoded_bound(value.size) : 0;
  char* room = name_room + value_room ? scratch(name_room + value_room) : nullptr;
  std::string_view name_text;
  if (!decode_string(name, room, name_text) || !decode_string(value, room + name_room, out.value)) {
    error_ = DecoderError::InvalidHuffmanCode;
    return false;
  }
  // An empty name can never be stored or sent on, and the peer counted it
  // in its table: the block fails here without moving past it.
  if (name_text.empty()) {
    error_ = DecoderError::EmptyName;
    return false;
  }
  if (name_text.front() == ':') {
    out.kind = pseudo_header_kind(name_text);
    if (out.kind == HeaderKind::Field) {
      error_ = DecoderError::InvalidPseudoheader;
      return false;
    }
  } else {
    out.kind = HeaderKind::Field;
    if (!is_valid_received_name(name_text)) {
      error_ = DecoderError::InvalidName;
      return false;
    }
    out.token = http::header_token_of(name_text);
  }
  out.name = name_text;
  return checked_value(out, DecoderError::InvalidValue);
}

inline bool Decoder::indexed_name_literal(std::uint32_t name_index, const std::uint8_t*& q,
                                          const std::uint8_t* end, Header& out) {
  // The index is checked before the value is read: a bad one fails the block
  // whether or not the rest of the representation has come.
  if (!lookup(name_index, out)) {
    error_ = DecoderError::InvalidTableIndex;
    return false;
  }
  out.entry_value = nullptr;  // the value is the literal's own
  StringRef value{};
  if (!read_string(q, end, value, error_)) return false;
  char* room = value.huffman ? scratch(huffman_decoded_bound(value.size)) : nullptr;
  if (!decode_string(value, room, out.value)) {
    error_ = DecoderError::InvalidHuffmanCode;
    return false;
  }
  return checked_value(out, DecoderError::InvalidStatusCode);
}

inline bool Decoder::checked_value(Header& out, DecoderError bad_status) noexcept {
  if (auto e = check_value(out.kind, out.value, out.status, bad_status)) {
    error_ = *e;
    return false;
  }
  return true;
}

Decoder::Step Decoder::literal(const std::uint8_t*& p, const std::uint8_t* end,
                               unsigned prefix_bits, Indexing indexing, Header& out) {
  const std::uint8_t* q = p;
  std::uint32_t name_index;
  if (!decode_int(q, end, prefix_bits, name_index, error_)) return Step::Failed;
  const bool read = name_index == 0 ? new_name_literal(q, end, out)
                                    : indexed_name_literal(name_index, q, end, out);
  if (!read) return Step::Failed;
  out.never_indexed = indexing == Indexing::Never;
  p = q;
  update_allowed_ = false;
  if (indexing == Indexing::Incremental) insert(out);
  return Step::Header;
}

bool Decoder::lookup(std::uint32_t index, Header& out) const noexcept {
  if (index == 0) return false;
  if (index <= kStaticTableSize) {
    out = kStaticHeaders.h[index - 1];
    return true;
  }
  const std::size_t i = index - kStaticTableSize - 1;
  if (i >= count_) return false;
  out = view(slot(i));
  return true;
}

void Decoder::evict_to(std::uint64_t max) noexcept {
  while (table_size_ > max) {
    Entry& oldest = slots_[(head_ - (count_ - 1)) & mask_];
    table_size_ -= oldest.bytes.size() + 32;
    --count_;
    // Values decoded from the entry keep its block alive; the table lets go.
    oldest = Entry();
  }
}

void Decoder::insert(Header& h) {
  const std::size_t size = h.size();
  // The name (and the value) may lie in an entry that the eviction below
  // removes, so both are copied first.
  Entry fresh;
  fresh.bytes = Bytes::filled(h.name.size() + h.value.size(), [&](char* out) {
    if (!h.name.empty()) std::memcpy(out, h.name.data(), h.name.size());
    if (!h.value.empty()) std::memcpy(out + h.name.size(), h.value.data(), h.value.size());
  });
  fresh.name_size = static_cast<std::uint32_t>(h.name.size());
  fresh.name = fresh.bytes.share(fresh.bytes.view().substr(0, fresh.name_size));
  fresh.value = fresh.bytes.share(fresh.bytes.view().substr(fresh.name_size));
  fresh.kind = h.kind;
  fresh.token = h.token;
  fresh.status = h.status;

  if (size > table_max_) {
    // Larger than the whole table: it empties the table and is not kept.
    evict_to(0);
    uncached_ = std::move(fresh);
    h = view(uncached_);
    return;
  }
  evict_to(table_max_ - size);
  if (count_ == slots_.size()) {
    // Grow the ring, the oldest entry landing at index 0.
    const std::size_t n = slots_.empty() ? 8 : slots_.size() * 2;
    std::vector<Entry> grown(n);
    for (std::size_t i = 0; i < count_; ++i)
      grown[count_ - 1 - i] = std::move(slots_[(head_ - i) & mask_]);
    slots_ = std::move(grown);
    mask_ = n - 1;
    head_ = count_ == 0 ? mask_ : count_ - 1;
  }
  head_ = (head_ + 1) & mask_;
  Entry& e = slots_[head_];
  e = std::move(fresh);
  ++count_;
  table_size_ += size;
  h = view(e);
}

}  // namespace wendrel::core::http2::hpack
