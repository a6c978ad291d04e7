// Storage management of `Bytes` and `SharedBlock`; see bytes.hpp.
#include "core/base/bytes.hpp"

#include <new>

namespace wendrel::core {

SharedBlock* SharedBlock::create_uninitialized(std::size_t size) {
  void* raw = ::operator new(sizeof(SharedBlock) + size);
  return new (raw) SharedBlock(size);
}

SharedBlock* SharedBlock::create(std::string_view data) {
  SharedBlock* block = create_uninitialized(data.size());
  if (!data.empty()) std::memcpy(block->data(), data.data(), data.size());
  return block;
}

void SharedBlock::release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    this->~SharedBlock();
    ::operator delete(this);
  }
}

Bytes::Bytes(std::string_view data) {
  if (data.size() <= kInline) {
    if (!data.empty()) std::memcpy(inline_, data.data(), data.size());
    small_size_ = static_cast<std::uint8_t>(data.size());
    return;
  }
  SharedBlock* block = SharedBlock::create(data);
  shared_ = {block, block->data(), data.size()};
  small_size_ = kShared;
}

Bytes Bytes::slice(SharedBlock* block, std::string_view data) {
  if (data.size() <= kInline) return Bytes(data);
  Bytes out;
  block->retain();
  out.shared_ = {block, data.data(), data.size()};
  out.small_size_ = kShared;
  return out;
}

void Bytes::copy_from(const Bytes& other) noexcept {
  small_size_ = other.small_size_;
  if (other.is_inline()) {
    std::memcpy(inline_, other.inline_, kInline);
  } else {
    shared_ = other.shared_;
    shared_.block->retain();
  }
}

void Bytes::release() noexcept {
  if (!is_inline()) shared_.block->release();
}

Bytes::Bytes(const Bytes& other) noexcept {
  copy_from(other);
}

Bytes::Bytes(Bytes&& other) noexcept {
  small_size_ = other.small_size_;
  if (other.is_inline()) {
    std::memcpy(inline_, other.inline_, kInline);
  } else {
    shared_ = other.shared_;
    other.small_size_ = 0;
  }
}

Bytes& Bytes::operator=(const Bytes& other) noexcept {
  if (this != &other) {
    release();
    copy_from(other);
  }
  return *this;
}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  if (this != &other) {
    release();
    new (this) Bytes(std::move(other));
  }
  return *this;
}

}  // namespace wendrel::core
