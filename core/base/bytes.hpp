// `Bytes`: an immutable byte string that is cheap to copy and to slice.
//
// Short strings live inline (no allocation); longer ones are views into a
// reference-counted block, so every value of a parsed message head can share
// the one block that holds the head. The count is atomic: a copy of a map
// may be used on another thread than its source.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace wendrel::core {

class SharedBlock;

class Bytes {
 public:
  static constexpr std::size_t kInline = 23;

  Bytes() noexcept { small_size_ = 0; }
  // Copies `data` (inline when short enough, else into a new block).
  explicit Bytes(std::string_view data);
  // A view of `data`, which must lie inside `block`; shares the block.
  static Bytes slice(SharedBlock* block, std::string_view data);

  Bytes(const Bytes& other) noexcept;
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(const Bytes& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  ~Bytes() { release(); }

  std::string_view view() const noexcept {
    return is_inline() ? std::string_view(inline_, small_size_)
                       : std::string_view(shared_.data, shared_.size);
  }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return is_inline() ? small_size_ : shared_.size; }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const Bytes& a, const Bytes& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Bytes& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  static constexpr std::uint8_t kShared = 0xFF;
  bool is_inline() const noexcept { return small_size_ != kShared; }
  void release() noexcept;
  void copy_from(const Bytes& other) noexcept;

  struct Shared {
    SharedBlock* block;
    const char* data;
    std::size_t size;
  };
  union {
    char inline_[kInline];
    Shared shared_;
  };
  std::uint8_t small_size_;  // inline length, or kShared
};

// A heap block with an atomic reference count; the storage behind shared
// `Bytes`. Created with one reference owned by the creator.
class SharedBlock {
 public:
  static SharedBlock* create(std::string_view data);
  static SharedBlock* create_uninitialized(std::size_t size);

  char* data() noexcept { return reinterpret_cast<char*>(this + 1); }
  std::size_t size() const noexcept { return size_; }
  void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept;

 private:
  explicit SharedBlock(std::size_t size) : size_(size) {}
  std::atomic<std::uint32_t> refs_{1};
  std::size_t size_;
};

// Owns one reference to a block for the length of a scope.
class BlockRef {
 public:
  explicit BlockRef(SharedBlock* block) noexcept : block_(block) {}
  BlockRef(const BlockRef&) = delete;
  BlockRef& operator=(const BlockRef&) = delete;
  ~BlockRef() {
    if (block_) block_->release();
  }
  SharedBlock* get() const noexcept { return block_; }

 private:
  SharedBlock* block_;
};

}  // namespace wendrel::core
