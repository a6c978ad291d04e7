// Error kinds of the HTTP/1 head parsers and the response encoder, with
// their debug names and display texts.
//
// A head-parse failure reaches the caller by its debug name
// ("Header(ContentLengthInvalid)"), a caller's own mistake by its display
// text. The body decoder has texts of its own (body_decoder.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace wendrel::core::http1 {

enum class HeaderParseKind : std::uint8_t {
  Token,
  ContentLengthInvalid,
  TransferEncodingInvalid,
  TransferEncodingUnexpected,
};

// A head-parse failure: a kind, for `Header` the header-level kind, and for
// a failure the tokenizer found, the offset of the byte where it stopped
// (from the head's first byte). The offset locates the fault for debugging;
// it is no part of the failure's identity, and no message shows it.
class Parse {
 public:
  enum class Kind : std::uint8_t {
    Method,
    Version,
    Uri,
    UriTooLong,
    Header,
    TooLarge,
    Status,
    Internal
  };

  constexpr Parse(Kind kind) noexcept : kind_(kind) {}  // NOLINT: a kind is a Parse
  static constexpr Parse header(HeaderParseKind h) noexcept { return Parse(Kind::Header, h); }

  constexpr Kind kind() const noexcept { return kind_; }
  constexpr HeaderParseKind header_kind() const noexcept { return header_; }
  constexpr std::size_t offset() const noexcept { return offset_; }
  constexpr Parse at(std::size_t offset) const noexcept {
    Parse p = *this;
    p.offset_ = offset;
    return p;
  }

  friend constexpr bool operator==(Parse a, Parse b) noexcept {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::Header || a.header_ == b.header_);
  }

 private:
  constexpr Parse(Kind kind, HeaderParseKind h) noexcept : kind_(kind), header_(h) {}
  Kind kind_;
  HeaderParseKind header_ = HeaderParseKind::Token;
  std::size_t offset_ = 0;
};

enum class H1UserErrorKind : std::uint8_t { UnexpectedHeader, UnsupportedStatusCode };

// `Parse` or `User`.
class H1ErrorKind {
 public:
  H1ErrorKind(Parse p) noexcept : is_user_(false), parse_(p) {}          // NOLINT
  H1ErrorKind(H1UserErrorKind u) noexcept : is_user_(true), user_(u) {}  // NOLINT

  bool is_user() const noexcept { return is_user_; }
  Parse parse() const noexcept { return parse_; }
  H1UserErrorKind user() const noexcept { return user_; }

 private:
  bool is_user_;
  Parse parse_ = Parse::Kind::Internal;
  H1UserErrorKind user_ = H1UserErrorKind::UnexpectedHeader;
};

// An HTTP/1 error as a value: made where the failure is found and turned
// into its message by the binding.
struct H1Error {
  H1ErrorKind kind;
};

// "Method", "Header(Token)", ...
std::string parse_debug(Parse parse);
std::string_view header_parse_kind_debug(HeaderParseKind kind) noexcept;
// The display text of a `User` error ("user sent unexpected header").
std::string_view h1_error_display(const H1Error& error) noexcept;
std::string_view h1_user_error_display(H1UserErrorKind kind) noexcept;

enum class TokenizeError : std::uint8_t;

// The head-parse failure of a tokenizer failure at `offset` in a response
// head, and in a request head (where a bad token is the method's or the
// target's).
Parse response_parse_error(TokenizeError e, std::size_t offset) noexcept;
Parse request_parse_error(TokenizeError e, bool failed_in_method, std::size_t offset) noexcept;

// The fixed prefixes of the messages that reach Python.
inline constexpr std::string_view kMalformedResponse = "malformed HTTP/1 response: ";
inline constexpr std::string_view kMalformedRequest = "malformed HTTP/1 request: ";
inline constexpr std::string_view kMalformedBody = "malformed HTTP/1 body: ";
inline constexpr std::string_view kEncodeResponseFailed = "failed to encode response: ";

}  // namespace wendrel::core::http1
