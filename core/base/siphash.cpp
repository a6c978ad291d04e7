// SipHash-1-3 and the per-thread key; see siphash.hpp.
#include "core/base/siphash.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/base/panic.hpp"

namespace wendrel::core {
namespace {

inline std::uint64_t rotl(std::uint64_t x, int b) {
  // `b` must be 1 to 63, since a shift by 64 is undefined.
  return (x << b) | (x >> (64 - b));
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  // The word goes into `v3` before the rounds and into `v0` after them; both steps are part of the
  // hash's definition.
  template <int C>
  void absorb(std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < C; ++i) round();
    v0 ^= m;
  }
};

inline std::uint64_t load_le64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // Words are read as little-endian everywhere, so one key and text hash alike on either byte
  // order.
  v = __builtin_bswap64(v);
#endif
  return v;
}

}  // namespace

template <int C, int D>
std::uint64_t siphash(const HashKey& key, std::string_view data) noexcept {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
             key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  const char* p = data.data();
  std::size_t n = data.size();
  for (; n >= 8; p += 8, n -= 8) s.absorb<C>(load_le64(p));
  // The final word is absorbed even for empty input. It holds the low byte of the length on top
  // and the 0 to 7 leftover bytes below: 11 bytes give one full word, then 3 bytes with 11 above
  // them.
  std::uint64_t last = static_cast<std::uint64_t>(data.size()) << 56;
  for (std::size_t i = 0; i < n; ++i)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  s.absorb<C>(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < D; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// The template body is visible only in this source file, so other files can link only against the
// variants instantiated here.
template std::uint64_t siphash<1, 3>(const HashKey&, std::string_view) noexcept;
template std::uint64_t siphash<2, 4>(const HashKey&, std::string_view) noexcept;

void os_random_bytes(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on with the rest.
    ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      panic("the operating system gave no random bytes");
    }
    p += got;
    size -= static_cast<std::size_t>(got);
  }
}

// Hashes made on different threads use different keys and must not be compared or shared. The
// reference is valid only while its thread lives.
const HashKey& thread_hash_key() {
  thread_local const HashKey key = [] {
    HashKey k;
    os_random_bytes(&k, sizeof k);
    return k;
  }();
  return key;
}

}  // namespace wendrel::core
