// The URI parser: accepted forms, components, the printed target, and errors.
#include "core/http/uri.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wendrel::core::http {
namespace {

// One accepted input with the value expected from each accessor. Absent and empty differ for two
// fields: port 0 is a real port while -1 means none, and a query of "" means that a "?" was
// present with nothing after it.
struct Good {
  const char* input;
  SchemeKind kind;
  const char* scheme;
  const char* authority;
  const char* userinfo;
  const char* host;
  int port;  // -1: none
  const char* path;
  const char* query;  // nullptr: no query
  const char* printed;
};

const Good kGood[] = {
    {"/", SchemeKind::None, "", "", "", "", -1, "/", nullptr, "/"},
    {"/a/b?c=d&e", SchemeKind::None, "", "", "", "", -1, "/a/b", "c=d&e", "/a/b?c=d&e"},
    {"/p?", SchemeKind::None, "", "", "", "", -1, "/p", "", "/p?"},
    {"/p?a?b/c", SchemeKind::None, "", "", "", "", -1, "/p", "a?b/c", "/p?a?b/c"},
    {"/p#frag", SchemeKind::None, "", "", "", "", -1, "/p", nullptr, "/p"},
    {"/p?q#f?g", SchemeKind::None, "", "", "", "", -1, "/p", "q", "/p?q"},
    {"//x/y", SchemeKind::None, "", "", "", "", -1, "//x/y", nullptr, "//x/y"},
    {"/caf\xc3\xa9|{}[]\"^`\\<>", SchemeKind::None, "", "", "", "", -1, "/caf\xc3\xa9|{}[]\"^`\\<>",
     nullptr, "/caf\xc3\xa9|{}[]\"^`\\<>"},
    {"/%zz%", SchemeKind::None, "", "", "", "", -1, "/%zz%", nullptr, "/%zz%"},
    {"*", SchemeKind::None, "", "", "", "", -1, "*", nullptr, "*"},
    {"http://example.com", SchemeKind::Http, "http", "example.com", "", "example.com", -1, "",
     nullptr, "http://example.com/"},
    {"HtTpS://Example.COM:8443/x?y=1", SchemeKind::Https, "https", "Example.COM:8443", "",
     "Example.COM", 8443, "/x", "y=1", "https://Example.COM:8443/x?y=1"},
    {"http://h?q", SchemeKind::Http, "http", "h", "", "h", -1, "", "q", "http://h/?q"},
    {"http://h#f", SchemeKind::Http, "http", "h", "", "h", -1, "", nullptr, "http://h/"},
    {"SOCKS5://proxy:1080", SchemeKind::Other, "SOCKS5", "proxy:1080", "", "proxy", 1080, "",
     nullptr, "SOCKS5://proxy:1080/"},
    {"a+b-c.d://h/", SchemeKind::Other, "a+b-c.d", "h", "", "h", -1, "/", nullptr, "a+b-c.d://h/"},
    {"http://u:p@h:1/", SchemeKind::Http, "http", "u:p@h:1", "u:p", "h", 1, "/", nullptr,
     "http://u:p@h:1/"},
    {"http://u:p@ss@h/", SchemeKind::Http, "http", "u:p@ss@h", "u:p@ss", "h", -1, "/", nullptr,
     "http://u:p@ss@h/"},
    {"http://%41:%@h/", SchemeKind::Http, "http", "%41:%@h", "%41:%", "h", -1, "/", nullptr,
     "http://%41:%@h/"},
    {"http://@h/", SchemeKind::Http, "http", "@h", "", "h", -1, "/", nullptr, "http://@h/"},
    {"http://[::1]:8080/", SchemeKind::Http, "http", "[::1]:8080", "", "[::1]", 8080, "/", nullptr,
     "http://[::1]:8080/"},
    {"http://[fe80::1%25eth0]/", SchemeKind::Http, "http", "[fe80::1%25eth0]", "",
     "[fe80::1%25eth0]", -1, "/", nullptr, "http://[fe80::1%25eth0]/"},
    {"http://[v1.x:y]/", SchemeKind::Http, "http", "[v1.x:y]", "", "[v1.x:y]", -1, "/", nullptr,
     "http://[v1.x:y]/"},
    {"http://1.2.3.4:0/", SchemeKind::Http, "http", "1.2.3.4:0", "", "1.2.3.4", 0, "/", nullptr,
     "http://1.2.3.4:0/"},
    {"http://h:65535/", SchemeKind::Http, "http", "h:65535", "", "h", 65535, "/", nullptr,
     "http://h:65535/"},
    {"http://h:000080/", SchemeKind::Http, "http", "h:000080", "", "h", 80, "/", nullptr,
     "http://h:000080/"},
    {"http://h:/", SchemeKind::Http, "http", "h:", "", "h", -1, "/", nullptr, "http://h:/"},
    {"host:443", SchemeKind::None, "", "host:443", "", "host", 443, "", nullptr, "host:443"},
    {"localhost", SchemeKind::None, "", "localhost", "", "localhost", -1, "", nullptr, "localhost"},
    {"user:pw@proxy.example:3128", SchemeKind::None, "", "user:pw@proxy.example:3128", "user:pw",
     "proxy.example", 3128, "", nullptr, "user:pw@proxy.example:3128"},
    {"[2001:db8::7]:443", SchemeKind::None, "", "[2001:db8::7]:443", "", "[2001:db8::7]", 443, "",
     nullptr, "[2001:db8::7]:443"},
    // "mailto:" is no scheme without "//": the whole string is an authority.
    {"mailto:a@b", SchemeKind::None, "", "mailto:a@b", "mailto:a", "b", -1, "", nullptr,
     "mailto:a@b"},
};

TEST(Uri, ParsesComponentsAndPrintsTarget) {
  for (const Good& c : kGood) {
    SCOPED_TRACE(c.input);
    auto r = Uri::parse(c.input);
    ASSERT_TRUE(r.ok()) << uri_error_text(r.error());
    const Uri& u = *r;
    EXPECT_EQ(u.scheme_kind(), c.kind);
    EXPECT_EQ(u.scheme(), c.scheme);
    EXPECT_EQ(u.authority(), c.authority);
    EXPECT_EQ(u.has_authority(), *c.authority != '\0');
    EXPECT_EQ(u.userinfo(), c.userinfo);
    EXPECT_EQ(u.has_userinfo(), std::string_view(c.authority).find('@') != std::string_view::npos);
    EXPECT_EQ(u.host(), c.host);
    if (c.port < 0) {
      EXPECT_FALSE(u.port().has_value());
    } else {
      ASSERT_TRUE(u.port().has_value());
      EXPECT_EQ(*u.port(), c.port);
    }
    EXPECT_EQ(u.path(), c.path);
    EXPECT_EQ(u.has_query(), c.query != nullptr);
    // query() gives "" both for "/p" and for "/p?", so only has_query() above tells them apart.
    EXPECT_EQ(u.query(), c.query ? c.query : "");
    EXPECT_EQ(u.to_string(), c.printed);
    // printed_size() must match the length of to_string() exactly, including a "/" added for an
    // empty path and leaving out a dropped fragment.
    EXPECT_EQ(u.printed_size(), std::string_view(c.printed).size());

    // The printed form is itself a URI with the same parts.
    auto again = Uri::parse(u.to_string());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->to_string(), c.printed);
    EXPECT_EQ(again->authority(), u.authority());
    EXPECT_EQ(again->query(), u.query());
  }
}

// Shows how path_and_query() joins the two parts in each form of target, with the "?" included and
// the fragment left out.
TEST(Uri, PathAndQueryAndForms) {
  auto origin = Uri::parse("/a?b#c");
  ASSERT_TRUE(origin.ok());
  EXPECT_TRUE(origin->has_path_and_query());
  EXPECT_EQ(origin->path_and_query(), "/a?b");
  // The fragment can still be read from the parsed URI, although to_string() leaves it out.
  EXPECT_TRUE(origin->has_fragment());
  EXPECT_EQ(origin->fragment(), "c");

  auto bare = Uri::parse("http://h");
  ASSERT_TRUE(bare.ok());
  // A URI with a scheme has a path and query even when both are empty. The bare authority "h:1"
  // below returns the same empty text but reports false, so a caller must use the flag to tell the
  // two forms apart.
  EXPECT_TRUE(bare->has_path_and_query());
  EXPECT_EQ(bare->path_and_query(), "");

  auto query_only = Uri::parse("http://h?x");
  ASSERT_TRUE(query_only.ok());
  EXPECT_EQ(query_only->path_and_query(), "?x");

  auto authority = Uri::parse("h:1");
  ASSERT_TRUE(authority.ok());
  EXPECT_FALSE(authority->has_path_and_query());
  EXPECT_EQ(authority->path_and_query(), "");

  auto star = Uri::parse("*");
  ASSERT_TRUE(star.ok());
  EXPECT_TRUE(star->is_asterisk());
  EXPECT_EQ(star->path_and_query(), "*");
}

// host() keeps the brackets of an IP literal, and host_unbracketed() removes them. host_port()
// keeps them, since the port's colon would otherwise run into those of the address, and it leaves
// out any userinfo.
TEST(Uri, HostForms) {
  auto v6 = Uri::parse("http://u@[::1]:8080/");
  ASSERT_TRUE(v6.ok());
  EXPECT_TRUE(v6->is_ip_literal());
  EXPECT_EQ(v6->host(), "[::1]");
  EXPECT_EQ(v6->host_unbracketed(), "::1");
  EXPECT_EQ(v6->host_port(), "[::1]:8080");
  EXPECT_EQ(v6->port_text(), "8080");

  auto name = Uri::parse("http://a:b@Host.Example/");
  ASSERT_TRUE(name.ok());
  EXPECT_FALSE(name->is_ip_literal());
  EXPECT_EQ(name->host_unbracketed(), "Host.Example");
  // With no port in the input none is filled in from the scheme, so the result is the host alone.
  EXPECT_EQ(name->host_port(), "Host.Example");

  auto origin = Uri::parse("/x");
  ASSERT_TRUE(origin.ok());
  // A URI without an authority gives empty text from these accessors and not an error.
  EXPECT_EQ(origin->host_port(), "");
  EXPECT_EQ(origin->host_unbracketed(), "");
}

// The input is a std::string and not a C string, because one case holds a NUL byte and others are
// built to a given length.
struct Bad {
  std::string input;
  UriError error;
};

TEST(Uri, Errors) {
  // Each case pins which error is reported. "?q" lacks a path, but "host?q" is an authority
  // followed by something it can't carry, hence InvalidFormat. "mailto:x" has no "//", so "mailto"
  // is read as a host and "x" as its port. Bytes above 0x7f are refused in a host, though kGood
  // accepts them in a path. Port 65536 is one past the range, and the twenty-digit port must be
  // refused and not wrap round to a valid number.
  const Bad cases[] = {
      {"", UriError::Empty},
      {"/" + std::string(Uri::kMaxSize, 'a'), UriError::TooLong},
      {"/a b", UriError::InvalidUriChar},
      {"/a\tb", UriError::InvalidUriChar},
      {std::string("/a\0b", 4), UriError::InvalidUriChar},
      {"/a\x7f", UriError::InvalidUriChar},
      {"http://h/\r\n", UriError::InvalidUriChar},
      {"://h/", UriError::SchemeMissing},
      {"1http://h/", UriError::InvalidScheme},
      {"ht_tp://h/", UriError::InvalidScheme},
      {"+x://h/", UriError::InvalidScheme},
      {std::string(Uri::kMaxSchemeSize + 1, 'a') + "://h/", UriError::SchemeTooLong},
      {"http://", UriError::AuthorityMissing},
      {"http:///p", UriError::AuthorityMissing},
      {"http://?q", UriError::AuthorityMissing},
      {"?q", UriError::PathMissing},
      {"#f", UriError::PathMissing},
      {"proxy.example:3128/path", UriError::InvalidFormat},
      {"host?q", UriError::InvalidFormat},
      {"host#f", UriError::InvalidFormat},
      {"http:/x", UriError::InvalidFormat},
      {"http://user@/", UriError::InvalidAuthority},
      {"user@", UriError::InvalidAuthority},
      {"http://:80/", UriError::InvalidAuthority},
      {":80", UriError::InvalidAuthority},
      {"http://h<x/", UriError::InvalidAuthority},
      {"http://h\xc3\xa9/", UriError::InvalidAuthority},
      {"http://u[@h/", UriError::InvalidAuthority},
      {"http://[::1/", UriError::InvalidAuthority},
      {"http://[::1]x/", UriError::InvalidAuthority},
      {"http://[]/", UriError::InvalidAuthority},
      {"http://[1:2]/", UriError::InvalidAuthority},
      {"http://[::1::2]/", UriError::InvalidAuthority},
      {"http://[12345::]/", UriError::InvalidAuthority},
      {"http://[1:2:3:4:5:6:7:8:9]/", UriError::InvalidAuthority},
      {"http://[::1%eth0]/", UriError::InvalidAuthority},
      {"http://[v.x]/", UriError::InvalidAuthority},
      {"http://h:65536/", UriError::InvalidPort},
      {"http://h:99999999999999999999/", UriError::InvalidPort},
      {"http://h:8a/", UriError::InvalidPort},
      {"http://h:-1/", UriError::InvalidPort},
      {"host:80:90", UriError::InvalidPort},
      {"mailto:x", UriError::InvalidPort},
  };
  for (const Bad& c : cases) {
    // The cut keeps a failure message readable, since the TooLong input is longer than
    // Uri::kMaxSize.
    SCOPED_TRACE(c.input.substr(0, 80));
    auto r = Uri::parse(c.input);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error) << uri_error_text(r.error());
  }
}

TEST(Uri, LengthLimitIsInclusive) {
  // The slash counts towards the limit: 1 + (kMaxSize - 1) is exactly kMaxSize bytes, and one more
  // "a" goes over.
  std::string at_limit = "/" + std::string(Uri::kMaxSize - 1, 'a');
  EXPECT_TRUE(Uri::parse(at_limit).ok());
  EXPECT_FALSE(Uri::parse(at_limit + "a").ok());
}

TEST(Uri, IpLiterals) {
  for (const char* ok : {"::", "::1", "1::", "1:2:3:4:5:6:7:8", "1::8", "::ffff:1.2.3.4",
                         "1:2:3:4:5:6:1.2.3.4", "FE80::aBcD", "1:2:3:4:5:6:7::"}) {
    SCOPED_TRACE(ok);
    // The bracketed text alone is a whole URI in authority form, so nothing but the literal itself
    // can decide the result.
    EXPECT_TRUE(Uri::parse(std::string("[") + ok + "]").ok());
  }
  // Seven groups without "::" are too few, and eight groups leave nothing for a "::" to stand for.
  // A dotted part needs four numbers up to 255 with no leading zero, so "04" and "256" fail, and
  // it can't be the whole literal.
  for (const char* bad : {":", ":1", "1:", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8::", "1.2.3.4",
                          "::1.2.3", "::1.2.3.04", "::256.1.1.1", "1:::2", "g::"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Uri::parse(std::string("[") + bad + "]").ok());
  }
}

// from_parts() applies the parser's rules to pieces given separately, and its result prints as a
// parsed URI does: the empty path in the second case comes out as "/".
TEST(Uri, FromParts) {
  auto u = Uri::from_parts("https", "proxy.example:8443", "/");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->to_string(), "https://proxy.example:8443/");
  EXPECT_EQ(u->scheme_kind(), SchemeKind::Https);

  auto bare = Uri::from_parts("socks5h", "[::1]:1080", "");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->to_string(), "socks5h://[::1]:1080/");

  // The parts must come back as given: no smuggling of a path or a scheme.
  EXPECT_EQ(Uri::from_parts("http", "h/x", "/").error(), UriError::InvalidAuthority);
  EXPECT_EQ(Uri::from_parts("http", "h?x", "/").error(), UriError::InvalidAuthority);
  EXPECT_EQ(Uri::from_parts("http", "", "/").error(), UriError::AuthorityMissing);
  EXPECT_EQ(Uri::from_parts("http", "h@", "/").error(), UriError::InvalidAuthority);
  // A path that isn't empty has to start with "/". Joined without that check, "h" and "x" would
  // read as the host "hx".
  EXPECT_EQ(Uri::from_parts("http", "h", "x").error(), UriError::PathMissing);
}

// The texts are compared word for word, so a change of wording in uri_error_text() has to be made
// here as well.
TEST(Uri, ErrorTexts) {
  EXPECT_EQ(uri_error_text(UriError::InvalidUriChar), "invalid uri character");
  EXPECT_EQ(uri_error_text(UriError::InvalidScheme), "invalid scheme");
  EXPECT_EQ(uri_error_text(UriError::InvalidAuthority), "invalid authority");
  EXPECT_EQ(uri_error_text(UriError::InvalidPort), "invalid port");
  EXPECT_EQ(uri_error_text(UriError::InvalidFormat), "invalid format");
  EXPECT_EQ(uri_error_text(UriError::SchemeMissing), "scheme missing");
  EXPECT_EQ(uri_error_text(UriError::AuthorityMissing), "authority missing");
  EXPECT_EQ(uri_error_text(UriError::PathMissing), "path missing");
  EXPECT_EQ(uri_error_text(UriError::TooLong), "uri too long");
  EXPECT_EQ(uri_error_text(UriError::Empty), "empty string");
  EXPECT_EQ(uri_error_text(UriError::SchemeTooLong), "scheme too long");
}

}  // namespace
}  // namespace wendrel::core::http
