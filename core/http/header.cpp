// Validation and folding of header names, validation of header values.
#include "core/http/header.hpp"

#include <array>
#include <cstring>

#include "core/http/token.hpp"

namespace wendrel::core::http {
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
  name.token_ = header_token_of(lower);
  if (name.token_ == HeaderToken::Other) name.owned_.assign(lower);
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
