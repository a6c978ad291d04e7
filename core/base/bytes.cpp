// Storage management of `Bytes` and `SharedBlock`; see bytes.hpp.
#include "core/base/bytes.hpp"

#include <new>

namespace wendrel::core {

SharedBlock* SharedBlock::create_uninitialized(std::size_t size) {
  // Header and bytes share one allocation; data() starts right behind the header.
  void* raw = ::operator new(sizeof(SharedBlock) + size);
  return new (raw) SharedBlock(size);
}

SharedBlock* SharedBlock::create(std::string_view data) {
  SharedBlock* block = create_uninitialized(data.size());
  // An empty view may carry a null pointer, which memcpy must not receive.
  if (!data.empty()) std::memcpy(block->data(), data.data(), data.size());
  return block;
}

void SharedBlock::destroy() noexcept {
  // Placement new built the object, so its destructor is called by hand.
  this->~SharedBlock();
  ::operator delete(this);
}

char* Bytes::init_block(std::size_t n) {
  SharedBlock* block = SharedBlock::create_uninitialized(n);
  // The creator's reference passes to this value, so nothing is retained here.
  set_shared(block, block->data(), n);
  return block->data();
}

void Bytes::init_block_copy(std::string_view data) {
  std::memcpy(init_block(data.size()), data.data(), data.size());
}

}  // namespace wendrel::core
