// The header-token vocabulary: each flag marks exactly the names the
// protocol rules list, and the static indexes are those of the HPACK table.
#include "core/http/header_token.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "core/http/header.hpp"

namespace wendrel::core::http {
namespace {

// Row i of kHeaderTokenRows must describe the token whose value is i, since the loop index serves
// as both. The set sorts the names, so an expected list need not follow the table's order, and
// comparing whole sets catches a flag set on a wrong name as well as one that is missing. The
// views point into the table, so no name is copied.
std::set<std::string_view> names_with(HeaderTokenFlag flag) {
  std::set<std::string_view> out;
  for (std::size_t i = 0; i < kHeaderTokenCount; ++i)
    if (header_token_has(static_cast<HeaderToken>(i), flag)) out.insert(kHeaderTokenRows[i].name);
  return out;
}

// Flags are independent bits of one name, so names recur across the lists: "transfer-encoding" is
// framing, connection-specific and forbidden in trailers at once. A name added to the table with
// one of these flags must be added to the matching list here too.
TEST(HeaderToken, FlagsMarkTheListedNames) {
  EXPECT_EQ(names_with(kFramingField),
            (std::set<std::string_view>{"content-length", "transfer-encoding"}));
  EXPECT_EQ(names_with(kConnectionSpecific),
            (std::set<std::string_view>{"connection", "keep-alive", "proxy-connection",
                                        "transfer-encoding", "upgrade"}));
  EXPECT_EQ(names_with(kForbiddenTrailer),
            (std::set<std::string_view>{"authorization", "cache-control", "content-encoding",
                                        "content-length", "content-range", "content-type", "host",
                                        "max-forwards", "set-cookie", "te", "trailer",
                                        "transfer-encoding"}));
  EXPECT_EQ(
      names_with(kNeverIndexed),
      (std::set<std::string_view>{"age", "authorization", "content-length", "cookie", "etag",
                                  "if-modified-since", "if-none-match", "location", "set-cookie"}));
  EXPECT_EQ(names_with(kPseudoHeader),
            (std::set<std::string_view>{":authority", ":method", ":path", ":protocol", ":scheme",
                                        ":status"}));
  // Other is the token of names outside the vocabulary, so it has no listed name to appear in the
  // sets above and is asked about directly.
  EXPECT_FALSE(header_token_has(HeaderToken::Other, kFramingField));
}

// HPACK gives some names several static entries, one for each common value: ":method" fills 2 and
// 3, and ":status" starts at 8. The lowest one is expected. HPACK counts from 1, which leaves 0
// free to mean that the name has no static entry, as for ":protocol" and "te".
TEST(HeaderToken, StaticIndexIsTheFirstEntryOfTheName) {
  EXPECT_EQ(hpack_static_name_index(HeaderToken::PseudoAuthority), 1);
  EXPECT_EQ(hpack_static_name_index(HeaderToken::PseudoMethod), 2);
  EXPECT_EQ(hpack_static_name_index(HeaderToken::PseudoStatus), 8);
  EXPECT_EQ(hpack_static_name_index(HeaderToken::AcceptEncoding), 16);
  EXPECT_EQ(hpack_static_name_index(HeaderToken::WwwAuthenticate), 61);
  EXPECT_EQ(hpack_static_name_index(HeaderToken::PseudoProtocol), 0);
  EXPECT_EQ(hpack_static_name_index(HeaderToken::Te), 0);
  EXPECT_EQ(hpack_static_name_index(HeaderToken::Other), 0);
}

// Parsing folds the case before the token is looked up, so the mixed-case spelling still gets its
// token and flags. A name outside the vocabulary keeps its own folded text, because the token
// Other can't supply it.
TEST(HeaderToken, NameCarriesItsToken) {
  const HeaderName te = *HeaderName::parse("Transfer-Encoding");
  EXPECT_EQ(te.token(), HeaderToken::TransferEncoding);
  EXPECT_TRUE(te.has(kConnectionSpecific));
  EXPECT_EQ(te.view(), "transfer-encoding");
  const HeaderName custom = *HeaderName::parse("X-Custom");
  EXPECT_EQ(custom.token(), HeaderToken::Other);
  EXPECT_FALSE(custom.has(kForbiddenTrailer));
  EXPECT_EQ(custom.view(), "x-custom");
}

}  // namespace
}  // namespace wendrel::core::http
