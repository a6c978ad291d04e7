// Proxy URL parsing: the proxy's URI and the credentials split off from it.
#include "core/proxy/intercept.hpp"

#include <gtest/gtest.h>

#include "core/base/base64.hpp"

namespace wendrel::core::proxy {
namespace {

// Builds the expected header value from plain credentials: "u:p" gives "Basic dTpw".
std::string basic_of(std::string_view plain) {
  return "Basic " + base64_encode(plain);
}

// A setting without a scheme gets "http". Path, query and fragment give way to a single "/", and
// user information is left out. The scheme is lowercased, the host keeps its case, and no default
// port is filled in.
TEST(ParseProxyUri, UriTakesSchemeAndAuthorityOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"proxy.example:3128", "http://proxy.example:3128/"},
      {"HTTPS://Proxy.Example:8443/some/path?x=1", "https://Proxy.Example:8443/"},
      {"http://proxy.example", "http://proxy.example/"},
      {"http://proxy.example/#frag", "http://proxy.example/"},
      {"socks5h://127.0.0.1:1080", "socks5h://127.0.0.1:1080/"},
      {"socks4a://[::1]:1080/x", "socks4a://[::1]:1080/"},
      {"u:p@proxy.example:3128", "http://proxy.example:3128/"},
  };
  for (const auto& [in, out] : cases) {
    auto ic = parse_proxy_uri(in);
    ASSERT_TRUE(ic) << in;
    EXPECT_EQ(ic->uri.to_string(), out) << in;
  }
}

TEST(ParseProxyUri, UnusableSettingsYieldNothing) {
  for (const char* in : {"", "SOCKS5://proxy.example:1080", "Socks5h://p:1", "ftp://proxy.example",
                         "http://", "proxy.example:3128/path", "http://u:p@", "u@", "/path", "*",
                         "http://proxy.example:99999", "http://proxy example", "://proxy",
                         // User information cut short by an unencoded delimiter.
                         "http://u:1234/56@proxy:1", "http://alice/x@proxy:1", "http://u:12?x@p",
                         "http://u:12#x@p", "socks5://u:1/@p:1"})
    EXPECT_FALSE(parse_proxy_uri(in)) << in;
}

TEST(ParseProxyUri, BasicCredentials) {
  // The last "@" ends the credentials, so "u:p@ss@p:1" has the password "p@ss". Percent escapes
  // are decoded, but a lone "%" stays. The colon is there even without a password. Bytes that are
  // not valid UTF-8 become U+FFFD: "%ff" gives one, and the cut-off sequence "%e2%82" also gives
  // one, while the valid "%C3%A9" is kept.
  const std::pair<const char*, std::string> cases[] = {
      {"http://user@p:1", "user:"},
      {"http://user:@p:1", "user:"},
      {"http://user:pass@p:1", "user:pass"},
      {"http://@p:1", ":"},
      {"http://a%3Ab:c%40d@p:1", "a:b:c@d"},
      {"http://u:x:y@p:1", "u:x:y"},
      {"http://u:p@ss@p:1", "u:p@ss"},
      {"http://u:100%@p:1", "u:100%"},
      {"http://%ff%C3%A9:%e2%82@p:1", "\xef\xbf\xbd\xc3\xa9:\xef\xbf\xbd"},
      {"https://u:p@p:1", "u:p"},
  };
  for (const auto& [in, plain] : cases) {
    auto ic = parse_proxy_uri(in);
    ASSERT_TRUE(ic) << in;
    const AuthBasic* basic = ic->auth.basic();
    ASSERT_NE(basic, nullptr) << in;
    EXPECT_EQ(basic->value.view(), basic_of(plain)) << in;
    EXPECT_TRUE(basic->value.is_sensitive());
    // The first five characters choose the expected URI; one row is https and the others are http.
    EXPECT_EQ(ic->uri.to_string(),
              std::string(in).substr(0, 5) == "https" ? "https://p:1/" : "http://p:1/");
  }
}

// SOCKS schemes keep user and password as separate decoded strings and have no Basic value. The
// split is at the first literal colon, before decoding: "us%40er:pa%3Ass:w" gives user "us@er" and
// password "pa:ss:w".
TEST(ParseProxyUri, RawCredentialsForSocks) {
  auto ic = parse_proxy_uri("socks5h://us%40er:pa%3Ass:w@proxy:1080");
  ASSERT_TRUE(ic);
  ASSERT_NE(ic->auth.raw(), nullptr);
  EXPECT_EQ(ic->auth.raw()->user, "us@er");
  EXPECT_EQ(ic->auth.raw()->password, "pa:ss:w");
  EXPECT_EQ(ic->auth.basic(), nullptr);
  EXPECT_EQ(ic->uri.to_string(), "socks5h://proxy:1080/");

  // Without a colon the password is an empty string and the credentials are still raw ones.
  auto no_password = parse_proxy_uri("socks4://user@proxy:1080");
  ASSERT_TRUE(no_password && no_password->auth.raw());
  EXPECT_EQ(no_password->auth.raw()->password, "");

  // Without user information there are no credentials of either sort.
  auto none = parse_proxy_uri("socks5://proxy:1080");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->auth.is_empty());
}

// The sensitive flag is checked on the copy by itself, next to the equality of the two values, and
// the original must still be readable after cloning.
TEST(ParseProxyUri, CloneKeepsSensitivity) {
  auto ic = parse_proxy_uri("http://u:p@proxy:1");
  ASSERT_TRUE(ic);
  const Intercept copy = ic->clone();
  ASSERT_NE(copy.auth.basic(), nullptr);
  EXPECT_TRUE(copy.auth.basic()->value.is_sensitive());
  EXPECT_EQ(copy.auth.basic()->value, ic->auth.basic()->value);
  EXPECT_EQ(copy.uri.to_string(), ic->uri.to_string());
}

}  // namespace
}  // namespace wendrel::core::proxy
