// The header-token vocabulary: every well-known header name as a small
// token with the flags the protocol rules ask of it.
//
// The list lives in header_tokens.tsv; scripts/gen_header_tokens.py turns it
// into header_tokens.inc. A `HeaderName` that is well known carries its
// token, so a rule asks "which name is this" or "is it connection-specific"
// with one load instead of comparing text.
//
// Lookup: a name is hashed as its "words", its lower-case bytes zero-padded
// to kHeaderTokenMaxSize and read as four little-endian 64-bit words. The
// script picks keys under which every name of the list lands in a slot of
// its own, so a lookup hashes, loads the one candidate of its slot and
// compares: no chain, no library call. A tokenizer that has the folded name
// in registers already hashes and compares it there
// (`header_token_candidate`, `header_token_words`).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace wendrel::core::http {

// Flags of a token; a name has any combination of them.
enum HeaderTokenFlag : std::uint8_t {
  // Decides the body framing of an HTTP/1 message (content-length,
  // transfer-encoding).
  kFramingField = 1 << 0,
  // Describes one connection only; an HTTP/2 header list carrying it is
  // malformed (RFC 9113, 8.2.2). `te` is not flagged: there the rule
  // depends on the value.
  kConnectionSpecific = 1 << 1,
  // Never sent in trailers, even when declared.
  kForbiddenTrailer = 1 << 2,
  // The HPACK encoder never indexes its values.
  kNeverIndexed = 1 << 3,
  // An HTTP/2 pseudo-header field (":path" and so on): a token, but never
  // the token of a `HeaderName`, whose bytes cannot hold a colon.
  kPseudoHeader = 1 << 4,
};

struct HeaderTokenRow {
  std::string_view name;
  std::uint8_t flags;
  std::uint8_t hpack_static_index;
};

#include "core/http/header_tokens.inc"

// Names longer than this are never tokens.
inline constexpr std::size_t kHeaderTokenMaxSize = 32;
using HeaderTokenWords = std::array<std::uint64_t, kHeaderTokenMaxSize / 8>;

namespace detail {

constexpr std::uint64_t little_endian_word(const char* p) noexcept {
  std::uint64_t w = 0;
  for (int i = 7; i >= 0; --i) w = w << 8 | static_cast<unsigned char>(p[i]);
  return w;
}

constexpr HeaderTokenWords words_of(std::string_view name) noexcept {
  char padded[kHeaderTokenMaxSize] = {};
  for (std::size_t i = 0; i < name.size(); ++i) padded[i] = name[i];
  HeaderTokenWords w{};
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = little_endian_word(padded + 8 * i);
  return w;
}

// The hash of the words given as the two halves folded together: x0 = w0 ^
// w2 and x1 = w1 ^ w3 (one vector xor of the name's two 16-byte halves).
constexpr std::size_t hash_slot(std::uint64_t x0, std::uint64_t x1) noexcept {
  const std::uint64_t h = x0 * kHeaderTokenHashKeys[0] + x1 * kHeaderTokenHashKeys[1];
  return static_cast<std::size_t>(h >> (64 - kHeaderTokenHashBits));
}
constexpr std::size_t hash_slot(const HeaderTokenWords& w) noexcept {
  return hash_slot(w[0] ^ w[2], w[1] ^ w[3]);
}

struct TokenTable {
  // The token whose name hashes to each slot, or Other.
  std::array<HeaderToken, std::size_t{1} << kHeaderTokenHashBits> slot;
  // Aligned for vector loads.
  alignas(32) std::array<HeaderTokenWords, kHeaderTokenCount> words;
};

consteval TokenTable make_token_table() {
  TokenTable t{};
  t.slot.fill(HeaderToken::Other);
  for (std::size_t i = 0; i < kHeaderTokenCount; ++i) {
    const std::string_view name = kHeaderTokenRows[i].name;
    if (name.size() > kHeaderTokenMaxSize) throw "a header token is longer than the lookup reads";
    t.words[i] = words_of(name);
    const std::size_t s = hash_slot(t.words[i]);
    if (t.slot[s] != HeaderToken::Other) throw "two header tokens share a slot: rerun the script";
    t.slot[s] = static_cast<HeaderToken>(i);
  }
  return t;
}
inline constexpr TokenTable kTokenTable = make_token_table();

}  // namespace detail

// The only token a name with these folded halves (see `hash_slot`) can
// have, or Other; it is the name's token only if the words are equal too.
inline HeaderToken header_token_candidate(std::uint64_t x0, std::uint64_t x1) noexcept {
  return detail::kTokenTable.slot[detail::hash_slot(x0, x1)];
}
// The words of a token's name (not of Other), 32-byte aligned.
inline const HeaderTokenWords& header_token_words(HeaderToken t) noexcept {
  return detail::kTokenTable.words[static_cast<std::size_t>(t)];
}

// The token of a lower-case name, or HeaderToken::Other. Pseudo-header
// names are found too.
HeaderToken header_token_of(std::string_view lower) noexcept;
// The token of a name of token bytes in any case (as a tokenizer delivers
// it), or HeaderToken::Other: folded and looked up in one step.
HeaderToken header_token_of_any_case(std::string_view name) noexcept;

constexpr const HeaderTokenRow& header_token_row(HeaderToken t) noexcept {
  return kHeaderTokenRows[static_cast<std::size_t>(t)];
}
// The lower-case text of a token (not of Other).
constexpr std::string_view header_token_name(HeaderToken t) noexcept {
  return header_token_row(t).name;
}
// True when `t` has `flag`; Other has none.
constexpr bool header_token_has(HeaderToken t, HeaderTokenFlag flag) noexcept {
  return t != HeaderToken::Other && (header_token_row(t).flags & flag) != 0;
}
// The lowest HPACK static table index with this name, or 0 (also for Other).
constexpr std::uint8_t hpack_static_name_index(HeaderToken t) noexcept {
  return t == HeaderToken::Other ? 0 : header_token_row(t).hpack_static_index;
}

}  // namespace wendrel::core::http
