// Proxy URL parsing; see intercept.hpp.
#include "core/proxy/intercept.hpp"

#include "core/base/base64.hpp"
#include "core/base/percent.hpp"
#include "core/base/utf8.hpp"

namespace wendrel::core::proxy {

namespace {

enum class CredentialKind { kBasic, kRaw };

struct SchemeChoice {
  std::string_view scheme;
  CredentialKind kind;
};

// SOCKS schemes are matched exactly as written: only the lower-case names
// are SOCKS, so 'SOCKS5://' is an unknown scheme, not a SOCKS proxy.
std::optional<SchemeChoice> choose_scheme(const http::Uri& uri) {
  switch (uri.scheme_kind()) {
    case http::SchemeKind::None:
      return SchemeChoice{"http", CredentialKind::kBasic};
    case http::SchemeKind::Http:
    case http::SchemeKind::Https:
      return SchemeChoice{uri.scheme(), CredentialKind::kBasic};
    case http::SchemeKind::Other:
      break;
  }
  const std::string_view s = uri.scheme();
  if (s == "socks4" || s == "socks4a" || s == "socks5" || s == "socks5h")
    return SchemeChoice{s, CredentialKind::kRaw};
  return std::nullopt;
}

std::string decode_credential(std::string_view encoded) {
  return utf8_lossy(percent_decode(encoded));
}

// The user information split at its first ":", each half decoded. Splitting
// first keeps an encoded ':' ("%3A") inside the name or the password.
Auth credentials(std::string_view userinfo, CredentialKind kind) {
  const std::size_t colon = userinfo.find(':');
  const std::string user = decode_credential(userinfo.substr(0, colon));
  const std::string password = colon == std::string_view::npos
                                   ? std::string()
                                   : decode_credential(userinfo.substr(colon + 1));
  if (kind == CredentialKind::kRaw) return AuthRaw{user, password};
  std::string plain;
  plain.reserve(user.size() + 1 + password.size());
  plain += user;
  plain += ':';
  plain += password;
  std::string value = "Basic ";
  base64_append(value, plain);
  return AuthBasic{http::HeaderValue::from_valid(Bytes(value), /*is_sensitive=*/true)};
}

}  // namespace

std::optional<Intercept> parse_proxy_uri(std::string_view text) {
  auto parsed = http::Uri::parse(text);
  if (!parsed) return std::nullopt;
  const http::Uri& uri = parsed.value();
  const auto choice = choose_scheme(uri);
  if (!choice || !uri.has_authority()) return std::nullopt;
  // An "@" past the authority means that the user information held an
  // unencoded "/", "?" or "#" that ended the authority early: what the parser
  // took for the host is then the user name or the start of the password.
  // Such a proxy would show credentials in its URI and send them out as a
  // host name to resolve, so it stays unset.
  if (uri.path_and_query().find('@') != std::string_view::npos ||
      uri.fragment().find('@') != std::string_view::npos)
    return std::nullopt;
  Auth auth;
  if (uri.has_userinfo()) auth = credentials(uri.userinfo(), choice->kind);
  // Only the host and port go into the proxy's URI; any path, query and
  // fragment of the setting are dropped.
  auto built = http::Uri::from_parts(choice->scheme, uri.host_port(), "/");
  if (!built) return std::nullopt;
  return Intercept{std::move(auth), std::move(built).value()};
}

}  // namespace wendrel::core::proxy
