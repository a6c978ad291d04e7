// Request method parsing and names.
#include "core/http/method.hpp"

#include "core/http/token.hpp"

namespace wendrel::core::http {

// Turns request-method bytes into a Method and turns a Method back into text. Parsing checks the
// token alphabet first, then tries the standard names by length and exact bytes, and keeps any
// other token verbatim as an extension. For output, a standard kind maps to a string literal and
// an extension to its stored bytes.
std::string_view method_error_text(MethodError) noexcept {
  return "invalid HTTP method";
}

std::string_view standard_method_name(MethodKind kind) noexcept {
  switch (kind) {
    case MethodKind::Options:
      return "OPTIONS";
    case MethodKind::Get:
      return "GET";
    case MethodKind::Post:
      return "POST";
    case MethodKind::Put:
      return "PUT";
    case MethodKind::Delete:
      return "DELETE";
    case MethodKind::Head:
      return "HEAD";
    case MethodKind::Trace:
      return "TRACE";
    case MethodKind::Connect:
      return "CONNECT";
    case MethodKind::Patch:
      return "PATCH";
    case MethodKind::Extension:
      return {};
  }
  return {};
}

namespace {

// Exact, case-sensitive match on length then bytes.
std::optional<MethodKind> standard_kind(std::string_view s) noexcept {
  switch (s.size()) {
    case 3:
      if (s == "GET") return MethodKind::Get;
      if (s == "PUT") return MethodKind::Put;
      break;
    case 4:
      if (s == "POST") return MethodKind::Post;
      if (s == "HEAD") return MethodKind::Head;
      break;
    case 5:
      if (s == "TRACE") return MethodKind::Trace;
      if (s == "PATCH") return MethodKind::Patch;
      break;
    case 6:
      if (s == "DELETE") return MethodKind::Delete;
      break;
    case 7:
      if (s == "OPTIONS") return MethodKind::Options;
      if (s == "CONNECT") return MethodKind::Connect;
      break;
  }
  return std::nullopt;
}

}  // namespace

// The token check runs first, so an extension stored here is non-empty and holds only token bytes.
// "G T" fails on the space; "PURGE" matches neither five-letter name and is kept.
std::optional<Method> Method::parse(std::string_view bytes) {
  if (!is_token(bytes)) return std::nullopt;
  if (auto k = standard_kind(bytes)) return Method(*k);
  Method m;
  m.kind_ = MethodKind::Extension;
  m.ext_.assign(bytes);
  return m;
}

// An extension's name is a view into this object and ends with it; standard names are literals.
std::string_view Method::name() const noexcept {
  return kind_ == MethodKind::Extension ? std::string_view(ext_) : standard_method_name(kind_);
}

}  // namespace wendrel::core::http
