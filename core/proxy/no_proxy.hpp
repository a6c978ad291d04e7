// The no-proxy list: destinations reached directly, never through a proxy.
//
// The list is one comma-separated string of entries, each an IP network, an
// IP address or a domain. Nothing in it is an error: an entry that is neither
// a network nor an address is kept as a domain, so a typo never turns the
// whole list (and with it every bypass) off.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/proxy/ip.hpp"

namespace wendrel::core::proxy {

using Ip = std::variant<IpNet, IpAddr>;

struct NoProxy {
  std::vector<Ip> ips;               // in list order, duplicates kept
  std::vector<std::string> domains;  // trimmed entries exactly as written

  // `list` is UTF-8 text.
  static NoProxy parse(std::string_view list);

  // Whether `host` (without brackets or port, unchanged otherwise) is
  // reached directly. An address host is matched against `ips` only, a name
  // against `domains` only.
  bool covers(std::string_view host) const noexcept;
  bool covers_ip(const IpAddr& addr) const noexcept;
  bool covers_domain(std::string_view host) const noexcept;
};

}  // namespace wendrel::core::proxy
