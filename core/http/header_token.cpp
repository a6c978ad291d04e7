// Lookup of a name in the header-token vocabulary (see header_token.hpp).
#include "core/http/header_token.hpp"

#include <bit>
#include <cstring>

#include "core/base/ascii.hpp"

namespace wendrel::core::http {
namespace {

// The words of the padded bytes at `p`.
inline HeaderTokenWords words_at(const char* p) noexcept {
  HeaderTokenWords w;
  std::memcpy(w.data(), p, sizeof w);
  if constexpr (std::endian::native == std::endian::big)
    for (std::uint64_t& x : w) x = __builtin_bswap64(x);
  return w;
}

// The token of a name of `size` bytes given as its words, or Other. The
// size is compared too: a name holding NUL bytes has the words of a shorter
// one.
inline HeaderToken token_of_words(const HeaderTokenWords& w, std::size_t size) noexcept {
  const HeaderToken t = header_token_candidate(w[0] ^ w[2], w[1] ^ w[3]);
  if (t == HeaderToken::Other) return t;
  const HeaderTokenWords& known = header_token_words(t);
  std::uint64_t diff = header_token_name(t).size() ^ size;
  for (std::size_t k = 0; k < w.size(); ++k) diff |= w[k] ^ known[k];
  return diff == 0 ? t : HeaderToken::Other;
}

}  // namespace

HeaderToken header_token_of(std::string_view lower) noexcept {
  const std::size_t n = lower.size();
  if (n == 0 || n > kHeaderTokenMaxSize) return HeaderToken::Other;
  char padded[kHeaderTokenMaxSize] = {};
  std::memcpy(padded, lower.data(), n);
  return token_of_words(words_at(padded), n);
}

HeaderToken header_token_of_any_case(std::string_view name) noexcept {
  const std::size_t n = name.size();
  if (n == 0 || n > kHeaderTokenMaxSize) return HeaderToken::Other;
  char padded[kHeaderTokenMaxSize] = {};
  ascii_lower_copy(name.data(), padded, n);
  return token_of_words(words_at(padded), n);
}

}  // namespace wendrel::core::http
