// IP address and network parsing; see ip.hpp.
#include "core/proxy/ip.hpp"

#include <cstring>

#include "core/base/ascii.hpp"
#include "core/base/ip_literal.hpp"

namespace wendrel::core::proxy {

namespace {

IpAddr v4_addr(const std::array<std::uint8_t, 4>& b) noexcept {
  IpAddr a;
  a.family = IpAddr::Family::kV4;
  std::memcpy(a.bytes.data(), b.data(), 4);
  return a;
}

IpAddr v6_addr(const std::array<std::uint8_t, 16>& b) noexcept {
  IpAddr a;
  a.family = IpAddr::Family::kV6;
  a.bytes = b;
  return a;
}

// One to `max_digits` decimal digits (leading zeros allowed), below `limit`.
std::optional<std::uint8_t> parse_prefix(std::string_view s, std::size_t max_digits,
                                         unsigned limit) noexcept {
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value >= limit) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<IpAddr> parse_ip_addr(std::string_view text) noexcept {
  if (auto v4 = parse_ipv4_literal(text)) return v4_addr(*v4);
  if (auto v6 = parse_ipv6_literal(text)) return v6_addr(*v6);
  return std::nullopt;
}

std::optional<IpNet> parse_ip_net(std::string_view text) noexcept {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view addr = text.substr(0, slash);
  const std::string_view prefix = text.substr(slash + 1);
  if (auto v4 = parse_ipv4_literal(addr, /*leading_zeros=*/true)) {
    auto p = parse_prefix(prefix, 2, 33);
    if (!p) return std::nullopt;
    return IpNet{v4_addr(*v4), *p};
  }
  if (auto v6 = parse_ipv6_literal(addr, /*leading_zeros=*/true)) {
    auto p = parse_prefix(prefix, 3, 129);
    if (!p) return std::nullopt;
    return IpNet{v6_addr(*v6), *p};
  }
  return std::nullopt;
}

bool IpNet::contains(const IpAddr& other) const noexcept {
  if (other.family != addr.family) return false;
  const std::size_t whole = prefix / 8;
  if (std::memcmp(addr.bytes.data(), other.bytes.data(), whole) != 0) return false;
  const unsigned rest = prefix % 8;
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF00u >> rest);
  return ((addr.bytes[whole] ^ other.bytes[whole]) & mask) == 0;
}

}  // namespace wendrel::core::proxy
