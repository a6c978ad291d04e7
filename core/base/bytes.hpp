// `Bytes`: an immutable byte string that is cheap to copy and to slice.
//
// Short strings live inline (no allocation); longer ones are views into a
// reference-counted block, so every value of a parsed message head can share
// the one block that holds the head. The count is atomic: a copy of a map
// may be used on another thread than its source.
//
// A `Bytes` is 32 raw bytes: up to 30 bytes of text with its length in the
// last byte, or (block, data, size) with kShared in the last byte; the byte
// before the last is the spare byte of a class built on `Bytes`. Copying,
// moving and destroying it never calls the library: a move is a copy of
// the 32 bytes, and only a shared one touches its block's count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace wendrel::core {

class SharedBlock;

// Copies `n` (at most 32) bytes with at most two fixed-size moves that may
// overlap, reading and writing only inside [in, in + n) and [out, out + n):
// the short copies of header fields, without a library call.
inline void copy_short(char* out, const char* in, std::size_t n) noexcept {
  if (n >= 16) {
    std::memcpy(out, in, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else if (n > 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}

class Bytes {
 public:
  static constexpr std::size_t kInline = 30;

  Bytes() noexcept { init_tags(0); }
  // Copies `data` (inline when short enough, else into a new block).
  explicit Bytes(std::string_view data) {
    if (data.size() > kInline) {
      init_block_copy(data);
      return;
    }
    copy_short(rep_, data.data(), data.size());
    init_tags(static_cast<unsigned char>(data.size()));
  }
  // A view of `data`, which must lie inside `block`; shares the block.
  static inline Bytes slice(SharedBlock* block, std::string_view data);
  // `part`, which must lie inside this value: a view that shares this
  // value's block when it has one, else a copy (which then fits inline).
  inline Bytes share(std::string_view part) const;
  // `n` bytes written by fill(char* out) (inline when short enough, else
  // into a new block): a transformed copy without an intermediate buffer.
  template <class Fill>
  static Bytes filled(std::size_t n, Fill&& fill) {
    Bytes out;
    if (n <= kInline) {
      fill(out.rep_);
      out.init_tags(static_cast<unsigned char>(n));
    } else {
      fill(out.init_block(n));
    }
    return out;
  }

  Bytes(const Bytes& other) noexcept {
    std::memcpy(rep_, other.rep_, sizeof rep_);
    if (is_shared()) retain();
  }
  Bytes(Bytes&& other) noexcept {
    std::memcpy(rep_, other.rep_, sizeof rep_);
    other.set_tag(0);
  }
  Bytes& operator=(const Bytes& other) noexcept {
    if (this != &other) {
      if (other.is_shared()) other.retain();  // first: both may share one block
      release();
      std::memcpy(rep_, other.rep_, sizeof rep_);
    }
    return *this;
  }
  Bytes& operator=(Bytes&& other) noexcept {
    if (this != &other) {
      release();
      std::memcpy(rep_, other.rep_, sizeof rep_);
      other.set_tag(0);
    }
    return *this;
  }
  ~Bytes() { release(); }

  std::string_view view() const noexcept {
    return is_shared() ? std::string_view(load<const char*>(kDataAt), load<std::size_t>(kSizeAt))
                       : std::string_view(rep_, tag());
  }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return is_shared() ? load<std::size_t>(kSizeAt) : tag(); }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const Bytes& a, const Bytes& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Bytes& a, std::string_view b) noexcept { return a.view() == b; }

 protected:
  // A byte that copies, moves and assignments carry along and nothing else
  // reads, zero in a new value: a class built on Bytes keeps a small field
  // of its own there (a header name its token, a value its flag) at no
  // cost in size. Moving leaves it in the source.
  std::uint8_t spare() const noexcept { return static_cast<std::uint8_t>(rep_[kSpareAt]); }
  void set_spare(std::uint8_t v) noexcept { rep_[kSpareAt] = static_cast<char>(v); }

 private:
  static constexpr unsigned char kShared = 0xFF;
  static constexpr std::size_t kBlockAt = 0, kDataAt = 8, kSizeAt = 16, kSpareAt = 30, kTagAt = 31;

  unsigned char tag() const noexcept { return static_cast<unsigned char>(rep_[kTagAt]); }
  void set_tag(unsigned char t) noexcept { rep_[kTagAt] = static_cast<char>(t); }
  void init_tags(unsigned char t) noexcept {
    set_spare(0);
    set_tag(t);
  }
  bool is_shared() const noexcept { return tag() == kShared; }
  // The fields of a shared form live in the raw bytes: read and written as
  // object representations, which is defined for these trivial types.
  template <class T>
  T load(std::size_t at) const noexcept {
    T v;
    std::memcpy(&v, rep_ + at, sizeof v);
    return v;
  }
  template <class T>
  void store(std::size_t at, T v) noexcept {
    std::memcpy(rep_ + at, &v, sizeof v);
  }
  void set_shared(SharedBlock* block, const char* data, std::size_t size) noexcept {
    store(kBlockAt, block);
    store(kDataAt, data);
    store(kSizeAt, size);
    init_tags(kShared);
  }
  // A new block of `n` bytes held by this (empty) value; returns its bytes.
  char* init_block(std::size_t n);
  void init_block_copy(std::string_view data);
  inline void retain() const noexcept;
  inline void release() noexcept;

  alignas(8) char rep_[32];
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
  void release() noexcept {
    // The last reference needs no atomic update: no other thread can hold
    // one to take or drop meanwhile.
    if (refs_.load(std::memory_order_acquire) == 1 ||
        refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      destroy();
  }

 private:
  explicit SharedBlock(std::size_t size) : size_(size) {}
  void destroy() noexcept;
  std::atomic<std::uint32_t> refs_{1};
  std::size_t size_;
};

Bytes Bytes::slice(SharedBlock* block, std::string_view data) {
  if (data.size() <= kInline) return Bytes(data);
  Bytes out;
  block->retain();
  out.set_shared(block, data.data(), data.size());
  return out;
}

Bytes Bytes::share(std::string_view part) const {
  if (!is_shared()) return Bytes(part);
  return slice(load<SharedBlock*>(kBlockAt), part);
}

inline void Bytes::retain() const noexcept {
  load<SharedBlock*>(kBlockAt)->retain();
}

inline void Bytes::release() noexcept {
  if (is_shared()) load<SharedBlock*>(kBlockAt)->release();
}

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
