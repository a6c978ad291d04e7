// Pseudo-header fields of the send side, from a request's method and URL.
#include "core/http2/frame/send_headers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace wendrel::core::http2::frame {
namespace {

// Copies the bytes into a string so that a failed comparison prints readable text. An absent field
// stays nullopt, which differs from a field that is present but empty.
std::optional<std::string> text(const std::optional<Bytes>& b) {
  if (!b) return std::nullopt;
  return std::string(b->view());
}

// A nullopt in the last three members means that the pseudo-header field must be absent, not
// empty.
struct RequestCase {
  const char* method;
  const char* url;
  std::optional<std::string> scheme, authority, path;
};

class RequestPseudo : public testing::TestWithParam<RequestCase> {};

// The parses are asserted first, since a failure there would leave nothing to dereference below.
// The method must come back exactly as written: the row with "get" expects lowercase. Protocol and
// status must stay unset for each row, CONNECT included.
TEST_P(RequestPseudo, FromMethodAndUrl) {
  const RequestCase& c = GetParam();
  auto url = http::Uri::parse(c.url);
  ASSERT_TRUE(url.ok());
  auto method = http::Method::parse(c.method);
  ASSERT_TRUE(method);
  const PseudoHeaders p = request_pseudo_headers(*method, url.value());
  ASSERT_TRUE(p.method);
  EXPECT_EQ(p.method->name(), c.method);
  EXPECT_EQ(text(p.scheme), c.scheme);
  EXPECT_EQ(text(p.authority), c.authority);
  EXPECT_EQ(text(p.path), c.path);
  EXPECT_FALSE(p.protocol);
  EXPECT_FALSE(p.status);
}

const auto none = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    All, RequestPseudo,
    testing::Values(RequestCase{"GET", "/", none, none, "/"},
                    RequestCase{"GET", "/a/b?c=d#frag", none, none, "/a/b?c=d"},
                    RequestCase{"GET", "http://a/", "http", "a", "/"},
                    RequestCase{"POST", "HTTPS://Example.org:8443/x?y", "https", "Example.org:8443",
                                "/x?y"},
                    RequestCase{"GET", "http://a", "http", "a", "/"},
                    RequestCase{"GET", "http://a?q=1", "http", "a", "/?q=1"},
                    RequestCase{"GET", "ftp://h/f", "ftp", "h", "/f"},
                    RequestCase{"GET", "http://user:pw@h:1/x", "http", "h:1", "/x"},
                    RequestCase{"GET", "https://[::1]:8/", "https", "[::1]:8", "/"},
                    RequestCase{"OPTIONS", "*", none, none, "*"},
                    RequestCase{"OPTIONS", "example.org:443", none, "example.org:443", "*"},
                    RequestCase{"GET", "example.org:443", none, "example.org:443", "/"},
                    RequestCase{"get", "example.org", none, "example.org", "/"},
                    RequestCase{"CONNECT", "example.org:443", none, "example.org:443", none},
                    RequestCase{"CONNECT", "https://proxy.example:8443/tunnel?x", none,
                                "proxy.example:8443", none},
                    RequestCase{"CONNECT", "/only-a-path", none, none, none}));

// The five request-side fields are joined with "or", so a single one that is set fails the check.
TEST(ResponsePseudo, StatusAlone) {
  const PseudoHeaders p = response_pseudo_headers(204);
  EXPECT_EQ(p.status, 204);
  EXPECT_FALSE(p.method || p.scheme || p.authority || p.path || p.protocol);
}

}  // namespace
}  // namespace wendrel::core::http2::frame
