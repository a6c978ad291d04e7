// The URI parser and printer: see uri.hpp for the accepted grammar.
#include "core/http/uri.hpp"

#include <array>

#include "core/base/ascii.hpp"
#include "core/base/ip_literal.hpp"

namespace wendrel::core::http {

// Splits a URI string into component ranges and prints it back as a request target. The parser
// copies the text into the Uri, picks one of the four forms, and records each component as an
// offset and size into that copy. The absolute form runs the authority step and then the path step
// on the same Uri, while the other forms need at most one of them. A compile-time table of byte
// classes decides which bytes each component may hold, and printing works from the recorded
// ranges.
std::string_view uri_error_text(UriError e) noexcept {
  switch (e) {
    case UriError::InvalidUriChar:
      return "invalid uri character";
    case UriError::InvalidScheme:
      return "invalid scheme";
    case UriError::InvalidAuthority:
      return "invalid authority";
    case UriError::InvalidPort:
      return "invalid port";
    case UriError::InvalidFormat:
      return "invalid format";
    case UriError::SchemeMissing:
      return "scheme missing";
    case UriError::AuthorityMissing:
      return "authority missing";
    case UriError::PathMissing:
      return "path missing";
    case UriError::TooLong:
      return "uri too long";
    case UriError::Empty:
      return "empty string";
    case UriError::SchemeTooLong:
      return "scheme too long";
  }
  return "invalid uri";
}

namespace {

// Each class is one bit, so a single table byte can hold several: '7' is in all five.
enum : std::uint8_t {
  kUri = 1 << 0,       // any byte a URI may hold at all
  kScheme = 1 << 1,    // ALPHA / DIGIT / "+" / "-" / "."
  kRegName = 1 << 2,   // unreserved / sub-delims / "%"
  kUserinfo = 1 << 3,  // reg-name bytes, ":" and "@"
  kHex = 1 << 4,
};

// Bytes up to 0x20 and DEL get no class. Bytes from 0x80 up get only kUri, so they pass in a path,
// query or fragment but not in a scheme, user information or host.
consteval std::array<std::uint8_t, 256> make_uri_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) t[c] |= kUri;
  for (int c = 0x80; c < 0x100; ++c) t[c] |= kUri;
  auto add = [&t](std::string_view chars, std::uint8_t cls) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= cls;
  };
  constexpr std::string_view alpha = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view digit = "0123456789";
  add(alpha, kScheme | kRegName | kUserinfo);
  add(digit, kScheme | kRegName | kUserinfo | kHex);
  add("abcdefABCDEF", kHex);
  add("+-.", kScheme);
  add("-._~", kRegName | kUserinfo);         // unreserved
  add("!$&'()*+,;=", kRegName | kUserinfo);  // sub-delims
  add("%", kRegName | kUserinfo);
  add(":@", kUserinfo);
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = make_uri_classes();

// The unsigned parameter keeps the index in 0..255; a signed char from 0x80 up would index below
// the table.
bool has(unsigned char c, std::uint8_t cls) noexcept {
  return (kClass[c] & cls) != 0;
}

// True for the empty string, so callers that need at least one byte check that themselves.
bool all_of(std::string_view s, std::uint8_t cls) noexcept {
  for (unsigned char c : s)
    if (!has(c, cls)) return false;
  return true;
}

// The text between the brackets of an IP literal: IPv6address with an
// optional zone ("%25" and unreserved or percent-encoded bytes, RFC 6874),
// or IPvFuture = "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ).
bool is_ip_literal_body(std::string_view s) noexcept {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) {
    std::size_t dot = s.find('.');
    // The dot needs a hex digit between it and the "v", and text after it: "v1.a" has its dot at 2
    // and passes, "v.a" and "v1." fail.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == s.size()) return false;
    if (!all_of(s.substr(1, dot - 1), kHex)) return false;
    // kRegName includes "%", which IPvFuture does not allow, so it is refused by name.
    for (unsigned char c : s.substr(dot + 1))
      if (c == '%' || (!has(c, kRegName) && c != ':')) return false;
    return true;
  }
  std::size_t zone = s.find('%');
  if (zone == std::string_view::npos) return parse_ipv6_literal(s).has_value();
  std::string_view id = s.substr(zone);
  // For "fe80::1%25eth0" the id is "%25eth0" and the address parser gets "fe80::1". A bare "%25"
  // is refused because the zone would be empty.
  if (id.size() <= 3 || id.substr(0, 3) != "%25" || !all_of(id.substr(3), kRegName)) return false;
  return parse_ipv6_literal(s.substr(0, zone)).has_value();
}

}  // namespace

// Fills a Uri's spans; a friend of Uri so that the fields stay private.
class UriParser {
 public:
  static Expected<Uri, UriError> parse(std::string_view text);

 private:
  using Span = Uri::Span;
  // The narrowing loses nothing, because parse caps the text at kMaxSize before a span is made;
  // end must not be below begin.
  static Span span(std::size_t begin, std::size_t end) {
    return {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end - begin)};
  }
  static std::optional<UriError> parse_authority(Uri& u, std::size_t begin, std::size_t end);
  static std::optional<UriError> parse_path_query(Uri& u, std::size_t begin);
};

Expected<Uri, UriError> UriParser::parse(std::string_view text) {
  if (text.empty()) return unexpected(UriError::Empty);
  if (text.size() > Uri::kMaxSize) return unexpected(UriError::TooLong);
  if (!all_of(text, kUri)) return unexpected(UriError::InvalidUriChar);

  Uri u;
  u.text_.assign(text);
  // Scans the Uri's own copy, not the argument. Components are kept as offsets, so they stay right
  // when the Uri is moved, even if a short string's bytes move with it.
  std::string_view s = u.text_;

  if (s == "*") {
    u.path_ = span(0, 1);
    u.has_path_and_query_ = true;
    return u;
  }
  if (s[0] == '/') {
    if (auto e = parse_path_query(u, 0)) return unexpected(*e);
    return u;
  }
  if (s[0] == '?' || s[0] == '#') return unexpected(UriError::PathMissing);

  // The first "/", "?" or "#" ends a scheme or an authority-form string. A
  // scheme is present exactly when that byte starts "//" right after a ":".
  std::size_t stop = s.find_first_of("/?#");
  bool absolute = stop != std::string_view::npos && stop >= 1 && s[stop - 1] == ':' &&
                  s.substr(stop, 2) == "//";
  if (!absolute) {
    if (stop != std::string_view::npos) {
      // A path, query or fragment after an authority: "host:80/x". The
      // authority itself is checked first so that its own fault is named.
      if (auto e = parse_authority(u, 0, stop)) return unexpected(*e);
      return unexpected(UriError::InvalidFormat);
    }
    if (auto e = parse_authority(u, 0, s.size())) return unexpected(*e);
    return u;
  }

  std::size_t colon = stop - 1;
  std::string_view scheme = s.substr(0, colon);
  if (scheme.empty()) return unexpected(UriError::SchemeMissing);
  // Setting bit 0x20 folds an upper-case letter to lower case, so one range test covers both
  // cases; digits, "+", "-" and "." stay outside it.
  if (!all_of(scheme, kScheme) || !((scheme[0] | 0x20) >= 'a' && (scheme[0] | 0x20) <= 'z'))
    return unexpected(UriError::InvalidScheme);
  if (scheme.size() > Uri::kMaxSchemeSize) return unexpected(UriError::SchemeTooLong);
  u.scheme_ = span(0, colon);
  u.scheme_kind_ = ascii_iequals(scheme, "http")    ? SchemeKind::Http
                   : ascii_iequals(scheme, "https") ? SchemeKind::Https
                                                    : SchemeKind::Other;

  std::size_t auth_begin = colon + 3;
  std::size_t auth_end = s.find_first_of("/?#", auth_begin);
  if (auth_end == std::string_view::npos) auth_end = s.size();
  if (auth_end == auth_begin) return unexpected(UriError::AuthorityMissing);
  if (auto e = parse_authority(u, auth_begin, auth_end)) return unexpected(*e);
  if (auto e = parse_path_query(u, auth_end)) return unexpected(*e);
  return u;
}

std::optional<UriError> UriParser::parse_authority(Uri& u, std::size_t begin, std::size_t end) {
  std::string_view s = u.text_;
  std::string_view auth = s.substr(begin, end - begin);
  if (auth.empty()) return UriError::InvalidAuthority;
  u.authority_ = span(begin, end);

  std::size_t host_begin = begin;
  std::size_t at = auth.rfind('@');
  if (at != std::string_view::npos) {
    if (!all_of(auth.substr(0, at), kUserinfo)) return UriError::InvalidAuthority;
    u.has_userinfo_ = true;
    u.userinfo_ = span(begin, begin + at);
    host_begin = begin + at + 1;
  }
  std::string_view rest = s.substr(host_begin, end - host_begin);
  if (rest.empty()) return UriError::InvalidAuthority;  // "user@": nothing after the "@"

  std::size_t host_size;
  // A bracketed host holds colons of its own, so the port separator is looked for only after the
  // "]": "[::1]:80" gives a host size of 5.
  if (rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos || !is_ip_literal_body(rest.substr(1, close - 1)))
      return UriError::InvalidAuthority;
    host_size = close + 1;
    if (host_size < rest.size() && rest[host_size] != ':') return UriError::InvalidAuthority;
  } else {
    // The first colon ends the host, so an unbracketed "::1" has an empty host and is refused.
    host_size = rest.find(':');
    if (host_size == std::string_view::npos) host_size = rest.size();
    if (host_size == 0 || !all_of(rest.substr(0, host_size), kRegName))
      return UriError::InvalidAuthority;
  }
  u.host_ = span(host_begin, host_begin + host_size);

  if (host_size == rest.size()) return std::nullopt;
  std::string_view port = rest.substr(host_size + 1);
  std::uint32_t value = 0;
  for (char c : port) {
    if (!is_ascii_digit(c)) return UriError::InvalidPort;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps value small enough never to overflow, however many digits
    // follow. Leading zeros are accepted: "00080" is 80.
    if (value > 65535) return UriError::InvalidPort;
  }
  std::size_t port_begin = host_begin + host_size + 1;
  u.port_ = span(port_begin, end);
  u.port_value_ = static_cast<std::uint16_t>(value);
  return std::nullopt;
}

// Every byte left is a URI byte already; only the delimiters matter here.
std::optional<UriError> UriParser::parse_path_query(Uri& u, std::size_t begin) {
  std::string_view s = u.text_;
  u.has_path_and_query_ = true;
  std::size_t hash = s.find('#', begin);
  std::size_t end = hash == std::string_view::npos ? s.size() : hash;
  // A "?" after the "#" belongs to the fragment: in "/a#b?c" end is 2 and q is 4, so there is no
  // query.
  std::size_t q = s.find('?', begin);
  if (q != std::string_view::npos && q < end) {
    u.path_ = span(begin, q);
    // Set even when nothing follows the "?", so that "/a?" prints with its question mark.
    u.has_query_ = true;
    u.query_ = span(q + 1, end);
  } else {
    u.path_ = span(begin, end);
    u.query_ = span(end, end);
  }
  if (hash != std::string_view::npos) {
    u.has_fragment_ = true;
    u.fragment_ = span(hash + 1, s.size());
  }
  return std::nullopt;
}

Expected<Uri, UriError> Uri::parse(std::string_view text) {
  return UriParser::parse(text);
}

Expected<Uri, UriError> Uri::from_parts(std::string_view scheme, std::string_view authority,
                                        std::string_view path_and_query) {
  if (!path_and_query.empty() && path_and_query[0] != '/') return unexpected(UriError::PathMissing);
  std::string text;
  text.reserve(scheme.size() + 3 + authority.size() + path_and_query.size());
  text.append(scheme).append("://").append(authority).append(path_and_query);
  auto u = UriParser::parse(text);
  if (!u) return u;
  // Joining can move the boundaries: authority "a/b" parses as "a" with path "/b", so the parsed
  // parts are compared with the given ones.
  if (u->authority() != authority) return unexpected(UriError::InvalidAuthority);
  if (u->scheme_.size != scheme.size()) return unexpected(UriError::InvalidScheme);
  return u;
}

std::string_view Uri::scheme() const noexcept {
  switch (scheme_kind_) {
    case SchemeKind::None:
      return {};
    case SchemeKind::Http:
      return "http";
    case SchemeKind::Https:
      return "https";
    case SchemeKind::Other:
      return view(scheme_);
  }
  return {};
}

std::string_view Uri::host_unbracketed() const noexcept {
  std::string_view h = host();
  // The parser accepts a host starting with "[" only if it ends at the matching "]", so dropping
  // one byte at each end is enough.
  if (is_ip_literal()) return h.substr(1, h.size() - 2);
  return h;
}

std::size_t Uri::printed_size() const noexcept {
  std::size_t n = 0;
  if (has_scheme()) n += scheme().size() + 3;
  n += authority_.size;
  if (!has_path_and_query_) return n;
  n += path_.size == 0 && has_scheme() ? 1 : path_.size;
  if (has_query_) n += 1 + query_.size;
  return n;
}

void Uri::print(FastWrite& out) const {
  if (has_scheme()) {
    out.write_str(scheme());
    out.write_str("://");
  }
  out.write_str(authority());
  if (!has_path_and_query_) return;
  if (path_.size == 0 && has_scheme())
    out.write_char('/');
  else
    out.write_str(path());
  if (has_query_) {
    out.write_char('?');
    out.write_str(query());
  }
}

std::string Uri::to_string() const {
  std::string s;
  s.reserve(printed_size());
  FastWrite out(s);
  print(out);
  return s;
}

}  // namespace wendrel::core::http
