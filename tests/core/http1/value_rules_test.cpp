// The HTTP/1 header value rules and the error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http1/error.hpp"
#include "core/http1/value_rules.hpp"

namespace wendrel::core::http1 {
namespace {

using http::HeaderMap;
using http::HeaderName;
using http::HeaderValue;

// Names and values must be valid, since the parse results are dereferenced directly. The check is
// an EXPECT because ASSERT cannot be used in a function that returns a value. Repeated names are
// appended and not replaced, which the trailer and write tests rely on.
HeaderMap map_of(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  HeaderMap m;
  for (auto [n, v] : pairs)
    EXPECT_TRUE(m.append(*HeaderName::parse(n), *HeaderValue::parse(v)).ok());
  return m;
}

struct BoolCase {
  std::string_view value;
  bool expected;
};

TEST(ValueRules, ConnectionTokens) {
  // The value is split at commas, and each element is trimmed and compared whole without regard to
  // case, so "keep-alive;x" does not match. One byte outside ASCII spoils the whole value here,
  // unlike for close below.
  const BoolCase keep_alive[] = {
      {"Keep-Alive", true},    {"close, keep-alive", true}, {" keep-alive ", true},
      {"keep-alive;x", false}, {"keep-alive, \xE9", false}, {"", false},
  };
  for (const auto& c : keep_alive) EXPECT_EQ(connection_keep_alive(c.value), c.expected) << c.value;
  // A close element counts whatever the other elements hold.
  const BoolCase close[] = {
      {"Upgrade, CLOSE", true},
      {"closed", false},
      {"", false},
      {",close,", true},
      {"CLOSE", true},
      {"cl,se", false},
      {"clos", false},
      {"close\t, x", true},
      {"close, \xE9", true},
      {"\xE9, close", true},
      {"\xE9"
       "close, x",
       false},
      {"x,\x01close", false},
      {"keep-alive", false},
      {"keep-alive, close", true},
  };
  // Only the element itself has to be intact: "\xE9, close" counts, but \xE9 joined to "close"
  // does not. That literal is written in two pieces because "c" is a hex digit and would be read
  // as part of the escape.
  for (const auto& c : close) EXPECT_EQ(connection_close(c.value), c.expected) << c.value;
}

TEST(ValueRules, ConnectionOptionsCloseWins) {
  const struct {
    std::vector<std::string_view> values;
    bool http11, http10;  // keep_alive for each version
  } cases[] = {
      {{}, true, false},
      {{"keep-alive"}, true, true},
      {{"Keep-Alive"}, true, true},
      {{"close"}, false, false},
      {{"close", "keep-alive"}, false, false},
      {{"keep-alive", "close"}, false, false},
      {{"close, keep-alive"}, false, false},
      {{"keep-alive, close"}, false, false},
      {{"\xE9, close"}, false, false},
      {{"\xE9, keep-alive"}, true, false},  // keep-alive is read from value text only
      {{"upgrade"}, true, false},
      {{"upgrade", "keep-alive"}, true, true},
  };
  // All values of a row go into one ConnectionOptions, as with repeated header lines. A close seen
  // anywhere wins in either order. With neither option seen the version decides: HTTP/1.1 stays
  // open and HTTP/1.0 does not.
  for (const auto& c : cases) {
    ConnectionOptions options;
    for (std::string_view v : c.values) options.add(v);
    EXPECT_EQ(options.keep_alive(true), c.http11) << testing::PrintToString(c.values);
    EXPECT_EQ(options.keep_alive(false), c.http10) << testing::PrintToString(c.values);
  }
  // The shortcut for the common value agrees with the list rules.
  for (std::string_view v : {"keep-alive", "Keep-Alive", "KEEP-ALIVE", "keep-alivf", "keep_alive",
                             "keep-alive ", "keep-\xC1live"}) {
    ConnectionOptions options;
    options.add(v);
    // Asking as HTTP/1.0 makes the answer depend on keep-alive having been recognised, as the
    // default there is false. The near misses differ in one byte; \xC1 is "A" with the top bit
    // set, which careless case folding could accept.
    EXPECT_EQ(options.keep_alive(false), connection_keep_alive(v) && !connection_close(v)) << v;
  }
}

TEST(ValueRules, IsChunked) {
  // Only the last element counts. "gzip, chunked," ends in an empty element and so is not chunked,
  // and a byte outside ASCII rules out the whole value.
  const BoolCase cases[] = {
      {"chunked", true},        {"gzip, chunked", true},   {"gzip,Chunked ", true},
      {"chunked, gzip", false}, {"gzip, chunked,", false}, {"", false},
      {"\xFF, chunked", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_chunked(c.value), c.expected) << c.value;
}

TEST(ValueRules, ContentLengthParseAll) {
  struct Case {
    std::vector<std::string_view> values;
    std::optional<std::uint64_t> expected;
  };
  // Every element of every value must be a plain number, and all must agree. Signs and empty
  // elements fail, while leading zeros and outer spaces pass, so " 007 " is 7. The largest 64-bit
  // number passes and one more fails, although both have 20 digits. A missing header also gives
  // nullopt, so the result alone does not tell absent from invalid.
  const Case cases[] = {
      {{"5"}, 5},
      {{"5, 5"}, 5},
      {{"5", "5"}, 5},
      {{"5,6"}, std::nullopt},
      {{"5", "6"}, std::nullopt},
      {{""}, std::nullopt},
      {{"5,"}, std::nullopt},
      {{",5"}, std::nullopt},
      {{"+5"}, std::nullopt},
      {{" 007 "}, 7},
      {{"18446744073709551615"}, UINT64_MAX},
      {{"18446744073709551616"}, std::nullopt},
      {{"99999999999999999999"}, std::nullopt},
      {{"5", "x"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    HeaderMap m;
    for (auto v : c.values)
      ASSERT_TRUE(m.append(*HeaderName::parse("content-length"), *HeaderValue::parse(v)).ok());
    EXPECT_EQ(content_length_parse_all(m), c.expected) << (c.values.empty() ? "" : c.values[0]);
  }
}

std::vector<std::string> names_of(const HeaderMap& m) {
  std::vector<std::string> out;
  TrailerFieldNames names(m);
  while (auto n = names.next()) out.emplace_back(n->view());
  return out;
}

TEST(ValueRules, TrailerFieldNames) {
  using V = std::vector<std::string>;
  // Names come out in lower case, in header order, with repeats kept.
  EXPECT_EQ(names_of(map_of({{"trailer", "Expires, X-Sum"}, {"trailer", "x-sum"}})),
            (V{"expires", "x-sum", "x-sum"}));
  // An element that is no valid name is skipped alone, and the walk goes on to "c".
  EXPECT_EQ(names_of(map_of({{"trailer", "a b, c"}})), (V{"c"}));
  EXPECT_EQ(names_of(map_of({{"trailer", ", ,"}})), V{});
  // A byte outside ASCII drops its whole value, including the good "x-a" before it; the next
  // trailer line is still read.
  EXPECT_EQ(names_of(map_of({{"trailer", "x-a, \xFF"}, {"trailer", "b"}})), (V{"b"}));
  EXPECT_EQ(names_of(HeaderMap()), V{});
}

TEST(ValueRules, WriteHeaders) {
  HeaderMap m = map_of({{"a", "1"}, {"b", "2"}, {"a", "3"}, {"e", ""}});
  std::string out;
  write_headers(m, out);
  // Lines are grouped by name, so the second "a" moves ahead of "b". An empty value still gets its
  // colon and space.
  EXPECT_EQ(out, "a: 1\r\na: 3\r\nb: 2\r\ne: \r\n");
  // Each line costs name, value and 4 bytes for ": " and CRLF: three lines of 6 and one of 5 make
  // 23. The size must match the written bytes exactly.
  EXPECT_EQ(headers_wire_size(m), out.size());
}

TEST(ErrorKinds, DebugNamesAndDisplayTexts) {
  EXPECT_EQ(parse_debug(Parse::Kind::Method), "Method");
  EXPECT_EQ(parse_debug(Parse::Kind::UriTooLong), "UriTooLong");
  EXPECT_EQ(parse_debug(Parse::Kind::Internal), "Internal");
  EXPECT_EQ(parse_debug(Parse::header(HeaderParseKind::Token)), "Header(Token)");
  EXPECT_EQ(parse_debug(Parse::header(HeaderParseKind::ContentLengthInvalid)),
            "Header(ContentLengthInvalid)");
  EXPECT_EQ(parse_debug(Parse::header(HeaderParseKind::TransferEncodingUnexpected)),
            "Header(TransferEncodingUnexpected)");
  EXPECT_EQ(h1_error_display(H1Error{H1UserErrorKind::UnexpectedHeader}),
            "user sent unexpected header");
  EXPECT_EQ(h1_error_display(H1Error{H1UserErrorKind::UnsupportedStatusCode}),
            "response has 1xx status code, not supported by server");
  // Equality has to look at the header detail too, not just at the outer kind.
  EXPECT_FALSE(Parse::header(HeaderParseKind::Token) ==
               Parse::header(HeaderParseKind::ContentLengthInvalid));
}

}  // namespace
}  // namespace wendrel::core::http1
