// Request methods: the nine standard names, extension tokens, the alphabet.
#include "core/http/method.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wendrel::core::http {
namespace {

// Matching is by exact bytes. Each standard name must survive the round trip from text to kind and
// back to the same text through standard_method_name.
TEST(Method, StandardNamesOnlyInExactUpperCase) {
  const std::pair<const char*, MethodKind> standard[] = {
      {"OPTIONS", MethodKind::Options}, {"GET", MethodKind::Get},
      {"POST", MethodKind::Post},       {"PUT", MethodKind::Put},
      {"DELETE", MethodKind::Delete},   {"HEAD", MethodKind::Head},
      {"TRACE", MethodKind::Trace},     {"CONNECT", MethodKind::Connect},
      {"PATCH", MethodKind::Patch},
  };
  for (auto [name, kind] : standard) {
    SCOPED_TRACE(name);
    auto m = Method::parse(name);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind(), kind);
    EXPECT_FALSE(m->is_extension());
    EXPECT_EQ(m->name(), name);
    EXPECT_EQ(standard_method_name(kind), name);
  }
  // Near misses of GET by case, by one letter more and by one letter less must stay extensions
  // with their spelling kept. The last entry runs through the punctuation that a token may
  // contain.
  for (const char* ext : {"get", "Get", "GETS", "GE", "PRI", "M-SEARCH", "x!#$%&'*+-.^_`|~9"}) {
    SCOPED_TRACE(ext);
    auto m = Method::parse(ext);
    ASSERT_TRUE(m.has_value());
    EXPECT_TRUE(m->is_extension());
    EXPECT_EQ(m->name(), ext);
  }
}

TEST(Method, RefusesNonTokens) {
  // The explicit length 3 keeps the NUL inside the last string; without it the string would end at
  // "A", which is a valid extension method.
  for (std::string bad : {std::string(), std::string("GE T"), std::string("GET/"),
                          std::string("G\"T"), std::string("(GET)"), std::string("GET\r"),
                          std::string("G\x80T"), std::string("A\0B", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Method::parse(bad).has_value());
  }
  EXPECT_EQ(method_error_text(MethodError::Invalid), "invalid HTTP method");
}

// A default-built Method equals GET. Extension methods compare by their text with case counted, so
// "purge" and "PURGE" are different methods.
TEST(Method, Equality) {
  EXPECT_EQ(*Method::parse("GET"), Method());
  EXPECT_EQ(*Method::parse("GET"), MethodKind::Get);
  EXPECT_EQ(*Method::parse("purge"), *Method::parse("purge"));
  EXPECT_FALSE(*Method::parse("purge") == *Method::parse("PURGE"));
}

}  // namespace
}  // namespace wendrel::core::http
