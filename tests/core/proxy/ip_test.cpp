// IP address and network parsing and containment.
#include "core/proxy/ip.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wendrel::core::proxy {
namespace {

// Checks address parsing, network parsing and containment against tables of literal text. Expected
// addresses are put together byte by byte with v4 and v6, so they do not lean on the parsers being
// tested; v4 keeps the default family, which v6 has to override. The last test chains the pieces:
// it parses both sides of a pair and asks the network whether it contains the address. The checks
// run in loops, so each one streams its text to show which row failed.
IpAddr v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddr r;
  r.bytes[0] = a, r.bytes[1] = b, r.bytes[2] = c, r.bytes[3] = d;
  return r;
}

// Stores each group high byte first, as on the wire. The number of groups is not checked, so
// callers spell out all eight, zeros included.
IpAddr v6(std::initializer_list<std::uint16_t> groups) {
  IpAddr r;
  r.family = IpAddr::Family::kV6;
  std::size_t i = 0;
  for (std::uint16_t g : groups) {
    // For 0xdb8 the shift gives 0x0d, and the cast on the next line keeps the low byte 0xb8.
    r.bytes[i++] = static_cast<std::uint8_t>(g >> 8);
    r.bytes[i++] = static_cast<std::uint8_t>(g);
  }
  return r;
}

TEST(IpAddr, StandardForms) {
  const std::pair<const char*, IpAddr> cases[] = {
      {"0.0.0.0", v4(0, 0, 0, 0)},
      {"10.255.0.1", v4(10, 255, 0, 1)},
      {"255.255.255.255", v4(255, 255, 255, 255)},
      {"::", v6({0, 0, 0, 0, 0, 0, 0, 0})},
      {"::1", v6({0, 0, 0, 0, 0, 0, 0, 1})},
      {"1::", v6({1, 0, 0, 0, 0, 0, 0, 0})},
      {"2001:DB8::0001:ff", v6({0x2001, 0xdb8, 0, 0, 0, 0, 1, 0xff})},
      {"1:2:3:4:5:6:7:8", v6({1, 2, 3, 4, 5, 6, 7, 8})},
      {"1:2:3:4:5:6:7::", v6({1, 2, 3, 4, 5, 6, 7, 0})},
      {"::2:3:4:5:6:7:8", v6({0, 2, 3, 4, 5, 6, 7, 8})},
      {"::ffff:1.2.3.4", v6({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304})},
      {"1:2:3:4:5:6:1.2.3.4", v6({1, 2, 3, 4, 5, 6, 0x0102, 0x0304})},
      {"::1.2.3.4", v6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304})},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_ip_addr(text);
    // ASSERT leaves the test here, before an empty result could be dereferenced below.
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, want) << text;
  }
}

TEST(IpAddr, RejectsNonStandardForms) {
  // The long rows probe the group count: after eight groups "::" has nothing left to stand for,
  // and seven groups plus a dotted tail would make nine.
  for (const char* text : {"",
                           "010.0.0.1",
                           "1.2.3.04",
                           "256.0.0.1",
                           "1.2.3",
                           "1.2.3.4.5",
                           "1.2.3.4 ",
                           " 1.2.3.4",
                           "0x1.2.3.4",
                           "1..2.3",
                           "[::1]",
                           "::1/128",
                           "fe80::1%eth0",
                           ":::",
                           "1:::2",
                           ":1",
                           "1:",
                           "1:2:3:4:5:6:7:8:9",
                           "1:2:3:4:5:6:7:8::",
                           "::1:2:3:4:5:6:7:8",
                           "12345::",
                           "1::2::3",
                           "1.2.3.4::",
                           "::ffff:01.2.3.4",
                           "1:2:3:4:5:6:7:1.2.3.4",
                           "g::1",
                           "example.com"})
    EXPECT_FALSE(parse_ip_addr(text)) << text;
}

TEST(IpNet, PrefixRulesAndLeadingZeros) {
  const std::tuple<const char*, IpAddr, int> good[] = {
      {"10.0.0.0/8", v4(10, 0, 0, 0), 8},
      {"010.0.0.0/8", v4(10, 0, 0, 0), 8},  // leading zeros are fine in a network
      {"10.0.0.1/08", v4(10, 0, 0, 1), 8},
      {"0.0.0.0/0", v4(0, 0, 0, 0), 0},
      {"1.2.3.4/32", v4(1, 2, 3, 4), 32},
      {"::1/128", v6({0, 0, 0, 0, 0, 0, 0, 1}), 128},
      {"fe80::/010", v6({0xfe80, 0, 0, 0, 0, 0, 0, 0}), 10},
      {"::ffff:010.0.0.0/104", v6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0}), 104},
  };
  for (const auto& [text, addr, prefix] : good) {
    auto got = parse_ip_net(text);
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(got->addr, addr) << text;
    EXPECT_EQ(got->prefix, prefix) << text;
  }
  // Leading zeros are accepted only up to a fixed width: "010" passes as an octet but "0010" does
  // not, "/08" passes for IPv4 but "/008" does not, and "/010" passes for IPv6 but "/0128" does
  // not.
  for (const char* text :
       {"10.0.0.0/33", "10.0.0.0/008", "10.0.0.0/", "10.0.0.0", "/8", "::1/129", "::1/0128",
        "0010.0.0.0/8", "10.0.0.0/8 ", "[::1]/128", "10.0.0.0/-1", "10.0.0.0/8/8", "example.com/8"})
    EXPECT_FALSE(parse_ip_net(text)) << text;
}

TEST(IpNet, ContainsBitsUnderThePrefix) {
  // These helpers return a value, so they use EXPECT; ASSERT works only in functions returning
  // void. Texts in the table must therefore parse.
  auto net = [](const char* text) {
    auto n = parse_ip_net(text);
    EXPECT_TRUE(n) << text;
    return *n;
  };
  auto addr = [](const char* text) {
    auto a = parse_ip_addr(text);
    EXPECT_TRUE(a) << text;
    return *a;
  };
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"10.0.0.0/8", "10.255.0.1", true},
      {"10.0.0.1/8", "10.1.2.3", true},  // host bits in the entry do not matter
      {"10.0.0.0/8", "11.0.0.0", false},
      {"192.168.1.0/23", "192.168.0.200", true},
      {"192.168.1.0/23", "192.168.2.1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"1.2.3.4/32", "1.2.3.4", true},
      {"1.2.3.4/32", "1.2.3.5", false},
      {"0.0.0.0/0", "::", false},  // never across families
      {"::/0", "1.2.3.4", false},
      {"::ffff:0.0.0.0/96", "1.2.3.4", false},
      {"::ffff:0.0.0.0/96", "::ffff:1.2.3.4", true},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"::1/128", "::1", true},
  };
  for (const auto& [n, a, want] : cases) EXPECT_EQ(net(n).contains(addr(a)), want) << n << " " << a;
}

}  // namespace
}  // namespace wendrel::core::proxy
