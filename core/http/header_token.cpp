// Lookup of a lower-case name in the header-token vocabulary.
#include "core/http/header_token.hpp"

#include <array>
#include <cstring>

#include "core/base/ascii.hpp"

namespace wendrel::core::http {
namespace {

consteval std::size_t longest_token() {
  std::size_t n = 0;
  for (const HeaderTokenRow& row : kHeaderTokenRows) n = row.name.size() > n ? row.name.size() : n;
  return n;
}
constexpr std::size_t kMaxTokenSize = longest_token();
static_assert(kMaxTokenSize <= 32, "the lookup below reads names of at most 32 bytes");

// A hash of (length, first byte, last byte) into 256 buckets, each the head
// of a short chain through `next`: a lookup usually makes one comparison.
constexpr std::uint8_t kNone = 0xFF;
static_assert(kHeaderTokenCount < kNone);

constexpr std::size_t bucket_of(std::string_view s) {
  return (s.size() * 41 + static_cast<unsigned char>(s.front()) * 7 +
          static_cast<unsigned char>(s.back())) &
         255;
}

struct TokenIndex {
  std::array<std::uint8_t, 256> head;
  std::array<std::uint8_t, kHeaderTokenCount> next;
};

consteval TokenIndex make_token_index() {
  TokenIndex idx{};
  idx.head.fill(kNone);
  idx.next.fill(kNone);
  // Walk backwards so that each chain keeps the list's order.
  for (std::size_t i = kHeaderTokenCount; i-- > 0;) {
    const std::size_t b = bucket_of(kHeaderTokenRows[i].name);
    idx.next[i] = idx.head[b];
    idx.head[b] = static_cast<std::uint8_t>(i);
  }
  return idx;
}
constexpr TokenIndex kTokenIndex = make_token_index();

// Equality of two strings of the same length `n` (<= kMaxTokenSize) in
// whole words, the last one overlapping the ones before it, without a
// library call.
template <class Word>
inline bool same_word(const char* a, const char* b) noexcept {
  Word x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y;
}

inline bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8)
      if (!same_word<std::uint64_t>(a + i, b + i)) return false;
    return same_word<std::uint64_t>(a + n - 8, b + n - 8);
  }
  if (n >= 4)
    return same_word<std::uint32_t>(a, b) && same_word<std::uint32_t>(a + n - 4, b + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

HeaderToken header_token_of(std::string_view lower) noexcept {
  const std::size_t n = lower.size();
  if (n == 0 || n > kMaxTokenSize) return HeaderToken::Other;
  for (std::uint8_t i = kTokenIndex.head[bucket_of(lower)]; i != kNone; i = kTokenIndex.next[i]) {
    const std::string_view known = kHeaderTokenRows[i].name;
    if (known.size() == n && same_bytes(known.data(), lower.data(), n))
      return static_cast<HeaderToken>(i);
  }
  return HeaderToken::Other;
}

HeaderToken header_token_of_any_case(std::string_view name) noexcept {
  const std::size_t n = name.size();
  if (n == 0 || n > kMaxTokenSize) return HeaderToken::Other;
  char lower[kMaxTokenSize];
  ascii_lower_copy(name.data(), lower, n);
  return header_token_of(std::string_view(lower, n));
}

}  // namespace wendrel::core::http
