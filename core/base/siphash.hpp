// Keyed hashing for tables whose keys come from peers.
//
// SipHash-1-3 with a 128-bit key. Each thread draws its own key from the
// operating system's random bytes on first use, so an attacker who picks
// header names cannot predict which of them collide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wendrel::core {

struct HashKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

// SipHash-c-d; the tables use siphash13 (1-3), the variant for hash tables.
template <int C, int D>
std::uint64_t siphash(const HashKey& key, std::string_view data) noexcept;

inline std::uint64_t siphash13(const HashKey& key, std::string_view data) noexcept {
  return siphash<1, 3>(key, data);
}

// This thread's key, drawn from the OS's random bytes on first use.
const HashKey& thread_hash_key();

// Fills `out` with random bytes from the operating system; panics if the
// OS cannot deliver them (there is no safe fallback for hash keys).
void os_random_bytes(void* out, std::size_t size);

}  // namespace wendrel::core
