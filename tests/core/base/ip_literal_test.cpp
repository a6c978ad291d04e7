// IPv6 address text as the shared reader, the URI parser (bracketed hosts)
// and the proxy's address reader see it: all must accept exactly the same
// literals, and read the bytes the literal was built from.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/ascii.hpp"
#include "core/base/ip_literal.hpp"
#include "core/http/uri.hpp"
#include "core/proxy/ip.hpp"

namespace wendrel::core {
namespace {

using Bytes16 = std::array<std::uint8_t, 16>;

bool uri_accepts(const std::string& literal) {
  return http::Uri::parse("http://[" + literal + "]/").ok();
}

std::optional<Bytes16> proxy_reads(const std::string& literal) {
  auto a = proxy::parse_ip_addr(literal);
  if (!a || a->family != proxy::IpAddr::Family::kV6) return std::nullopt;
  return a->bytes;
}

void expect_both(const std::string& literal, bool valid) {
  EXPECT_EQ(uri_accepts(literal), valid) << '"' << literal << '"';
  EXPECT_EQ(proxy_reads(literal).has_value(), valid) << '"' << literal << '"';
  EXPECT_EQ(parse_ipv6_literal(literal), proxy_reads(literal)) << '"' << literal << '"';
}

TEST(IpLiteral, TrickyLiteralsAgree) {
  const std::pair<const char*, bool> cases[] = {
      {"::", true},
      {"::1", true},
      {"1::", true},
      {"1:2:3:4:5:6:7:8", true},
      {"1:2:3:4:5:6:7::", true},
      {"::2:3:4:5:6:7:8", true},
      {"1::8", true},
      {"aBcD:EF01::", true},
      {"0000:0:00:000::", true},
      {"::ffff:1.2.3.4", true},
      {"1:2:3:4:5:6:1.2.3.4", true},
      {"::1.2.3.4", true},
      {"1:2:3:4:5::255.255.255.255", true},
      {"", false},
      {":", false},
      {":::", false},
      {":1::", false},
      {"1:", false},
      {"1::2:", false},
      {"1:::2", false},
      {"1::2::3", false},
      {"1:2:3:4:5:6:7", false},
      {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7:8::", false},
      {"::1:2:3:4:5:6:7:8", false},
      {"1::2:3:4:5:6:7:8", false},
      {"12345::", false},
      {"g::", false},
      {"1.2.3.4", false},
      {"1.2.3.4::", false},
      {"1.2.3.4:1::", false},
      {"1:2:3:4:5:1.2.3.4", false},
      {"1:2:3:4:5:6:7:1.2.3.4", false},
      {"1:2:3:4:5:6::1.2.3.4", false},
      {"::01.2.3.4", false},
      {"::1.2.3.256", false},
      {"::1.2.3", false},
      {"::1.2.3.4.5", false},
      {"::1.2.3.4:1", false},
      {"::1.2.3.", false},
      {"::a.2.3.4", false},
      {"::1234.2.3.4", false},
      {" ::", false},
      {":: ", false},
  };
  for (const auto& [literal, valid] : cases) expect_both(literal, valid);
}

// Literals built from parts whose validity and value are known by
// construction: head groups, an optional "::", tail groups, and an optional
// trailing IPv4 address; groups of 1 to 5 hex digits in either case, and
// IPv4 numbers that may carry a leading zero or overflow. (An empty group
// would read as "::": the table above covers those.)
TEST(IpLiteral, GeneratedLiteralsAgree) {
  std::mt19937 rng(20261219);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* digits = "0123456789abcdefABCDEF";
  int valid_seen = 0, invalid_seen = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool elided = pick(0, 3) != 0;
    const int head = pick(0, elided ? 7 : 9);
    const int tail = elided ? pick(0, 8 - head) : 0;
    const bool with_v4 = (elided ? tail : head) > 0 && pick(0, 3) == 0;
    bool valid = true;
    std::vector<std::uint16_t> groups;
    std::string text;
    auto add_group = [&](std::vector<std::uint16_t>& out) {
      const int n = pick(0, 19) == 0 ? 5 : pick(1, 4);
      if (n > 4) valid = false;
      std::uint32_t v = 0;
      for (int i = 0; i < n; ++i) {
        const char c = digits[pick(0, 21)];
        text += c;
        v = v * 16 + static_cast<std::uint32_t>(hex_value(c));
      }
      out.push_back(static_cast<std::uint16_t>(v));
    };
    auto add_v4 = [&](std::vector<std::uint16_t>& out) {
      std::uint8_t b[4];
      for (int i = 0; i < 4; ++i) {
        if (i) text += '.';
        int v = pick(0, 20) == 0 ? 256 + pick(0, 99) : pick(0, 255);
        if (v > 255) valid = false;
        if (pick(0, 20) == 0) {
          text += '0';
          valid = false;
        }
        text += std::to_string(v);
        b[i] = static_cast<std::uint8_t>(v);
      }
      out.push_back(static_cast<std::uint16_t>(b[0] << 8 | b[1]));
      out.push_back(static_cast<std::uint16_t>(b[2] << 8 | b[3]));
    };
    std::vector<std::uint16_t> front, back;
    for (int i = 0; i < head; ++i) {
      if (i) text += ':';
      if (!elided && with_v4 && i == head - 1)
        add_v4(front);
      else
        add_group(front);
    }
    if (elided) text += "::";
    for (int i = 0; i < tail; ++i) {
      if (i) text += ':';
      if (with_v4 && i == tail - 1)
        add_v4(back);
      else
        add_group(back);
    }
    const std::size_t total = front.size() + back.size();
    if (elided ? total > 7 : total != 8) valid = false;

    EXPECT_EQ(uri_accepts(text), valid) << '"' << text << '"';
    auto read = proxy_reads(text);
    ASSERT_EQ(read.has_value(), valid) << '"' << text << '"';
    EXPECT_EQ(parse_ipv6_literal(text), read) << '"' << text << '"';
    if (!valid) {
      ++invalid_seen;
      continue;
    }
    ++valid_seen;
    groups = front;
    groups.resize(8 - back.size(), 0);
    groups.insert(groups.end(), back.begin(), back.end());
    Bytes16 want{};
    for (std::size_t i = 0; i < 8; ++i) {
      want[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
      want[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
    }
    EXPECT_EQ(*read, want) << '"' << text << '"';
  }
  // Both kinds must have been generated in numbers, or the loop proved nothing.
  EXPECT_GT(valid_seen, 1000);
  EXPECT_GT(invalid_seen, 1000);
}

}  // namespace
}  // namespace wendrel::core
