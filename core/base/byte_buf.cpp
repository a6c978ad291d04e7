// Growth and compaction of `ByteBuf`; see byte_buf.hpp.
#include "core/base/byte_buf.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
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
  if (storage_.get_deleter().large && live >= capacity_ / 2) {
    // Mostly live bytes in a large block: they go to its front, and the
    // block grows where it lies.
    if (begin_ > 0) {
      std::memmove(storage_.get(), data(), live);
      begin_ = 0;
      end_ = live;
    }
    char* grown = static_cast<char*>(std::realloc(storage_.get(), capacity));
    if (!grown) throw std::bad_alloc();
    (void)storage_.release();
    storage_.reset(grown);
  } else {
    const bool large = capacity >= kLargeBlock;
    Storage fresh(large ? static_cast<char*>(std::malloc(capacity)) : new char[capacity],
                  detail::BlockRelease{large});
    if (!fresh) throw std::bad_alloc();
    if (live) std::memcpy(fresh.get(), data(), live);
    storage_ = std::move(fresh);
    begin_ = 0;
    end_ = live;
  }
  capacity_ = capacity;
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
