// Response head parsing: shared storage of the values, and the same result
// whatever the feed split.
#include <gtest/gtest.h>

#include <string>

#include "core/base/ascii.hpp"
#include "core/http1/response_decode.hpp"

namespace wendrel::core::http1 {
namespace {

TEST(ResponseHead, LongValuesShareOneBlock) {
  Codec codec;
  const std::string a(40, 'a'), b(50, 'b');
  auto r = decode_response_head(codec, "HTTP/1.1 200 OK\r\nX-A: " + a + "\r\nX-B: " + b +
                                           "\r\nX-C: short\r\nContent-Length: 2\r\n\r\nhi");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  const http::HeaderMap& m = (*r)->headers;
  const std::string_view va = m.first("x-a")->view(), vb = m.first("x-b")->view();
  EXPECT_EQ(va, a);
  EXPECT_EQ(vb, b);
  // Both views lie in one copy of the head, in wire order.
  EXPECT_EQ(vb.data() - va.data(), static_cast<std::ptrdiff_t>(a.size() + 7));
  EXPECT_EQ(codec.read_buf.view(), "hi");
}

// Names outside the vocabulary, short and long, come out folded; a long one
// is folded in the head's copy without touching the values next to it.
TEST(ResponseHead, UnknownNamesAreFolded) {
  Codec codec;
  const std::string long_name = "X-" + std::string(40, 'N') + "-End";
  auto r = decode_response_head(codec, "HTTP/1.1 200 OK\r\nX-Short-Name: A\r\n" + long_name + ": " +
                                           std::string(40, 'V') + "\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  const http::HeaderMap& m = (*r)->headers;
  std::string lower = long_name;
  for (char& c : lower) c = ascii_lower(c);
  ASSERT_NE(m.first("x-short-name"), nullptr);
  EXPECT_EQ(m.first("x-short-name")->view(), "A");
  ASSERT_NE(m.find(lower), nullptr);
  EXPECT_EQ(m.find(lower)->name.view(), lower);
  EXPECT_EQ(m.first(lower)->view(), std::string(40, 'V'));
  EXPECT_EQ(m.first("content-length")->view(), "0");
}

TEST(ResponseHead, OneByteFeedsGiveTheSameHead) {
  std::string wire = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 60; ++i)
    wire += "X-" + std::to_string(i) + ": " + std::string(i, 'v') + "\r\n";
  wire += "Transfer-Encoding: chunked\r\n\r\n";
  Codec whole;
  auto expected = decode_response_head(whole, wire);
  ASSERT_TRUE(expected.ok() && expected->has_value());
  Codec split;
  std::optional<ResponseHead> got;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    auto r = decode_response_head(split, std::string_view(&wire[i], 1));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->has_value(), i + 1 == wire.size()) << i;
    if (r->has_value()) got = std::move(**r);
  }
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->length, DecodedLength::chunked());
  EXPECT_TRUE(got->headers.equals((*expected)->headers));
}

TEST(ResponseHead, TokenizerFailuresMapToParseKinds) {
  // `bad`: where the tokenizer stops (a bad version at its start), the
  // offset the error keeps.
  struct Case {
    std::string_view wire;
    std::string_view bad;
    Parse expected;
  };
  const Case cases[] = {
      {"HTTP/1.1 2000 OK\r\n\r\n", "0 OK", Parse::Kind::Status},
      {"HTTP/1.3 200 OK\r\n\r\n", "HTTP/1.3", Parse::Kind::Version},
      {"HTTP/1.1 200 OK\r\nA B: c\r\n\r\n", " B:", Parse::header(HeaderParseKind::Token)},
      {"HTTP/1.1 200 OK\r\nA: \x7f\r\n\r\n", "\x7f", Parse::header(HeaderParseKind::Token)},
  };
  for (const Case& c : cases) {
    Codec codec;
    auto r = decode_response_head(codec, c.wire);
    ASSERT_FALSE(r.ok()) << c.wire;
    EXPECT_EQ(parse_debug(r.error()), parse_debug(c.expected)) << c.wire;
    EXPECT_EQ(r.error().offset(), c.wire.find(c.bad)) << c.wire;
  }
}

}  // namespace
}  // namespace wendrel::core::http1
