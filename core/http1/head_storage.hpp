// `HeadStorage`: the storage the header values of one parsed head share.
//
// The values of a head are slices of one block holding a copy of the head,
// so a head of many values costs one allocation, not one per value; a head
// whose values all fit inline in `Bytes` needs no block at all.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/bytes.hpp"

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
    if (!block_) block_ = SharedBlock::create(head_);
    const std::size_t offset = static_cast<std::size_t>(v.data() - head_.data());
    return Bytes::slice(block_, std::string_view(block_->data() + offset, v.size()));
  }

 private:
  std::string_view head_;
  SharedBlock* block_ = nullptr;
};

}  // namespace wendrel::core::http1
