// Pseudo-header fields of the send side, from a request's method and URL.
#include "core/http2/connection/headers_encode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/http2/frame/frame_encode.hpp"

namespace wendrel::core::http2::frame {
namespace {

std::optional<std::string> text(const std::optional<Bytes>& b) {
  if (!b) return std::nullopt;
  return std::string(b->view());
}

struct RequestCase {
  const char* method;
  const char* url;
  std::optional<std::string> scheme, authority, path;
};

void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.method << ' ' << c.url;
}

class RequestPseudo : public testing::TestWithParam<RequestCase> {};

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

TEST(ResponsePseudo, StatusAlone) {
  const PseudoHeaders p = response_pseudo_headers(204);
  EXPECT_EQ(p.status, 204);
  EXPECT_FALSE(p.method || p.scheme || p.authority || p.path || p.protocol);
}

// The block is encoded in place after the HEADERS head and cut again only
// when it does not fit: either way the frames are those of the block alone
// cut by the frame writer, and the encoder's table moves on the same.
TEST(EncodeHeadersFrame, SameFramesAsTheBlockCutByTheWriter) {
  auto url = http::Uri::parse("https://example.org/path?q");
  ASSERT_TRUE(url.ok());
  http::HeaderMap fields;
  for (int i = 0; i < 30; ++i) {
    auto name = http::HeaderName::parse("x-field-" + std::to_string(i));
    auto value = http::HeaderValue::parse(std::string(i * 11, 'a' + i % 26));
    ASSERT_TRUE(name && value);
    ASSERT_TRUE(fields.append(std::move(*name), std::move(*value)).ok());
  }
  const Headers record =
      headers_frame_new(StreamId::from_wire(3),
                        request_pseudo_headers(*http::Method::parse("PUT"), url.value()), fields);
  for (std::uint64_t frame_size : {1u, 64u, 1000u, 16384u}) {
    SCOPED_TRACE(frame_size);
    hpack::Encoder ours, alone;
    for (int round = 0; round < 2; ++round) {  // a cold, then a warm table
      std::string out = "prefix";
      encode_headers_frame(record, ours, frame_size, out);
      std::string block;
      hpack::HeaderList list(fields);
      list.add_pseudo(hpack::HeaderKind::Method, "PUT");
      list.add_pseudo(hpack::HeaderKind::Scheme, "https");
      list.add_pseudo(hpack::HeaderKind::Authority, "example.org");
      list.add_pseudo(hpack::HeaderKind::Path, "/path?q");
      hpack::hpack_encode_block(alone, list, block);
      std::string expected = "prefix";
      header_frames_encode(StreamId::from_wire(3), flags::kEndHeaders, block,
                           header_frame_budget(frame_size), expected);
      EXPECT_EQ(out, expected);
    }
  }
}

}  // namespace
}  // namespace wendrel::core::http2::frame
