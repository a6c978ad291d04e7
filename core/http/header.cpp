// Validation of header names and values, and the well-known name table.
#include "core/http/header.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/http/token.hpp"

namespace wendrel::core::http {
namespace {

// Names common enough on the wire that storing them should not allocate:
// the HPACK static table's names plus the frequent ones it lacks. Ordered by
// length, then bytes, for the binary search below.
consteval auto make_known_names() {
  std::array<std::string_view, 72> names = {
      "te",
      "age",
      "dnt",
      "via",
      "date",
      "etag",
      "from",
      "host",
      "link",
      "vary",
      "allow",
      "range",
      "accept",
      "cookie",
      "expect",
      "origin",
      "pragma",
      "referer",
      "refresh",
      "server",
      "trailer",
      "upgrade",
      "expires",
      "location",
      "if-match",
      "if-range",
      "alt-svc",
      "priority",
      "x-request-id",
      "keep-alive",
      "set-cookie",
      "user-agent",
      "connection",
      "retry-after",
      "content-type",
      "max-forwards",
      "cache-control",
      "authorization",
      "content-range",
      "if-none-match",
      "last-modified",
      "accept-ranges",
      "accept-charset",
      "content-length",
      "x-forwarded-for",
      "accept-encoding",
      "accept-language",
      "content-encoding",
      "content-language",
      "content-location",
      "www-authenticate",
      "proxy-connection",
      "x-forwarded-proto",
      "x-forwarded-host",
      "x-content-type-options",
      "transfer-encoding",
      "if-modified-since",
      "proxy-authenticate",
      "proxy-authorization",
      "content-disposition",
      "if-unmodified-since",
      "sec-fetch-mode",
      "sec-fetch-site",
      "sec-fetch-dest",
      "sec-fetch-user",
      "x-frame-options",
      "content-security-policy",
      "strict-transport-security",
      "upgrade-insecure-requests",
      "access-control-allow-origin",
      "access-control-allow-headers",
      "access-control-allow-methods",
  };
  std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}
constexpr auto kKnownNames = make_known_names();
static_assert(!kKnownNames.front().empty(), "the table above lists fewer names than its size");

// A hash of (length, first byte, last byte) into 256 buckets, each the head
// of a short chain through kNext: a lookup usually makes one comparison.
constexpr std::size_t kMaxKnownSize = 32;
constexpr std::uint8_t kNone = 0xFF;

constexpr std::size_t bucket_of(std::string_view s) {
  return (s.size() * 41 + static_cast<unsigned char>(s.front()) * 7 +
          static_cast<unsigned char>(s.back())) &
         255;
}

struct KnownIndex {
  std::array<std::uint8_t, 256> head;
  std::array<std::uint8_t, kKnownNames.size()> next;
};

consteval KnownIndex make_known_index() {
  KnownIndex idx{};
  idx.head.fill(kNone);
  idx.next.fill(kNone);
  // Walk backwards so that each chain keeps the table's order.
  for (std::size_t i = kKnownNames.size(); i-- > 0;) {
    const std::size_t b = bucket_of(kKnownNames[i]);
    idx.next[i] = idx.head[b];
    idx.head[b] = static_cast<std::uint8_t>(i);
  }
  return idx;
}
constexpr KnownIndex kKnownIndex = make_known_index();
static_assert(kKnownNames.back().size() <= kMaxKnownSize);
static_assert(kKnownNames.size() < kNone);

// Equality of two strings of the same length `n` (<= kMaxKnownSize) in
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

int well_known_header_index(std::string_view lower) noexcept {
  const std::size_t n = lower.size();
  if (n == 0 || n > kMaxKnownSize) return -1;
  for (std::uint8_t i = kKnownIndex.head[bucket_of(lower)]; i != kNone; i = kKnownIndex.next[i]) {
    const std::string_view known = kKnownNames[i];
    if (known.size() == n && same_bytes(known.data(), lower.data(), n)) return i;
  }
  return -1;
}

std::span<const std::string_view> well_known_header_names() noexcept {
  return kKnownNames;
}

bool fold_header_name(std::string_view raw, char* out) noexcept {
  if (raw.empty() || raw.size() > HeaderName::kMaxSize) return false;
  // Fold everything, then test once: a 0 in the output marks a non-token byte.
  char bad = 1;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = kNameFold[static_cast<unsigned char>(raw[i])];
    out[i] = c;
    bad &= static_cast<char>(c != 0);
  }
  return bad != 0;
}

HeaderName HeaderName::from_lower(std::string_view lower) {
  HeaderName name;
  if (const int i = well_known_header_index(lower); i >= 0) {
    name.known_ = kKnownNames[i].data();
    name.known_size_ = static_cast<std::uint16_t>(lower.size());
    name.known_index_ = static_cast<std::uint16_t>(i);
  } else {
    name.owned_.assign(lower);
  }
  return name;
}

namespace {

// ASCII upper-case letters to lower case, eight bytes at a time: a byte gets
// 0x20 added when its low seven bits lie in 'A'..'Z' and its high bit is clear.
inline std::uint64_t fold_word(std::uint64_t x) noexcept {
  constexpr std::uint64_t k7f = 0x7f7f7f7f7f7f7f7fULL;
  constexpr std::uint64_t k80 = 0x8080808080808080ULL;
  const std::uint64_t low = x & k7f;
  const std::uint64_t above_z = low + 0x0101010101010101ULL * (0x7f - 'Z');
  const std::uint64_t from_a = low + 0x0101010101010101ULL * (0x80 - 'A');
  const std::uint64_t upper = (from_a ^ above_z) & ~x & k80;
  return x | (upper >> 2);
}

void fold_ascii(const char* in, char* out, std::size_t n) noexcept {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = in[i];
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    return;
  }
  std::uint64_t x;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&x, in + i, 8);
    x = fold_word(x);
    std::memcpy(out + i, &x, 8);
  }
  // The tail as one word that overlaps bytes already done: folding is
  // idempotent, so they come out the same.
  if (n % 8 != 0) {
    std::memcpy(&x, in + n - 8, 8);
    x = fold_word(x);
    std::memcpy(out + n - 8, &x, 8);
  }
}

}  // namespace

HeaderName HeaderName::from_token(std::string_view token) {
  char stack[64];
  if (token.size() <= sizeof stack) {
    fold_ascii(token.data(), stack, token.size());
    return from_lower(std::string_view(stack, token.size()));
  }
  std::string heap(token.size(), '\0');
  fold_ascii(token.data(), heap.data(), token.size());
  return from_lower(heap);
}

std::optional<HeaderName> HeaderName::parse(std::string_view raw) {
  if (raw.empty() || raw.size() > kMaxSize) return std::nullopt;
  char stack[64];
  std::string heap;
  char* out = stack;
  if (raw.size() > sizeof stack) {
    heap.resize(raw.size());
    out = heap.data();
  }
  if (!fold_header_name(raw, out)) return std::nullopt;
  return from_lower(std::string_view(out, raw.size()));
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// True when some byte of `x` is below `n` (n <= 128): the classic SWAR test,
// exact as a yes/no answer.
constexpr bool has_byte_below(std::uint64_t x, std::uint8_t n) {
  return ((x - kOnes * n) & ~x & kHighs) != 0;
}

}  // namespace

bool is_valid_header_value(std::string_view raw) noexcept {
  // Eight bytes at a time: a word with no control byte and no DEL is valid
  // as a whole; only words that have one (TAB included) are looked at byte
  // by byte.
  const char* p = raw.data();
  std::size_t n = raw.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    if (!has_byte_below(x, 0x20) && !has_byte_below(x ^ (kOnes * 0x7f), 1)) continue;
    for (int i = 0; i < 8; ++i)
      if (!kValueChar[static_cast<unsigned char>(p[i])]) return false;
  }
  for (; n > 0; ++p, --n)
    if (!kValueChar[static_cast<unsigned char>(*p)]) return false;
  return true;
}

std::optional<HeaderValue> HeaderValue::parse(std::string_view raw) {
  if (!is_valid_header_value(raw)) return std::nullopt;
  return from_valid(Bytes(raw));
}

}  // namespace wendrel::core::http
