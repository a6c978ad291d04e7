// The header-token vocabulary: every well-known header name as a small
// token with the flags the protocol rules ask of it.
//
// The list lives in header_tokens.tsv; scripts/gen_header_tokens.py turns it
// into header_tokens.inc. A `HeaderName` that is well known carries its
// token, so a rule asks "which name is this" or "is it connection-specific"
// with one load instead of comparing text.
#pragma once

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
