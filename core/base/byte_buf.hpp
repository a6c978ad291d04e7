// `ByteBuf`: the growable receive buffer of every codec.
//
// Bytes are appended at the back and consumed from the front. Consuming
// only moves an offset; the live bytes are moved to the start of the storage
// when the dead front is at least as large as they are (or before growing),
// so cutting frames or heads off the front costs O(consumed), not
// O(buffered), and compaction is amortised over the bytes consumed.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

namespace wendrel::core {

namespace detail {
// Frees a ByteBuf block the way it was made.
struct BlockRelease {
  bool large = false;  // from malloc, else from new[]
  void operator()(char* p) const noexcept {
    if (large)
      std::free(p);
    else
      delete[] p;
  }
};
}  // namespace detail

class ByteBuf {
 public:
  ByteBuf() = default;
  ByteBuf(const ByteBuf&) = delete;
  ByteBuf& operator=(const ByteBuf&) = delete;
  ByteBuf(ByteBuf&&) noexcept = default;
  ByteBuf& operator=(ByteBuf&&) noexcept = default;

  const char* data() const noexcept { return storage_.get() + begin_; }
  std::size_t size() const noexcept { return end_ - begin_; }
  bool empty() const noexcept { return begin_ == end_; }
  std::string_view view() const noexcept { return {data(), size()}; }

  void append(std::string_view bytes);
  // Makes room for `extra` more bytes, so that appending them cannot fail.
  void reserve(std::size_t extra) { make_room(extra); }
  // Drops the first `n` bytes (n <= size()).
  void consume(std::size_t n) noexcept;
  // Moves the first `n` bytes out as a string and consumes them.
  std::string take_front(std::size_t n);
  void clear() noexcept { begin_ = end_ = 0; }
  // Drops the bytes and gives the storage back.
  void reset() noexcept {
    storage_.reset();
    capacity_ = begin_ = end_ = 0;
  }
  // Drops the last `n` bytes (n <= size()).
  void drop_back(std::size_t n) noexcept {
    end_ -= n;
    if (begin_ == end_) begin_ = end_ = 0;
  }

 private:
  void make_room(std::size_t extra);

  // Blocks from kLargeBlock bytes on come from the C library, so that
  // growing one is a realloc, which for a large block mostly remaps its
  // pages instead of copying its bytes and touching fresh ones; smaller
  // blocks come from operator new.
  static constexpr std::size_t kLargeBlock = 256 * 1024;
  using Storage = std::unique_ptr<char, detail::BlockRelease>;

  Storage storage_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// `InputBuf`: a parser's unread input: bytes it owns, or a view of bytes the
// caller keeps alive (received bytes parsed where they lie, without a copy).
// The two never hold bytes at once: a view is taken only when nothing is
// owned, and a later append copies what is left of it first.
class InputBuf {
 public:
  std::string_view view() const noexcept { return borrowed_.empty() ? owned_.view() : borrowed_; }
  const char* data() const noexcept { return view().data(); }
  bool empty() const noexcept { return borrowed_.empty() && owned_.empty(); }
  std::size_t size() const noexcept { return view().size(); }
  // True while the bytes are a view of the caller's.
  bool is_borrowed() const noexcept { return !borrowed_.empty(); }
  void consume(std::size_t n) noexcept {
    if (!borrowed_.empty()) {
      borrowed_.remove_prefix(n);
    } else {
      owned_.consume(n);  // the storage stays in place until the next append
    }
  }
  void append(std::string_view bytes) {
    spill();
    owned_.append(bytes);
  }
  // Takes a view of `bytes` when nothing is buffered (true: the caller must
  // keep them alive while `is_borrowed()`); copies them otherwise (false).
  bool append_borrowed(std::string_view bytes) {
    if (empty()) {
      borrowed_ = bytes;
      viewed_ = bytes.size();
      return true;
    }
    append(bytes);
    return false;
  }
  // Copies what is left of a view into owned storage once it is less than
  // half of the bytes viewed, so that what the caller keeps alive for the
  // view is at most twice what is buffered; call after consuming. Without
  // the memory for the copy the view stays.
  void bound_view() noexcept {
    if (borrowed_.empty() || borrowed_.size() >= viewed_ - borrowed_.size()) return;
    try {
      spill();
    } catch (const std::bad_alloc&) {
      // The view stays, and with it the caller's bytes: nothing is lost.
    }
  }
  // Makes room for `extra` more owned bytes, so that appending them cannot
  // fail (a view held now is counted in).
  void reserve(std::size_t extra) { owned_.reserve(borrowed_.size() + extra); }
  // Drops the last `n` owned bytes (n <= size(); nothing is borrowed).
  void drop_back(std::size_t n) noexcept { owned_.drop_back(n); }
  void clear() noexcept {
    borrowed_ = {};
    owned_.clear();
  }

 private:
  void spill() {
    if (borrowed_.empty()) return;
    owned_.append(borrowed_);
    borrowed_ = {};
  }

  ByteBuf owned_;
  std::string_view borrowed_;
  std::size_t viewed_ = 0;  // the size of the view when it was taken
};

}  // namespace wendrel::core
