// `HeadStorage`: the storage the header fields of one parsed head share.
//
// One block holds the map's entries and, after them, room for a copy of the
// head: the values of the head are slices of that copy, so a head of many
// fields costs one allocation, not one per value, nor one for the entries
// and another for the values. The copy is only made when a value first
// needs it: values that fit inline in `Bytes` never do. Names outside the
// vocabulary that are too long to be inline are folded in the copy and
// share it too.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/base/ascii.hpp"
#include "core/base/bytes.hpp"
#include "core/http/header_map.hpp"

namespace wendrel::core::http1 {

class HeadStorage {
 public:
  // Storage for the `fields` fields of `head`, which go into `map` (empty),
  // and for any other slice of the head.
  HeadStorage(std::string_view head, http::HeaderMap& map, std::size_t fields) : head_(head) {
    if (fields == 0) return;
    const http::HeaderMap::BlockRoom room = map.place_in_block(fields, head.size());
    block_ = room.block;
    copy_ = room.bytes;
  }
  HeadStorage(const HeadStorage&) = delete;
  HeadStorage& operator=(const HeadStorage&) = delete;
  ~HeadStorage() {
    if (block_) block_->release();
  }

  // `v` must lie inside the head.
  Bytes value(std::string_view v) {
    if (v.size() <= Bytes::kInline) return Bytes(v);
    const char* copy = in_copy(v);
    return Bytes::slice(block_, std::string_view(copy, v.size()));
  }

  // The name of a field as the tokenizer classified it; `raw` must lie
  // inside the head.
  http::HeaderName name(http::HeaderToken token, std::string_view raw) {
    if (token != http::HeaderToken::Other || raw.size() <= Bytes::kInline)
      return http::HeaderName::from_classified(token, raw);
    char* folded = in_copy(raw);
    ascii_lower_copy(folded, folded, raw.size());
    return http::HeaderName::from_other_lower(
        Bytes::slice(block_, std::string_view(folded, raw.size())));
  }

 private:
  // Where the bytes of `v` (inside the head) lie in the copy, made now if
  // this is the first use (in a block of its own for a head without fields).
  char* in_copy(std::string_view v) {
    if (!copied_) {
      if (!block_) {
        block_ = SharedBlock::create_uninitialized(head_.size());
        copy_ = block_->data();
      }
      std::memcpy(copy_, head_.data(), head_.size());
      copied_ = true;
    }
    return copy_ + (v.data() - head_.data());
  }

  std::string_view head_;
  SharedBlock* block_ = nullptr;
  char* copy_ = nullptr;
  bool copied_ = false;
};

}  // namespace wendrel::core::http1
