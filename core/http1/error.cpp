// The text tables of the HTTP/1 error kinds; see error.hpp.
#include "core/http1/error.hpp"

#include <array>

#include "core/http1/tokenizer.hpp"

namespace wendrel::core::http1 {
namespace {

// Turns HTTP/1 error values into text and tokenizer failures into `Parse` values. The text lookups
// index these tables by enumerator value, so each table must keep the order of its enum in
// error.hpp. Requests and responses share one tokenizer mapping, and the offset is attached last.
constexpr std::array<std::string_view, 8> kParseDebug = {
    "Method", "Version", "Uri", "UriTooLong", "Header", "TooLarge", "Status", "Internal",
};

constexpr std::array<std::string_view, 4> kHeaderDebug = {
    "Token",
    "ContentLengthInvalid",
    "TransferEncodingInvalid",
    "TransferEncodingUnexpected",
};

constexpr std::array<std::string_view, 2> kUserDisplay = {
    "user sent unexpected header",
    "response has 1xx status code, not supported by server",
};

}  // namespace

std::string_view header_parse_kind_debug(HeaderParseKind kind) noexcept {
  return kHeaderDebug[static_cast<std::size_t>(kind)];
}

std::string parse_debug(Parse parse) {
  std::string out(kParseDebug[static_cast<std::size_t>(parse.kind())]);
  // Other kinds hold the default header kind, so without this test `Method` would print as
  // "Method(Token)".
  if (parse.kind() == Parse::Kind::Header) {
    out += '(';
    out += header_parse_kind_debug(parse.header_kind());
    out += ')';
  }
  return out;
}

std::string_view h1_user_error_display(H1UserErrorKind kind) noexcept {
  return kUserDisplay[static_cast<std::size_t>(kind)];
}

// A header failure gives the bare "Header" here, without the detail `parse_debug` adds: the
// returned view must point at static text, not at a string built here.
std::string_view h1_error_display(const H1Error& error) noexcept {
  // Only user errors have a display text; a parse error shows its debug name.
  if (!error.kind.is_user())
    return kParseDebug[static_cast<std::size_t>(error.kind.parse().kind())];
  return h1_user_error_display(error.kind.user());
}

namespace {

Parse response_parse_kind(TokenizeError e) noexcept {
  switch (e) {
    case TokenizeError::Status:
      return Parse::Kind::Status;
    case TokenizeError::TooManyHeaders:
      return Parse::Kind::TooLarge;
    case TokenizeError::Version:
      return Parse::Kind::Version;
    // These four leave the switch for the shared `Header(Token)` result; with no default case,
    // compilers can warn about an unhandled enumerator.
    case TokenizeError::HeaderName:
    case TokenizeError::HeaderValue:
    case TokenizeError::NewLine:
    case TokenizeError::Token:
      break;
  }
  return Parse::header(HeaderParseKind::Token);
}

}  // namespace

Parse response_parse_error(TokenizeError e, std::size_t offset) noexcept {
  return response_parse_kind(e).at(offset);
}

Parse request_parse_error(TokenizeError e, bool failed_in_method, std::size_t offset) noexcept {
  // Must be tested before delegating, since the response mapping would turn `Token` into
  // `Header(Token)`.
  if (e == TokenizeError::Token)
    return Parse(failed_in_method ? Parse::Kind::Method : Parse::Kind::Uri).at(offset);
  return response_parse_error(e, offset);
}

}  // namespace wendrel::core::http1
