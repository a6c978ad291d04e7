// `ByteBuf`: the growable receive buffer of every codec.
//
// Bytes are appended at the back and consumed from the front. Consuming
// only moves an offset; the live bytes are moved to the start of the storage
// when the dead front is at least as large as they are (or before growing),
// so cutting frames or heads off the front costs O(consumed), not
// O(buffered), and compaction is amortised over the bytes consumed.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace wendrel::core {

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
  // Drops the last `n` bytes (n <= size()).
  void drop_back(std::size_t n) noexcept {
    end_ -= n;
    if (begin_ == end_) begin_ = end_ = 0;
  }

 private:
  void make_room(std::size_t extra);

  std::unique_ptr<char[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace wendrel::core
