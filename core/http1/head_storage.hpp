// `HeadStorage`: the storage the header fields of one parsed head share.
//
// The values of a head are slices of one block holding a copy of the head,
// so a head of many values costs one allocation, not one per value; a head
// whose values all fit inline in `Bytes` needs no block at all. Names
// outside the vocabulary that are too long to be inline are folded in that
// copy and share it too.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/ascii.hpp"
#include "core/base/bytes.hpp"
#include "core/http/header.hpp"

namespace wendrel::core::http1 {

class HeadStorage {
 public:
  explicit HeadStorage(std::string_view head) noexcept : head_(head) {}
  HeadStorage(const HeadStorage&) = delete;
  HeadStorage& operator=(const HeadStorage&) = delete;
  ~HeadStorage() {
    if (block_) block_->release();
  }

  // `v` must lie inside the head.
  Bytes value(std::string_view v) {
    if (v.size() <= Bytes::kInline) return Bytes(v);
    SharedBlock* block = block_for_head();
    return Bytes::slice(block, in_copy(v));
  }

  // The name of a field as the tokenizer classified it; `raw` must lie
  // inside the head.
  http::HeaderName name(http::HeaderToken token, std::string_view raw) {
    if (token != http::HeaderToken::Other || raw.size() <= Bytes::kInline)
      return http::HeaderName::from_classified(token, raw);
    SharedBlock* block = block_for_head();
    const std::string_view copy = in_copy(raw);
    char* folded = block->data() + (copy.data() - block->data());
    ascii_lower_copy(folded, folded, copy.size());
    return http::HeaderName::from_other_lower(Bytes::slice(block, copy));
  }

 private:
  SharedBlock* block_for_head() {
    if (!block_) block_ = SharedBlock::create(head_);
    return block_;
  }
  // The bytes of the copy that `v` (inside the head) corresponds to.
  std::string_view in_copy(std::string_view v) const noexcept {
    const std::size_t offset = static_cast<std::size_t>(v.data() - head_.data());
    return std::string_view(block_->data() + offset, v.size());
  }

  std::string_view head_;
  SharedBlock* block_ = nullptr;
};

}  // namespace wendrel::core::http1
