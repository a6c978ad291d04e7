// The no-proxy list: splitting, classification and matching of hosts.
#include "core/proxy/no_proxy.hpp"

#include <gtest/gtest.h>

namespace wendrel::core::proxy {
namespace {

// Covers the no-proxy list from text to decision. Parsing splits at commas, trims the pieces and
// files each under ips or domains; covers then consults one of the two, depending on whether the
// host itself reads as an address. The first two tests inspect the filed entries, the later ones
// only the answers.
TEST(NoProxy, SplitsTrimsAndClassifies) {
  // The three bytes before "Intra" are U+3000 in UTF-8, so trimming goes beyond ASCII blanks.
  // Entries keep their order and case.
  const NoProxy np = NoProxy::parse(" .example.com , 10.0.0.0/8,, ::1 ,\t\xe3\x80\x80Intra\n");
  EXPECT_EQ(np.domains, (std::vector<std::string>{".example.com", "Intra"}));
  ASSERT_EQ(np.ips.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<IpNet>(np.ips[0]));
  EXPECT_TRUE(std::holds_alternative<IpAddr>(np.ips[1]));
}

TEST(NoProxy, MalformedEntriesBecomeDomains) {
  // Nothing is rejected: text that is neither address nor network is kept as a name. Empty pieces,
  // also after the last comma, vanish.
  const NoProxy np =
      NoProxy::parse("10.0.0.0/33,::1/129,[::1],example.com:8080,010.0.0.1,,example.com,");
  EXPECT_TRUE(np.ips.empty());
  EXPECT_EQ(np.domains, (std::vector<std::string>{"10.0.0.0/33", "::1/129", "[::1]",
                                                  "example.com:8080", "010.0.0.1", "example.com"}));
  EXPECT_TRUE(NoProxy::parse("").domains.empty());
  EXPECT_TRUE(NoProxy::parse(" , ,").domains.empty());
}

TEST(NoProxy, DomainMatching) {
  // A match is the whole host or a suffix that starts at a dot. "com" covers example.com, while
  // "e.com" does not, as an "l" precedes it there. A leading dot in the entry changes nothing:
  // ".example.com" also covers the bare name.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {".example.com", "example.com", true},
      {".example.com", "a.example.com", true},
      {".example.com", "badexample.com", false},
      {"example.com", "example.com", true},
      {"example.com", "a.b.example.com", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil", false},
      {"EXAMPLE.COM", "example.com", true},
      {"example.com", "A.EXAMPLE.Com", true},
      {"*", "anything.at.all", true},
      {"*.example.com", "a.example.com", false},  // no wildcard patterns
      {"example.com:8080", "example.com", false},
      {"com", "example.com", true},
      {"e.com", "example.com", false},
      {".", "example.com", false},
      {"\xc3\x89xample.com", "\xc3\xa9xample.com", false},  // only ASCII folds
  };
  for (const auto& [entry, host, want] : cases)
    EXPECT_EQ(NoProxy::parse(entry).covers(host), want) << entry << " / " << host;
}

TEST(NoProxy, AddressHostsUseOnlyTheIpEntries) {
  const NoProxy np = NoProxy::parse("*,10.0.0.0/8,::1,10.9.9.9");
  EXPECT_TRUE(np.covers("10.255.0.1"));
  EXPECT_TRUE(np.covers("::1"));
  // "*" is in the list but lives among the domains, which an address host does not consult.
  EXPECT_FALSE(np.covers("11.0.0.1"));
  EXPECT_FALSE(np.covers("::2"));
  EXPECT_TRUE(np.covers("example.org"));  // "*" covers names
  // A host with a leading zero is no address, so "*" covers it as a name.
  EXPECT_TRUE(np.covers("010.0.0.1"));
  // These malformed entries were filed as domains, so they cannot cover an address, not even one
  // spelled much like them.
  EXPECT_FALSE(NoProxy::parse("[::1]").covers("::1"));
  EXPECT_FALSE(NoProxy::parse("10.0.0.0/33").covers("10.0.0.1"));
  EXPECT_FALSE(NoProxy::parse("1.2.3.4").covers("::ffff:1.2.3.4"));
}

}  // namespace
}  // namespace wendrel::core::proxy
