// The HTTP/1 body encoder: chunk framing, the end of a body, trailer blocks.
#include <gtest/gtest.h>

#include <string>

#include "core/http1/body_encoder.hpp"

namespace wendrel::core::http1 {
namespace {

using http::HeaderMap;
using http::HeaderName;
using http::HeaderValue;

// The parse result is dereferenced unchecked, so pass valid header names only.
std::vector<HeaderName> names(std::initializer_list<std::string_view> list) {
  std::vector<HeaderName> out;
  for (auto n : list) out.push_back(*HeaderName::parse(n));
  return out;
}

TEST(ChunkSize, UpperCaseHexWithoutLeadingZeros) {
  // The largest value needs all sixteen hex digits plus CRLF, 18 bytes in total, which is the most
  // a size line can take.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0\r\n"},
      {10, "A\r\n"},
      {255, "FF\r\n"},
      {4096, "1000\r\n"},
      {UINT64_MAX, "FFFFFFFFFFFFFFFF\r\n"},
  };
  for (auto [n, text] : cases) EXPECT_EQ(ChunkSize(n).view(), text);
}

TEST(Encoder, LengthRefusesWhatPassesTheDeclaredLength) {
  using Message = Encoder::Message;
  const std::pair<Message, std::string_view> sides[] = {
      {Message::Request, "request body longer than declared Content-Length"},
      {Message::Response, "response body longer than declared Content-Length"},
  };
  for (auto [message, longer] : sides) {
    Encoder e = Encoder::length(3, message);
    // Refusal is all or nothing: four bytes against three do not send the first three, and the
    // count stays usable for a smaller piece.
    auto refused = e.encode("abcd");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(encoder_error_text(refused.error()), longer);
    EXPECT_EQ(e.remaining(), 3u);  // nothing was framed
    EXPECT_EQ(e.encode("ab")->to_string(), "ab");
    // One byte is left after "ab", so two are refused and the single "c" then fits exactly.
    EXPECT_FALSE(e.encode("bc").ok());
    EXPECT_EQ(e.encode("c")->to_string(), "c");
    EXPECT_TRUE(e.is_eof());
    EXPECT_FALSE(e.encode("x").ok());
    EXPECT_TRUE(e.end().ok());
    Encoder short_body = Encoder::length(5, message);
    EXPECT_EQ(short_body.encode("ab")->to_string(), "ab");
    ASSERT_FALSE(short_body.end().ok());
    // end is called a second time and must fail again. Unlike the text for a long body, this one
    // says "request" for both sides.
    EXPECT_EQ(encoder_error_text(short_body.end().error()),
              "request body shorter than declared Content-Length");
  }
}

TEST(Encoder, NoBodyDropsEveryChunk) {
  Encoder e = Encoder::no_body();
  EXPECT_EQ(e.kind(), Encoder::Kind::Length);
  EXPECT_TRUE(e.is_eof());
  // Dropping is a success with an empty piece, whereas a length encoder that has reached its end
  // refuses further bytes, as "x" shows above.
  EXPECT_EQ(e.encode("abc")->size(), 0u);
  EXPECT_TRUE(e.is_eof());
  EXPECT_EQ(e.end()->size(), 0u);
}

TEST(Encoder, ChunkedPieces) {
  Encoder e = Encoder::chunked();
  EXPECT_EQ(e.encode("0123456789")->to_string(), "A\r\n0123456789\r\n");
  EXPECT_EQ(e.encode(std::string(255, 'x'))->to_string().substr(0, 4), "FF\r\n");
  EXPECT_EQ(e.end()->to_string(), "0\r\n\r\n");
  // Even after the final chunk a chunked encoder does not report the end through is_eof.
  EXPECT_FALSE(e.is_eof());
  EXPECT_EQ(Encoder::close_delimited().encode("abc")->to_string(), "abc");
  EXPECT_EQ(Encoder::close_delimited().end()->size(), 0u);
}

TEST(Encoder, TrailersKeepDeclaredAllowedNames) {
  // x-sum is appended twice on purpose: the trailer block carries only its last value, 3.
  HeaderMap t;
  ASSERT_TRUE(t.append(*HeaderName::parse("x-sum"), *HeaderValue::parse("1")).ok());
  ASSERT_TRUE(t.append(*HeaderName::parse("x-other"), *HeaderValue::parse("2")).ok());
  ASSERT_TRUE(t.append(*HeaderName::parse("x-sum"), *HeaderValue::parse("3")).ok());
  ASSERT_TRUE(t.append(*HeaderName::parse("content-length"), *HeaderValue::parse("4")).ok());
  EXPECT_EQ(Encoder::chunked(names({"x-sum"})).end_with_trailers(t)->to_string(),
            "0\r\nx-sum: 3\r\n\r\n");
  // Declaring a name is not enough: content-length is dropped as a trailer even when it is listed.
  EXPECT_EQ(Encoder::chunked(names({"content-length"})).end_with_trailers(t)->to_string(),
            "0\r\n\r\n");
  EXPECT_EQ(Encoder::chunked().end_with_trailers(t)->to_string(), "0\r\n\r\n");
  // The fields come out in the order of the map, not of the declared list, and a name declared
  // twice is written once.
  EXPECT_EQ(
      Encoder::chunked(names({"x-other", "x-sum", "x-sum"})).end_with_trailers(t)->to_string(),
      "0\r\nx-sum: 3\r\nx-other: 2\r\n\r\n");
  EXPECT_FALSE(Encoder::length(1, Encoder::Message::Request).end_with_trailers(t).ok());
}

TEST(Encoder, MovedTrailerPieceKeepsItsBytes) {
  HeaderMap t;
  ASSERT_TRUE(t.append(*HeaderName::parse("a"), *HeaderValue::parse("1")).ok());
  // The encoder is a temporary that is gone after this statement, so the piece must not depend on
  // it. Moving the piece must also leave no pointer into the storage of the old object.
  EncodedBuf piece = *Encoder::chunked(names({"a"})).end_with_trailers(t);
  EncodedBuf moved = std::move(piece);
  EXPECT_EQ(moved.to_string(), "0\r\na: 1\r\n\r\n");
}

}  // namespace
}  // namespace wendrel::core::http1
