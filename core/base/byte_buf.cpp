// Growth and compaction of `ByteBuf`; see byte_buf.hpp.
#include "core/base/byte_buf.hpp"

#include <cstring>
#include <string>

namespace wendrel::core {

void ByteBuf::make_room(std::size_t extra) {
  const std::size_t live = size();
  if (capacity_ - end_ >= extra) return;
  // Reclaim the consumed front first when that alone makes enough room.
  if (begin_ > 0 && capacity_ - live >= extra && begin_ >= live) {
    std::memmove(storage_.get(), data(), live);
    begin_ = 0;
    end_ = live;
    return;
  }
  std::size_t capacity = capacity_ < 256 ? 256 : capacity_;
  while (capacity - live < extra) capacity *= 2;
  auto storage = std::make_unique_for_overwrite<char[]>(capacity);
  if (live) std::memcpy(storage.get(), data(), live);
  storage_ = std::move(storage);
  capacity_ = capacity;
  begin_ = 0;
  end_ = live;
}

void ByteBuf::append(std::string_view bytes) {
  if (bytes.empty()) return;
  make_room(bytes.size());
  std::memcpy(storage_.get() + end_, bytes.data(), bytes.size());
  end_ += bytes.size();
}

void ByteBuf::consume(std::size_t n) noexcept {
  begin_ += n;
  if (begin_ >= end_) begin_ = end_ = 0;
}

std::string ByteBuf::take_front(std::size_t n) {
  std::string out(data(), n);
  consume(n);
  return out;
}

}  // namespace wendrel::core
