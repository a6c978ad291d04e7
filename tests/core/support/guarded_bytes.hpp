// Test inputs placed right before an inaccessible page, so that reading one
// byte past their end faults at once instead of going unnoticed.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace wendrel::test {

class GuardedBytes {
 public:
  // Room for inputs of up to `capacity` bytes.
  explicit GuardedBytes(std::size_t capacity = 1 << 16) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    data_size_ = (capacity + page_ - 1) / page_ * page_;
    void* p = mmap(nullptr, data_size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(p);
    if (mprotect(base_ + data_size_, page_, PROT_NONE) != 0)
      throw std::runtime_error("mprotect failed");
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() { munmap(base_, data_size_ + page_); }

  // Copies `bytes` so that their last byte is the last readable one.
  std::string_view place(std::string_view bytes) {
    if (bytes.size() > data_size_) throw std::length_error("input larger than the guarded area");
    char* at = base_ + data_size_ - bytes.size();
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return {at, bytes.size()};
  }

 private:
  char* base_ = nullptr;
  std::size_t page_ = 0;
  std::size_t data_size_ = 0;
};

}  // namespace wendrel::test
