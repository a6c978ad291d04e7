// The HEADERS record: its construction and sizes, and the pseudo-header
// fields of the send side from a request's method and URL or a status.
#include "core/http2/frame/headers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace wendrel::core::http2::frame {
namespace {

// Builds HEADERS records and pseudo-header sets and checks their flags, their counted sizes and
// which fields are present. The record tests get their fields from map_of, which appends instead
// of replacing, so a repeated name keeps both values. Its names and values must be valid, because
// the parse results are dereferenced directly. The request tests run one body over a table of
// method and URL pairs, parsing both before request_pseudo_headers splits them into fields.
http::HeaderMap map_of(std::initializer_list<std::pair<const char*, const char*>> fields) {
  http::HeaderMap m;
  for (auto [n, v] : fields) {
    auto s = m.append(*http::HeaderName::parse(n), *http::HeaderValue::parse(v));
    EXPECT_TRUE(s.ok());
  }
  return m;
}

TEST(HeadersRecord, FieldSizeCountsEveryValue) {
  struct Case {
    http::HeaderMap fields;
    std::uint64_t size;
  };
  // A field costs its name length plus its value length plus 32. The second case is 41 + 36 = 77.
  // In the third the repeated name is charged again for its second value, giving 82.
  Case cases[] = {
      {map_of({}), 0},
      {map_of({{"x-name", "abc"}, {"x-y", "1"}}), (6 + 3 + 32) + (3 + 1 + 32)},
      {map_of({{"x-name", "abc"}, {"x-name", "def"}}), 2 * (6 + 3 + 32)},
      // A well-known name counts its canonical lower-case text.
      {map_of({{"Content-Length", "10"}}), 14 + 2 + 32},
  };
  for (Case& c : cases) {
    // The map is moved into the record, which is why the loop takes each case by non-const
    // reference.
    const Headers h = headers_frame_new(StreamId::from_wire(1), {}, std::move(c.fields));
    EXPECT_EQ(h.header_block.field_size, c.size);
    // The size stored at construction must agree with one computed afresh from the map.
    EXPECT_EQ(h.header_block.field_size, header_map_field_size(h.header_block.fields));
    EXPECT_FALSE(h.header_block.is_over_size);
    EXPECT_FALSE(h.stream_dependency.has_value());
  }
}

TEST(HeadersRecord, FlagsOfRequestAndTrailerRecords) {
  const Headers req = headers_frame_new(StreamId::from_wire(3), {}, map_of({}));
  // 0x4 is the end-of-headers bit alone: a new request record does not end its stream.
  EXPECT_EQ(req.flags, 0x4);
  EXPECT_EQ(req.stream_id.value(), 3u);
  EXPECT_TRUE(req.is_end_headers());
  EXPECT_FALSE(req.is_end_stream());
  const Headers tr = trailers_frame_new(StreamId::from_wire(3), map_of({{"a", "b"}}));
  // Trailers come last on a stream, so end-of-stream (0x1) is set as well: 0x4 + 0x1 = 0x5.
  EXPECT_EQ(tr.flags, 0x5);
  EXPECT_EQ(tr.header_block.field_size, 1u + 1 + 32);
  EXPECT_FALSE(tr.header_block.pseudo.method.has_value());
}

TEST(HeadersRecord, PseudoSlotsCountWithTheirColonButNotProtocol) {
  PseudoHeaders p;
  EXPECT_EQ(p.counted_size(), 0u);
  p.status = 200;
  // ":status" is 7 bytes with its colon and the code is 3 digits, so 7 + 3 + 32 = 42.
  EXPECT_EQ(p.counted_size(), 42u);
  p.method = http::Method::parse("GET");
  p.path = Bytes("/");
  p.authority = Bytes("x");
  p.scheme = Bytes("https");
  p.protocol = Bytes("websocket");
  // The sum is 42 + 42 + 38 + 43 + 44 = 209. The protocol is set by now but adds nothing.
  EXPECT_EQ(p.counted_size(), 42u + (7 + 3 + 32) + (5 + 1 + 32) + (10 + 1 + 32) + (7 + 5 + 32));
  // A method outside the common set is counted by its own text: 8 bytes instead of 3 raises the
  // total to 214.
  p.method = http::Method::parse("M-SEARCH");
  EXPECT_EQ(p.counted_size(), 42u + (7 + 8 + 32) + (5 + 1 + 32) + (10 + 1 + 32) + (7 + 5 + 32));
}

// Keeps an absent field distinct from an empty one, so the comparisons below can tell them apart.
std::optional<std::string> text(const std::optional<Bytes>& b) {
  if (!b) return std::nullopt;
  return std::string(b->view());
}

// A nullopt in the last three members means the field must be absent, not merely empty.
struct RequestCase {
  const char* method;
  const char* url;
  std::optional<std::string> scheme, authority, path;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter.
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.method << ' ' << c.url;
}

class RequestPseudo : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestPseudo, FromMethodAndUrl) {
  const RequestCase& c = GetParam();
  auto url = http::Uri::parse(c.url);
  // ASSERT, not EXPECT, because value() is read below and needs a successful parse.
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

// The fragment and user info are dropped, and the scheme is lower-cased while the host keeps its
// case. A missing path becomes "/", even before a query, but "*" for OPTIONS with a bare
// authority. CONNECT keeps only the authority, even when the URL has a scheme and path.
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

}  // namespace
}  // namespace wendrel::core::http2::frame
