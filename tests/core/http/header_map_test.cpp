// The native header map: order, removal, the index past the linear size,
// the name limit, copies and equality.
#include "core/http/header_map.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace wendrel::core::http {
namespace {

HeaderName name(std::string_view s) {
  return *HeaderName::parse(s);
}
HeaderValue value(std::string_view s) {
  return *HeaderValue::parse(s);
}

std::vector<std::string> names_of(const HeaderMap& m) {
  std::vector<std::string> out;
  for (const auto& e : m.entries()) out.emplace_back(e.name.view());
  return out;
}

TEST(HeaderName, ParseFoldsAndValidates) {
  EXPECT_EQ(name("Content-Type").view(), "content-type");
  EXPECT_TRUE(name("Content-Type").is_well_known());
  EXPECT_FALSE(name("X-Custom-Thing").is_well_known());
  EXPECT_FALSE(HeaderName::parse(""));
  EXPECT_FALSE(HeaderName::parse("a b"));
  EXPECT_FALSE(HeaderName::parse(std::string(65536, 'a')));
  EXPECT_TRUE(HeaderName::parse(std::string(65535, 'A')));
  EXPECT_EQ(HeaderName::parse(std::string(100, 'A'))->view(), std::string(100, 'a'));
}

TEST(HeaderValue, Alphabet) {
  for (int c = 0; c < 256; ++c) {
    const bool ok = c == '\t' || (c >= 0x20 && c != 0x7f);
    EXPECT_EQ(is_valid_header_value(std::string(1, static_cast<char>(c))), ok) << c;
  }
}

TEST(HeaderMap, AppendInsertRemoveOrder) {
  HeaderMap m;
  for (auto n : {"a", "b", "c", "d"}) ASSERT_TRUE(m.append(name(n), value("1")));
  ASSERT_TRUE(m.append(name("b"), value("2")));
  EXPECT_EQ(m.size(), 5u);
  EXPECT_TRUE(m.remove("b"));
  EXPECT_FALSE(m.remove("b"));
  EXPECT_EQ(names_of(m), (std::vector<std::string>{"a", "d", "c"}));
  EXPECT_EQ(m.size(), 3u);
  ASSERT_TRUE(m.insert(name("a"), value("9")));
  ASSERT_TRUE(m.insert(name("e"), value("5")));
  EXPECT_EQ(names_of(m), (std::vector<std::string>{"a", "d", "c", "e"}));
  EXPECT_EQ(m.first("a")->view(), "9");
}

// Names the random runs draw from: `others` names outside the vocabulary
// and every well-known name (whose filter bits are shared by tokens 64
// apart, and by other names).
std::vector<std::string> name_pool(int others) {
  std::vector<std::string> pool;
  for (int i = 0; i < others; ++i) pool.push_back("h" + std::to_string(i));
  for (const HeaderTokenRow& row : kHeaderTokenRows)
    if (row.name[0] != ':') pool.emplace_back(row.name);
  return pool;
}

// The indexed and linear maps must agree with a plain model through a long
// random mix of operations, across index growth and backward-shift deletion;
// with few distinct names at a time the map stays linear and searches by
// token and by filter bit.
class HeaderMapModel : public testing::TestWithParam<int> {};

TEST_P(HeaderMapModel, RandomOperationsMatchModel) {
  const std::vector<std::string> pool = name_pool(300);
  // A window of the pool a run draws from (0: all of it); small windows
  // keep the map linear.
  const std::size_t window = GetParam() ? static_cast<std::size_t>(GetParam()) : pool.size();
  std::mt19937 rng(7);
  HeaderMap m;
  std::vector<std::pair<std::string, std::vector<std::string>>> model;
  auto find = [&](const std::string& n) {
    for (std::size_t i = 0; i < model.size(); ++i)
      if (model[i].first == n) return static_cast<std::ptrdiff_t>(i);
    return std::ptrdiff_t{-1};
  };
  for (int step = 0; step < 20000; ++step) {
    const std::size_t start = (step / 500 * 37) % (pool.size() - window + 1);
    const std::string n = pool[start + rng() % window];
    const std::string v = std::to_string(step);
    const std::ptrdiff_t i = find(n);
    switch (rng() % 4) {
      case 0:
      case 1:
        ASSERT_TRUE(m.append(name(n), value(v)));
        if (i < 0)
          model.push_back({n, {v}});
        else
          model[i].second.push_back(v);
        break;
      case 2:
        ASSERT_TRUE(m.insert(name(n), value(v)));
        if (i < 0)
          model.push_back({n, {v}});
        else
          model[i].second = {v};
        break;
      case 3:
        ASSERT_EQ(m.remove(n), i >= 0);
        if (i >= 0) {
          model[i] = std::move(model.back());
          model.pop_back();
        }
        break;
    }
  }
  std::size_t total = 0;
  ASSERT_EQ(m.name_count(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    const auto& e = m.entries()[i];
    ASSERT_EQ(e.name.view(), model[i].first);
    ASSERT_EQ(e.value_count(), model[i].second.size());
    for (std::size_t k = 0; k < e.value_count(); ++k)
      ASSERT_EQ(e.value(k).view(), model[i].second[k]);
    ASSERT_EQ(m.find(model[i].first), &e);
    total += e.value_count();
  }
  for (const std::string& n : pool) ASSERT_EQ(m.find(n) != nullptr, find(n) >= 0) << n;
  EXPECT_EQ(m.size(), total);
  HeaderMap copy = m;
  EXPECT_TRUE(copy.equals(m));
  ASSERT_TRUE(copy.append(name("h1"), value("extra")));
  EXPECT_FALSE(copy.equals(m));
}

INSTANTIATE_TEST_SUITE_P(Windows, HeaderMapModel, testing::Values(12, 20, 0));

TEST(HeaderMap, LimitOfDistinctNames) {
  HeaderMap m;
  for (std::size_t i = 0; i < HeaderMap::kMaxNames; ++i)
    ASSERT_TRUE(m.append(name("n" + std::to_string(i)), value("v")));
  EXPECT_FALSE(m.append(name("n0"), value("v")));
  EXPECT_FALSE(m.insert(name("new"), value("v")));
  EXPECT_EQ(m.size(), HeaderMap::kMaxNames);
  EXPECT_TRUE(m.remove("n0"));
  EXPECT_TRUE(m.append(name("new"), value("v")));
  for (std::size_t i = 1; i < HeaderMap::kMaxNames; ++i)
    ASSERT_NE(m.find("n" + std::to_string(i)), nullptr);
}

TEST(HeaderMap, EqualityIgnoresNameOrderAndSensitivity) {
  HeaderMap a, b;
  ASSERT_TRUE(a.append(name("x"), value("1")));
  ASSERT_TRUE(a.append(name("y"), value("2")));
  ASSERT_TRUE(b.append(name("y"), HeaderValue::from_valid(Bytes("2"), true)));
  ASSERT_TRUE(b.append(name("x"), value("1")));
  EXPECT_TRUE(a.equals(b));
  ASSERT_TRUE(b.append(name("x"), value("3")));
  EXPECT_FALSE(a.equals(b));
}

}  // namespace
}  // namespace wendrel::core::http

namespace wendrel::core::http {
namespace {

// The word-at-a-time fold of tokenized names must agree with the validating
// parse for every token byte, at every position of names of many lengths.
TEST(HeaderName, FromTokenAgreesWithParse) {
  const std::string alphabet =
      "!#$%&'*+-.^_`|~0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::size_t len = 1; len <= 70; ++len) {
    for (std::size_t k = 0; k < alphabet.size(); ++k) {
      std::string name(len, 'Q');
      name[(k * 7) % len] = alphabet[k];
      ASSERT_EQ(HeaderName::from_token(name).view(), HeaderName::parse(name)->view()) << name;
    }
  }
  EXPECT_TRUE(HeaderName::from_token("Content-Length").is_well_known());
}

}  // namespace
}  // namespace wendrel::core::http

namespace wendrel::core::http {
namespace {

TEST(HeaderName, TokenLookupFindsEveryNameAndNoOther) {
  for (std::size_t i = 0; i < kHeaderTokenCount; ++i) {
    const std::string_view known = kHeaderTokenRows[i].name;
    EXPECT_EQ(header_token_of(known), static_cast<HeaderToken>(i)) << known;
    std::string other(known);
    other.back() = other.back() == 'x' ? 'y' : 'x';
    EXPECT_EQ(header_token_of(other), HeaderToken::Other) << other;
    EXPECT_EQ(header_token_of(other + "s"), HeaderToken::Other);
  }
  EXPECT_EQ(header_token_of(""), HeaderToken::Other);
}

}  // namespace
}  // namespace wendrel::core::http
