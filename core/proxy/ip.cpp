// IP address and network parsing; see ip.hpp.
#include "core/proxy/ip.hpp"

#include <cstring>

#include "core/base/ascii.hpp"

namespace wendrel::core::proxy {

namespace {

using Bytes4 = std::array<std::uint8_t, 4>;
using Groups = std::array<std::uint16_t, 8>;

// A hand-written recursive-descent reader over one string. Every read either
// succeeds and moves on, or fails and leaves the position where it was.
class Reader {
 public:
  // `lenient` allows leading zeros in IPv4 numbers (the network form).
  Reader(std::string_view text, bool lenient) : s_(text), lenient_(lenient) {}

  bool at_end() const noexcept { return pos_ == s_.size(); }

  bool read_char(char c) noexcept {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // A number of 1..max_digits digits below `limit`. Digits are taken
  // greedily: a run longer than `max_digits` fails rather than stops.
  std::optional<std::uint32_t> read_number(std::uint32_t radix, std::size_t max_digits,
                                           std::uint32_t limit, bool allow_leading_zero) noexcept {
    const std::size_t start = pos_;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (pos_ < s_.size()) {
      const int d = digit(s_[pos_], radix);
      if (d < 0) break;
      ++pos_;
      ++digits;
      if (digits > max_digits) return fail(start);
      value = value * radix + static_cast<std::uint32_t>(d);
      if (value >= limit) return fail(start);
    }
    if (digits == 0) return fail(start);
    if (!allow_leading_zero && digits > 1 && s_[start] == '0') return fail(start);
    return value;
  }

  std::optional<Bytes4> read_ipv4() noexcept {
    const std::size_t start = pos_;
    Bytes4 out{};
    for (std::size_t i = 0; i < 4; ++i) {
      if (i > 0 && !read_char('.')) return fail(start);
      auto n = read_number(10, 3, 256, lenient_);
      if (!n) return fail(start);
      out[i] = static_cast<std::uint8_t>(*n);
    }
    return out;
  }

  std::optional<Groups> read_ipv6() noexcept {
    const std::size_t start = pos_;
    Groups head{};
    const GroupsRead h = read_groups(head.data(), 8);
    if (h.count == 8) return head;
    // An embedded IPv4 address ends the address: it cannot precede "::".
    if (h.ended_with_ipv4) return fail(start);
    if (!read_char(':') || !read_char(':')) return fail(start);
    // "::" stands for at least one group of zeros, so at most seven follow.
    Groups tail{};
    const GroupsRead t = read_groups(tail.data(), 7 - h.count);
    for (std::size_t i = 0; i < t.count; ++i) head[8 - t.count + i] = tail[i];
    return head;
  }

 private:
  struct GroupsRead {
    std::size_t count;
    bool ended_with_ipv4;
  };

  // Up to `limit` groups joined by ":", the last two of which may be written
  // as an IPv4 address.
  GroupsRead read_groups(std::uint16_t* groups, std::size_t limit) noexcept {
    for (std::size_t i = 0; i < limit; ++i) {
      const std::size_t before = pos_;
      if (i + 1 < limit) {
        if ((i == 0 || read_char(':'))) {
          if (auto v4 = read_ipv4()) {
            groups[i] = static_cast<std::uint16_t>(((*v4)[0] << 8) | (*v4)[1]);
            groups[i + 1] = static_cast<std::uint16_t>(((*v4)[2] << 8) | (*v4)[3]);
            return {i + 2, true};
          }
        }
        pos_ = before;
      }
      if (i > 0 && !read_char(':')) return {i, false};
      auto g = read_number(16, 4, 0x10000, true);
      if (!g) {
        pos_ = before;
        return {i, false};
      }
      groups[i] = static_cast<std::uint16_t>(*g);
    }
    return {limit, false};
  }

  static int digit(char c, std::uint32_t radix) noexcept {
    const int d = hex_value(c);
    return d < static_cast<int>(radix) ? d : -1;
  }

  std::nullopt_t fail(std::size_t start) noexcept {
    pos_ = start;
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool lenient_;
};

IpAddr v4_addr(const Bytes4& b) noexcept {
  IpAddr a;
  a.family = IpAddr::Family::kV4;
  std::memcpy(a.bytes.data(), b.data(), 4);
  return a;
}

IpAddr v6_addr(const Groups& g) noexcept {
  IpAddr a;
  a.family = IpAddr::Family::kV6;
  for (std::size_t i = 0; i < 8; ++i) {
    a.bytes[2 * i] = static_cast<std::uint8_t>(g[i] >> 8);
    a.bytes[2 * i + 1] = static_cast<std::uint8_t>(g[i] & 0xFF);
  }
  return a;
}

std::optional<IpNet> read_net_v4(std::string_view text) noexcept {
  Reader r(text, /*lenient=*/true);
  auto addr = r.read_ipv4();
  if (!addr || !r.read_char('/')) return std::nullopt;
  auto prefix = r.read_number(10, 2, 33, true);
  if (!prefix || !r.at_end()) return std::nullopt;
  return IpNet{v4_addr(*addr), static_cast<std::uint8_t>(*prefix)};
}

std::optional<IpNet> read_net_v6(std::string_view text) noexcept {
  Reader r(text, /*lenient=*/true);
  auto addr = r.read_ipv6();
  if (!addr || !r.read_char('/')) return std::nullopt;
  auto prefix = r.read_number(10, 3, 129, true);
  if (!prefix || !r.at_end()) return std::nullopt;
  return IpNet{v6_addr(*addr), static_cast<std::uint8_t>(*prefix)};
}

}  // namespace

std::optional<IpAddr> parse_ip_addr(std::string_view text) noexcept {
  {
    Reader r(text, /*lenient=*/false);
    if (auto v4 = r.read_ipv4(); v4 && r.at_end()) return v4_addr(*v4);
  }
  Reader r(text, /*lenient=*/false);
  if (auto v6 = r.read_ipv6(); v6 && r.at_end()) return v6_addr(*v6);
  return std::nullopt;
}

std::optional<IpNet> parse_ip_net(std::string_view text) noexcept {
  if (auto net = read_net_v4(text)) return net;
  return read_net_v6(text);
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
