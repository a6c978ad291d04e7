// Proxy selection; see matcher.hpp.
#include "core/proxy/matcher.hpp"

#include "core/base/env.hpp"

namespace wendrel::core::proxy {

namespace {

// The first of the two names that is set to UTF-8 text, even empty text: an
// empty HTTP_PROXY deliberately hides http_proxy.
std::string env_first(const char* first, const char* second) {
  if (auto v = env_text(first)) return std::move(*v);
  if (auto v = env_text(second)) return std::move(*v);
  return {};
}

std::optional<Intercept> parse_or_fall_back(const std::string& own,
                                            const std::optional<Intercept>& all) {
  if (auto own_proxy = parse_proxy_uri(own)) return own_proxy;
  if (all) return all->clone();
  return std::nullopt;
}

}  // namespace

Builder Builder::from_env() {
  Builder b;
  b.is_cgi = env_is_present("REQUEST_METHOD");
  b.all = env_first("ALL_PROXY", "all_proxy");
  b.http = env_first("HTTP_PROXY", "http_proxy");
  b.https = env_first("HTTPS_PROXY", "https_proxy");
  b.no = env_first("NO_PROXY", "no_proxy");
  return b;
}

Matcher Builder::build() && {
  // Under CGI, HTTP_PROXY can be set by any client through a "Proxy:" request
  // header (httpoxy), so no proxy setting at all can be trusted there.
  if (is_cgi) return Matcher{};
  const std::optional<Intercept> all_proxy = parse_proxy_uri(all);
  Matcher m;
  m.http = parse_or_fall_back(http, all_proxy);
  m.https = parse_or_fall_back(https, all_proxy);
  m.no = NoProxy::parse(no);
  return m;
}

std::string_view authority_host(std::string_view authority) noexcept {
  const std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close != std::string_view::npos) host = host.substr(0, close + 1);
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
    return host;
  }
  return host.substr(0, host.find(':'));
}

const Intercept* Matcher::intercept(std::string_view url) const {
  auto parsed = http::Uri::parse(url);
  if (!parsed) return nullptr;
  const http::Uri& uri = parsed.value();
  if (!uri.has_authority()) return nullptr;
  if (no.covers(authority_host(uri.authority()))) return nullptr;
  const std::optional<Intercept>* chosen = nullptr;
  switch (uri.scheme_kind()) {
    case http::SchemeKind::Http:
      chosen = &http;
      break;
    case http::SchemeKind::Https:
      chosen = &https;
      break;
    default:
      return nullptr;
  }
  return chosen->has_value() ? &chosen->value() : nullptr;
}

}  // namespace wendrel::core::proxy
