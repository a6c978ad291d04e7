// `hpack::Decoder`: the receiving side of one connection's header compression.
//
// It reads header block fragments, keeps the dynamic table in step with the
// peer's encoder, checks every header it builds, and hands each one on to a
// step supplied by the caller. A block that arrives in several frames is
// decoded fragment by fragment: each pass removes the representations it
// completed from its input and stops at the first one that is cut short, so
// the caller appends the next fragment to what is left and calls again;
// no byte is decoded twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"
#include "core/http2/hpack/error.hpp"
#include "core/http2/hpack/header.hpp"

namespace wendrel::core::http2::hpack {

class Decoder {
 public:
  static constexpr std::uint64_t kDefaultTableSize = 4096;

  Decoder();
  // A copy has its own scratch buffer; tests use it to replay a state.
  Decoder(const Decoder& other);
  Decoder& operator=(const Decoder&) = delete;
  Decoder(Decoder&&) noexcept = default;
  Decoder& operator=(Decoder&&) noexcept = default;

  // Our own SETTINGS_HEADER_TABLE_SIZE took effect: the next pass allows size
  // updates up to it. Several calls between passes keep the largest value,
  // since the peer may have acted on any of them.
  void queue_size_update(std::uint64_t size) noexcept {
    queued_ = queued_ && *queued_ > size ? *queued_ : size;
  }

  // One decoding pass over `src` (see hpack_decode_block below).
  template <class OnHeader>
  Status<DecoderError> decode(std::string_view& src, OnHeader&& on_header);

  // The state, for tests and for the codec's introspection.
  std::optional<std::uint64_t> queued_size_update() const noexcept { return queued_; }
  std::uint64_t allowed_max() const noexcept { return allowed_max_; }
  std::uint64_t table_max() const noexcept { return table_max_; }
  std::uint64_t table_size() const noexcept { return table_size_; }
  std::size_t table_len() const noexcept { return count_; }
  std::size_t scratch_size() const noexcept { return scratch_size_; }
  // Dynamic entry `i`, 0 being the newest (HPACK index 62 + i); i < table_len().
  Header table_entry(std::size_t i) const noexcept { return view(slot(i)); }

 private:
  // An entry's name and value in one block, which the values decoded from
  // it share: what a block of indexes holds stays near what it carried.
  struct Entry {
    Bytes bytes;  // the name, then the value
    // Shares of `bytes`: the name and the value, which headers decoded
    // from the entry copy.
    Bytes name;
    Bytes value;
    std::uint32_t name_size = 0;
    HeaderKind kind = HeaderKind::Field;
    http::HeaderToken token = http::HeaderToken::Other;
    std::uint16_t status = 0;
  };
  enum class Step : std::uint8_t { Header, SizeUpdate, Failed };
  static constexpr std::size_t kScratchSize = 4096;
  static constexpr std::size_t kKeptScratchSize = 64 * 1024;

  void begin_pass() noexcept;
  // Decodes the representation at `p`; on Header or SizeUpdate moves `p` past
  // it, on Failed leaves `p` at its start and sets `error_`.
  Step next(const std::uint8_t*& p, const std::uint8_t* end, Header& out);
  enum class Indexing : std::uint8_t { Incremental, Without, Never };
  // A literal: its name index, then the form with a new name or the one
  // with a name from the table, each of which reads its strings (`q` past
  // the index) and checks the header; literal() then takes the
  // representation and indexes it.
  Step literal(const std::uint8_t*& p, const std::uint8_t* end, unsigned prefix_bits,
               Indexing indexing, Header& out);
  bool new_name_literal(const std::uint8_t*& q, const std::uint8_t* end, Header& out);
  bool indexed_name_literal(std::uint32_t name_index, const std::uint8_t*& q,
                            const std::uint8_t* end, Header& out);
  // Checks `out.value` for its kind; `bad_status` is the failure of a
  // `:status` value that is not three digits.
  bool checked_value(Header& out, DecoderError bad_status) noexcept;
  Step size_update(const std::uint8_t*& p, const std::uint8_t* end);
  bool lookup(std::uint32_t index, Header& out) const noexcept;
  void insert(Header& h);
  void evict_to(std::uint64_t max) noexcept;
  char* scratch(std::size_t size);

  const Entry& slot(std::size_t i) const noexcept { return slots_[(head_ - i) & mask_]; }
  static Header view(const Entry& e) noexcept {
    const std::string_view all = e.bytes.view();
    return {
        e.kind, e.status, all.substr(0, e.name_size), all.substr(e.name_size), &e.name, &e.value,
        false,  e.token};
  }

  std::optional<std::uint64_t> queued_;
  // The ring: slots_[head_] is the newest entry, the count_ - 1 before it
  // (modulo the power-of-two length) the older ones.
  std::vector<Entry> slots_;
  std::size_t head_ = 0;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::uint64_t table_size_ = 0;
  std::uint64_t table_max_ = kDefaultTableSize;
  std::unique_ptr<char[]> scratch_;
  std::size_t scratch_size_ = 0;
  std::uint64_t allowed_max_ = kDefaultTableSize;
  // A literal with indexing too large for the table: it empties the table
  // and is kept here only while its header is handed on.
  Entry uncached_;
  bool update_allowed_ = true;
  DecoderError error_ = DecoderError::InvalidRepresentation;
};

// Decodes the representations in `src`, passing each header to
// `on_header(const Header&)`, which returns true to go on and false to stop.
// A completed representation is removed from the front of `src` before its
// header is passed on, so after a stop `src` holds what was not decoded, and
// after an error it starts at the representation that failed (for a NeedMore
// error, the bytes to which the next fragment belongs). The table keeps every
// change made before an error.
template <class OnHeader>
Status<DecoderError> hpack_decode_block(Decoder& decoder, std::string_view& src,
                                        OnHeader&& on_header) {
  return decoder.decode(src, on_header);
}

template <class OnHeader>
Status<DecoderError> Decoder::decode(std::string_view& src, OnHeader&& on_header) {
  begin_pass();
  auto* p = reinterpret_cast<const std::uint8_t*>(src.data());
  const auto* const end = p + src.size();
  while (p != end) {
    Header h;
    const Step step = next(p, end, h);
    src = std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
    if (step == Step::Failed) return unexpected(error_);
    if (step == Step::Header && !on_header(static_cast<const Header&>(h))) break;
  }
  return Ok{};
}

}  // namespace wendrel::core::http2::hpack
