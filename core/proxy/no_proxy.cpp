// The no-proxy list; see no_proxy.hpp.
#include "core/proxy/no_proxy.hpp"

#include "core/base/ascii.hpp"
#include "core/base/utf8.hpp"

namespace wendrel::core::proxy {

namespace {

// One entry against one host name.
bool domain_matches(std::string_view entry, std::string_view host) noexcept {
  if (entry == "*") return true;
  if (ascii_iequals(entry, host)) return true;
  const bool leading_dot = entry.starts_with('.');
  if (leading_dot && ascii_iequals(entry.substr(1), host)) return true;
  if (entry.size() >= host.size()) return false;
  // A suffix counts on a label boundary only: 'example.com' covers
  // 'a.example.com' but not 'badexample.com'.
  const std::size_t cut = host.size() - entry.size();
  if (!ascii_iequals(host.substr(cut), entry)) return false;
  return leading_dot || host[cut - 1] == '.';
}

}  // namespace

NoProxy NoProxy::parse(std::string_view list) {
  NoProxy out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string_view piece = trim_unicode_white_space(list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (auto net = parse_ip_net(piece)) {
      out.ips.emplace_back(*net);
    } else if (auto addr = parse_ip_addr(piece)) {
      out.ips.emplace_back(*addr);
    } else if (!piece.empty()) {
      out.domains.emplace_back(piece);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

bool NoProxy::covers_ip(const IpAddr& addr) const noexcept {
  for (const Ip& entry : ips) {
    if (const IpNet* net = std::get_if<IpNet>(&entry)) {
      if (net->contains(addr)) return true;
    } else if (std::get<IpAddr>(entry) == addr) {
      return true;
    }
  }
  return false;
}

bool NoProxy::covers_domain(std::string_view host) const noexcept {
  for (const std::string& d : domains)
    if (domain_matches(d, host)) return true;
  return false;
}

bool NoProxy::covers(std::string_view host) const noexcept {
  if (auto addr = parse_ip_addr(host)) return covers_ip(*addr);
  return covers_domain(host);
}

}  // namespace wendrel::core::proxy
