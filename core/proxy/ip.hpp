// IP addresses and networks as they appear in a no-proxy list and in the
// host of a destination URL.
//
// Addresses are read in their standard textual forms only: dotted-quad IPv4
// whose numbers carry no leading zero (so '010.0.0.1' is not an address: it
// reads as octal in some resolvers and decimal in others), and the IPv6 forms
// of RFC 4291, section 2.2, without brackets or zone. Networks are more
// lenient, as list entries written by people tend to be: their IPv4 numbers
// may carry leading zeros ('010.0.0.0/8' is 10.0.0.0/8).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wendrel::core::proxy {

struct IpAddr {
  enum class Family : std::uint8_t { kV4, kV6 };
  Family family = Family::kV4;
  // Network byte order; an IPv4 address uses the first four bytes and leaves
  // the others zero, so that equality can compare all sixteen.
  std::array<std::uint8_t, 16> bytes{};

  friend bool operator==(const IpAddr&, const IpAddr&) = default;
};

// An address in its standard textual form, and nothing else.
std::optional<IpAddr> parse_ip_addr(std::string_view text) noexcept;

struct IpNet {
  IpAddr addr;  // as written: bits beyond the prefix may be set
  std::uint8_t prefix = 0;

  // True for an address of the same family whose first `prefix` bits equal
  // those of `addr`.
  bool contains(const IpAddr& other) const noexcept;
};

// Address "/" prefix: an IPv4 prefix is one or two digits up to 32, an IPv6
// prefix one to three digits up to 128.
std::optional<IpNet> parse_ip_net(std::string_view text) noexcept;

}  // namespace wendrel::core::proxy
