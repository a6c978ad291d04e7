// `HeadStorage`: the storage the header fields of one parsed head share.
//
// The values of a head are slices of one block holding a copy of the head,
// so a head of many values costs one allocation, not one per value; the
// copy is only made when a value first needs it, and values that fit
// inline in `Bytes` never do. Names outside the vocabulary that are too
// long to be inline are folded in the copy and share it too. The map's
// entries are one more allocation, reserved for the head's fields: both
// stay small enough for the allocator's fast path in usual heads, where one
// block for both would not.
#pragma once

#include <cstddef>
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
    map.reserve(fields);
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
  // this is the first use.
  char* in_copy(std::string_view v) {
    if (!block_) block_ = SharedBlock::create(head_);
    return block_->data() + (v.data() - head_.data());
  }

  std::string_view head_;
  SharedBlock* block_ = nullptr;
};

}  // namespace wendrel::core::http1
