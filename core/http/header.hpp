// `HeaderName` and `HeaderValue`: the two halves of every stored header field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/http/header_token.hpp"

namespace wendrel::core::http {

// A valid header name in lower case. Well-known names are their token and
// hold no text; others hold their text as `Bytes` (inline when short), so
// making, moving and dropping a name never allocates for usual names. The
// token lives in the spare byte of the `Bytes`: a name is 32 bytes.
class HeaderName : private Bytes {
 public:
  static constexpr std::size_t kMaxSize = 65535;

  // Validates `raw` (1..65535 token bytes) and folds it to lower case.
  static std::optional<HeaderName> parse(std::string_view raw);
  // `lower` must already be a valid lower-case name.
  static HeaderName from_lower(std::string_view lower);
  // The same for a name that lies inside `owner`: a name outside the
  // vocabulary shares owner's block instead of copying its text.
  static HeaderName from_lower_in(const Bytes& owner, std::string_view lower);
  // `token` must already be a valid name in any case (as a tokenizer
  // delivers it): only folded, eight bytes at a time.
  static HeaderName from_token(std::string_view token);
  // A name a tokenizer has already classified: `token` is its token, or
  // Other, in which case `raw` (valid token bytes in any case) is folded
  // without being looked up again.
  static HeaderName from_classified(HeaderToken token, std::string_view raw) {
    if (token != HeaderToken::Other) return HeaderName(token);
    return from_other(raw);
  }
  // A name outside the vocabulary whose folded text `lower` already holds
  // (as a head parser may fold it in its own copy of the head).
  static HeaderName from_other_lower(Bytes lower) noexcept {
    return HeaderName(static_cast<Bytes&&>(lower));
  }

  std::string_view view() const noexcept {
    return is_well_known() ? header_token_name(token()) : Bytes::view();
  }
  std::size_t size() const noexcept { return view().size(); }
  // The name's token; HeaderToken::Other exactly for a name outside the
  // vocabulary (maps rely on it: a well-known name is found by its token).
  HeaderToken token() const noexcept { return static_cast<HeaderToken>(spare()); }
  bool is_well_known() const noexcept { return token() != HeaderToken::Other; }
  // True when the name is well known and has `flag`.
  bool has(HeaderTokenFlag flag) const noexcept { return header_token_has(token(), flag); }

  friend bool operator==(const HeaderName& a, const HeaderName& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const HeaderName& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  explicit HeaderName(HeaderToken token) noexcept { set_spare(static_cast<std::uint8_t>(token)); }
  // A name outside the vocabulary with the text `lower`.
  explicit HeaderName(Bytes&& lower) noexcept : Bytes(static_cast<Bytes&&>(lower)) {
    set_spare(static_cast<std::uint8_t>(HeaderToken::Other));
  }
  // Folds `raw` (valid token bytes in any case) into a name outside the
  // vocabulary.
  static HeaderName from_other(std::string_view raw);
};

// Validates and folds `raw` into `out` (which must hold raw.size() bytes).
// Returns false for an empty, over-long or non-token name.
bool fold_header_name(std::string_view raw, char* out) noexcept;

// A header value: bytes that are TAB or 0x20..0xFF except DEL. The
// sensitivity flag asks the HPACK encoder never to index the value; it
// lives in the spare byte of the `Bytes`, so a value is 32 bytes.
class HeaderValue : private Bytes {
 public:
  HeaderValue() = default;
  // Validates and copies `raw`.
  static std::optional<HeaderValue> parse(std::string_view raw);
  // Wraps already valid bytes.
  static HeaderValue from_valid(Bytes bytes, bool is_sensitive = false) noexcept {
    return HeaderValue(static_cast<Bytes&&>(bytes), is_sensitive);
  }

  std::string_view view() const noexcept { return Bytes::view(); }
  const Bytes& bytes() const noexcept { return *this; }
  bool is_sensitive() const noexcept { return spare() != 0; }
  void set_sensitive(bool on) noexcept { set_spare(on ? 1 : 0); }

  // Equality of bytes; the sensitivity flag is not part of a value's identity.
  friend bool operator==(const HeaderValue& a, const HeaderValue& b) noexcept {
    return a.view() == b.view();
  }

 private:
  HeaderValue(Bytes&& bytes, bool is_sensitive) noexcept : Bytes(static_cast<Bytes&&>(bytes)) {
    set_sensitive(is_sensitive);
  }
};

bool is_valid_header_value(std::string_view raw) noexcept;

}  // namespace wendrel::core::http
