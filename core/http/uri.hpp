// `Uri`: the parsed request target or URL, and its printer.
//
// Four forms are accepted (RFC 9112, 3.2, with the URL forms of RFC 3986):
//
//   origin     "/path?query#fragment"           (begins with "/")
//   absolute   "scheme://authority/path?query"  (authority required, path may be empty)
//   authority  "user@host:port"                 (no scheme and no leading "/": the whole
//                                                string must be an authority)
//   asterisk   "*"
//
// A parsed `Uri` owns a copy of the bytes it was given and records where each
// component lies in them; the accessors return views into that copy.
//
// What each component may hold (every byte must first be in 0x21..0x7E or
// 0x80..0xFF, else `InvalidUriChar`):
//   - scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), at most kMaxSchemeSize
//     bytes. "http" and "https" are recognised in any case and reported in
//     lower case; any other scheme keeps its bytes and case.
//   - user information: everything before the last "@" of the authority, in
//     unreserved, sub-delims, ":", "%" and "@" (so an unencoded "@" in a
//     password stays in the user information). Percent signs are not checked:
//     decoding is the user's business and a lone "%" is kept.
//   - host: a non-empty reg-name or IPv4 address (unreserved, sub-delims, "%")
//     or an IP literal in brackets (an IPv6 address, optionally with a zone
//     "%25...", or an IPvFuture "v<hex>.<text>"). Case is kept; ASCII only.
//   - port: decimal digits after the host's ":", value 0..65535; "host:" (an
//     empty port) is accepted and means no port, as RFC 3986 allows.
//   - path and query: any URI byte except "#" (the query may hold "?"); bytes
//     0x80..0xFF are accepted unencoded, as servers commonly see them.
//   - fragment: any URI byte after the first "#". It is kept for the accessor
//     but never printed: a request target carries no fragment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/expected.hpp"
#include "core/base/fast_write.hpp"

namespace wendrel::core::http {

enum class UriError : std::uint8_t {
  InvalidUriChar,    // a byte outside 0x21..0x7E and 0x80..0xFF
  InvalidScheme,     // "xx://" where xx is not a scheme
  InvalidAuthority,  // bad host, user information, brackets, or an authority ending in "@"
  InvalidPort,       // a port that is not all digits or is above 65535
  InvalidFormat,     // an authority-form string followed by a path, query or fragment
  SchemeMissing,     // "://" with nothing before it
  AuthorityMissing,  // "scheme://" with an empty authority
  PathMissing,       // a query or fragment with no path before it ("?a", "#a")
  TooLong,           // more than Uri::kMaxSize bytes
  Empty,             // the empty string
  SchemeTooLong,     // a scheme of more than Uri::kMaxSchemeSize bytes
};

// The fixed text of each kind ("invalid uri character", ...).
std::string_view uri_error_text(UriError e) noexcept;
// What a serializer puts before that text: "invalid url: empty string".
inline constexpr std::string_view kInvalidUrlContext = "invalid url: ";

enum class SchemeKind : std::uint8_t { None, Http, Https, Other };

class Uri {
 public:
  static constexpr std::size_t kMaxSize = 65534;
  static constexpr std::size_t kMaxSchemeSize = 64;

  // Parses any of the four forms. Errors: every `UriError` kind.
  static Expected<Uri, UriError> parse(std::string_view text);

  // Builds "scheme://authority" + path_and_query and parses it; the result
  // must split into exactly these parts (an authority holding "/", "?" or "#"
  // is `InvalidAuthority`). `path_and_query` is empty or begins with "/".
  static Expected<Uri, UriError> from_parts(std::string_view scheme, std::string_view authority,
                                            std::string_view path_and_query);

  // --- scheme ---
  SchemeKind scheme_kind() const noexcept { return scheme_kind_; }
  bool has_scheme() const noexcept { return scheme_kind_ != SchemeKind::None; }
  // "http" or "https" for those two, the bytes as given for other schemes,
  // empty without a scheme.
  std::string_view scheme() const noexcept;

  // --- authority: [userinfo "@"] host [":" port] ---
  bool has_authority() const noexcept { return authority_.size != 0; }
  // The whole authority as given, user information included; empty when absent.
  std::string_view authority() const noexcept { return view(authority_); }
  // The authority without user information: host and ":port" as given.
  std::string_view host_port() const noexcept {
    return {text_.data() + host_.begin, authority_.begin + authority_.size - host_.begin};
  }
  bool has_userinfo() const noexcept { return has_userinfo_; }
  // The bytes before the last "@", still percent-encoded; empty when absent.
  std::string_view userinfo() const noexcept { return view(userinfo_); }
  // The host as written, brackets of an IP literal included ("[::1]"), so that
  // it can go into a Host field unchanged. Empty without an authority.
  std::string_view host() const noexcept { return view(host_); }
  // The host without the brackets of an IP literal ("::1"), for address parsing.
  std::string_view host_unbracketed() const noexcept;
  bool is_ip_literal() const noexcept { return host_.size != 0 && text_[host_.begin] == '['; }
  // The port number; absent without a port or with an empty one ("host:").
  std::optional<std::uint16_t> port() const noexcept {
    if (port_.size == 0) return std::nullopt;
    return port_value_;
  }
  // The port digits as written; empty when absent.
  std::string_view port_text() const noexcept { return view(port_); }

  // --- path and query ---
  // False only for the authority form, which has no path at all; an
  // absolute-form URL without a path has one, empty.
  bool has_path_and_query() const noexcept { return has_path_and_query_; }
  // The path as given ("*" for the asterisk form); may be empty in absolute form.
  std::string_view path() const noexcept { return view(path_); }
  bool has_query() const noexcept { return has_query_; }
  // The bytes after "?" up to any "#"; empty when absent (or when given empty).
  std::string_view query() const noexcept { return view(query_); }
  // Path, then "?" and the query when there is one, exactly as given; empty
  // for the authority form and for an absolute-form URL without either.
  std::string_view path_and_query() const noexcept {
    return {text_.data() + path_.begin,
            (has_query_ ? query_.begin + query_.size : path_.begin + path_.size) - path_.begin};
  }
  bool has_fragment() const noexcept { return has_fragment_; }
  std::string_view fragment() const noexcept { return view(fragment_); }

  bool is_asterisk() const noexcept { return text_.size() == 1 && text_[0] == '*'; }

  // --- printing ---
  // Writes the request-target form: the scheme and "://" when there is a
  // scheme, the authority when there is one, the path ("/" in place of an
  // empty path after a scheme), then "?" and the query when there is one.
  // The fragment is never written. An authority-form URI prints its
  // authority alone and "*" prints "*".
  void print(FastWrite& out) const;
  std::string to_string() const;
  // The number of bytes `print` writes.
  std::size_t printed_size() const noexcept;

 private:
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
  };
  Uri() = default;
  std::string_view view(Span s) const noexcept { return {text_.data() + s.begin, s.size}; }
  friend class UriParser;

  std::string text_;
  Span scheme_, authority_, userinfo_, host_, port_, path_, query_, fragment_;
  std::uint16_t port_value_ = 0;
  SchemeKind scheme_kind_ = SchemeKind::None;
  bool has_userinfo_ = false;
  bool has_path_and_query_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

}  // namespace wendrel::core::http
