// Proxy selection: fall-back rules, the CGI guard, host extraction and the
// environment's name precedence.
#include "core/proxy/matcher.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace wendrel::core::proxy {
namespace {

// Follows proxy selection from settings to decision: a Builder is filled by hand or from the
// environment, build turns it into a Matcher, and intercept names the proxy for a URL or returns
// null. The helper here folds that answer into one string, "direct" for null, so a single
// comparison checks both whether a proxy is used and which. Tests that read the environment run in
// a fixture that clears the relevant variables first and restores them afterwards.
std::string chosen(const Matcher& m, std::string_view url) {
  const Intercept* ic = m.intercept(url);
  return ic ? ic->uri.to_string() : "direct";
}

// All four values are strings, so a mixed-up order still compiles: all, http, https, no. An empty
// string leaves that setting without effect.
Builder settings(std::string all, std::string http, std::string https, std::string no,
                 bool is_cgi = false) {
  Builder b;
  b.all = std::move(all);
  b.http = std::move(http);
  b.https = std::move(https);
  b.no = std::move(no);
  b.is_cgi = is_cgi;
  return b;
}

TEST(AuthorityHost, AfterLastAtWithoutPortOrBrackets) {
  // The host keeps its case, and repeated brackets are stripped along with whatever follows them.
  // An authority with only a port yields an empty host.
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "example.com"},
      {"example.com:8080", "example.com"},
      {"u:p@example.com:1", "example.com"},
      {"a@b@Host", "Host"},
      {"[::1]:8080", "::1"},
      {"u@[::1]", "::1"},
      {"[[::1]]x", "::1"},
      {":80", ""},
  };
  for (const auto& [authority, host] : cases)
    EXPECT_EQ(authority_host(authority), host) << authority;
}

TEST(Builder, FallsBackToAllPerScheme) {
  // Both schemes end up at the general proxy, http because its value is empty and https because an
  // ftp proxy is not usable. A value without a scheme is taken as http.
  Matcher m = settings("proxy.example:3128", "", "ftp://x", "").build();
  EXPECT_EQ(chosen(m, "http://a/"), "http://proxy.example:3128/");
  EXPECT_EQ(chosen(m, "https://a/"), "http://proxy.example:3128/");

  m = settings("", "http://h:1", "https://s:2", "").build();
  EXPECT_EQ(chosen(m, "HTTP://Example.com/"), "http://h:1/");
  EXPECT_EQ(chosen(m, "https://example.com/"), "https://s:2/");
  // With no general proxy set, a URL goes direct when its scheme is neither http nor https, or
  // when it has no scheme or no host.
  for (const char* url : {"ftp://example.com/", "example.com:80", "/path", "", "http://"})
    EXPECT_EQ(chosen(m, url), "direct") << url;

  // An unparsable proxy value does not make build fail; the scheme is just left without a proxy.
  EXPECT_EQ(chosen(settings("", "bad url", "", "").build(), "http://a/"), "direct");
}

TEST(Builder, CgiDisablesEverything) {
  // Every proxy value is filled in, so the empty slots below can only come from the CGI flag.
  Matcher m = settings("p:1", "p:2", "p:3", "", true).build();
  EXPECT_FALSE(m.http);
  EXPECT_FALSE(m.https);
  EXPECT_EQ(chosen(m, "http://example.com/"), "direct");
}

TEST(Matcher, NoProxyAppliesToTheHostOnly) {
  // Only the general proxy is set, so http and https URLs alike are proxied unless the list covers
  // their host.
  Matcher m = settings("p:1", "", "", "example.com,10.0.0.0/8,::1").build();
  const std::pair<const char*, bool> cases[] = {
      {"http://a.example.com/", false},
      {"http://EXAMPLE.com:8080/", false},
      {"http://badexample.com/", true},
      {"http://10.255.0.1:8080/", false},
      {"http://11.0.0.1/", true},
      {"http://[::1]:8080/", false},
      {"https://[::2]/", true},
      // User information is never matched against the list.
      {"http://example.com@other.org/", true},
      {"http://other.org@example.com/", false},
  };
  for (const auto& [url, proxied] : cases) EXPECT_EQ(m.intercept(url) != nullptr, proxied) << url;
}

// The environment belongs to the whole process, so proxy settings of the machine running the tests
// would otherwise leak into the results.
class EnvTest : public ::testing::Test {
 protected:
  // A variable that a test sets must be listed here, or it outlives that test.
  static constexpr const char* kNames[] = {"REQUEST_METHOD", "ALL_PROXY",  "all_proxy",
                                           "HTTP_PROXY",     "http_proxy", "HTTPS_PROXY",
                                           "https_proxy",    "NO_PROXY",   "no_proxy"};
  void SetUp() override {
    for (const char* n : kNames) {
      // The value is copied before the variable is unset, since getenv's pointer may not survive
      // that.
      if (const char* v = std::getenv(n)) saved_.emplace_back(n, v);
      ::unsetenv(n);
    }
  }
  // Unsetting everything first removes what the test added; only then do the saved values return.
  void TearDown() override {
    for (const char* n : kNames) ::unsetenv(n);
    for (const auto& [n, v] : saved_) ::setenv(n.c_str(), v.c_str(), 1);
  }
  // Holds only variables that were present, even if empty, so absent ones stay absent after the
  // restore.
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(EnvTest, UpperCaseFirstEmptyHidesLowerInvalidUtf8Skipped) {
  ::setenv("HTTP_PROXY", "", 1);
  ::setenv("http_proxy", "lower:1", 1);
  ::setenv("HTTPS_PROXY", "bad\xff:1", 1);
  ::setenv("https_proxy", "lower:2", 1);
  ::setenv("all_proxy", "all:3", 1);
  ::setenv("no_proxy", "x", 1);
  // HTTP_PROXY is present though empty, so "lower:1" is not consulted. The byte 0xff cannot occur
  // in UTF-8, so HTTPS_PROXY is passed over and the lower-case name is used.
  const Builder b = Builder::from_env();
  EXPECT_EQ(b.http, "");
  EXPECT_EQ(b.https, "lower:2");
  EXPECT_EQ(b.all, "all:3");
  EXPECT_EQ(b.no, "x");
  EXPECT_FALSE(b.is_cgi);
}

TEST_F(EnvTest, RequestMethodPresenceIsCgi) {
  ::setenv("REQUEST_METHOD", "\xff", 1);
  // The value is not valid UTF-8 and still counts: presence alone decides.
  EXPECT_TRUE(Builder::from_env().is_cgi);
}

}  // namespace
}  // namespace wendrel::core::proxy
