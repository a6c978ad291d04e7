// Validation and folding of header names, validation of header values.
#include "core/http/header.hpp"

#include <array>
#include <cstring>

#include "core/base/ascii.hpp"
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
  const HeaderToken token = header_token_of(lower);
  if (token != HeaderToken::Other) return HeaderName(token);
  return HeaderName(Bytes(lower));
}

HeaderName HeaderName::from_lower_in(const Bytes& owner, std::string_view lower) {
  const HeaderToken token = header_token_of(lower);
  if (token != HeaderToken::Other) return HeaderName(token);
  return HeaderName(owner.share(lower));
}

HeaderName HeaderName::from_token(std::string_view token) {
  char stack[64];
  if (token.size() <= sizeof stack) {
    ascii_lower_copy(token.data(), stack, token.size());
    return from_lower(std::string_view(stack, token.size()));
  }
  std::string heap(token.size(), '\0');
  ascii_lower_copy(token.data(), heap.data(), token.size());
  return from_lower(heap);
}

HeaderName HeaderName::from_other(std::string_view raw) {
  return HeaderName(
      Bytes::filled(raw.size(), [&](char* out) { ascii_lower_copy(raw.data(), out, raw.size()); }));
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
