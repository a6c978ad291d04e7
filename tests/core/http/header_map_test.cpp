// The native header map: order, removal, the index past the linear size,
// the name limit, copies, snapshots and equality.
#include "core/http/header_map.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <tuple>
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

// Every pair with its sensitivity flag, in iteration order.
using Pairs = std::vector<std::tuple<std::string, std::string, bool>>;

Pairs pairs_of(std::span<const HeaderMap::Entry> entries) {
  Pairs out;
  for (const auto& e : entries)
    e.for_each_value([&](const HeaderValue& v) {
      out.emplace_back(std::string(e.name.view()), std::string(v.view()), v.is_sensitive());
    });
  return out;
}

// A map of `names` names (more than kLinearNames builds the index) with
// well-known and other names, inline and shared values, a name with three
// values and a sensitive value.
HeaderMap sample_map(int names) {
  HeaderMap m;
  const std::string long_value(40, 'L');
  EXPECT_TRUE(m.append(name("content-type"), value("text/plain")));
  EXPECT_TRUE(m.append(name("cookie"), HeaderValue::from_valid(Bytes("secret=1"), true)));
  for (int i = 0; i < names - 2; ++i) {
    const std::string n = "x-n" + std::to_string(i);
    EXPECT_TRUE(m.append(name(n), value(i % 2 ? long_value + std::to_string(i) : "v")));
  }
  EXPECT_TRUE(m.append(name("x-n0"), value(long_value)));
  EXPECT_TRUE(m.append(name("x-n0"), value("third")));
  return m;
}

// A change applied twice to a map of at least three names.
struct Change {
  const char* what;
  void (*apply)(HeaderMap&);
  friend void PrintTo(const Change& c, std::ostream* out) { *out << c.what; }
};

const Change kChanges[] = {
    {"append to a present name",
     [](HeaderMap& m) { ASSERT_TRUE(m.append(name("x-n1"), value("w"))); }},
    {"append a new name",
     [](HeaderMap& m) { ASSERT_TRUE(m.append(name("x-new"), value(std::string(40, 'w')))); }},
    {"insert over three values",
     [](HeaderMap& m) { ASSERT_TRUE(m.insert(name("x-n0"), value("w"))); }},
    {"insert over the sensitive value",
     [](HeaderMap& m) { ASSERT_TRUE(m.insert(name("cookie"), value("w"))); }},
    {"remove the first name",
     [](HeaderMap& m) { ASSERT_TRUE(m.remove(std::string(m.entries().front().name.view()))); }},
    {"remove the last name",
     [](HeaderMap& m) { ASSERT_TRUE(m.remove(std::string(m.entries().back().name.view()))); }},
    {"remove every name",
     [](HeaderMap& m) {
       while (!m.empty()) ASSERT_TRUE(m.remove(std::string(m.entries()[0].name.view())));
     }},
    {"clear", [](HeaderMap& m) { m.clear(); }},
    {"clear, then append",
     [](HeaderMap& m) {
       m.clear();
       ASSERT_TRUE(m.append(name("x-n1"), value("w")));
     }},
    {"reserve past the capacity", [](HeaderMap& m) { m.reserve(1000); }},
    {"many appends",
     [](HeaderMap& m) {
       for (int i = 0; i < 100; ++i)
         ASSERT_TRUE(m.append(name("y" + std::to_string(i)), value("w")));
     }},
    {"assign another map", [](HeaderMap& m) { m = sample_map(3); }},
};

// A snapshot shares the map's entries until the map changes: whatever the
// change, the snapshot still shows the map as it was (flags included) and
// the map shows exactly what a copy of it shows after the same change.
class HeaderMapSnapshot : public testing::TestWithParam<std::tuple<int, Change>> {};

TEST_P(HeaderMapSnapshot, KeepsTheMapAsItWas) {
  const auto& [names, change] = GetParam();
  HeaderMap m = sample_map(names);
  HeaderMap expected = m;
  const Pairs before = pairs_of(m.entries());
  HeaderMap::Snapshot snap = m.snapshot();
  HeaderMap::Snapshot second = m.snapshot();
  change.apply(m);
  change.apply(expected);
  // The map changed what the snapshots hold: it must have left their block.
  EXPECT_NE(m.entries().data(), snap.entries().data());
  EXPECT_EQ(pairs_of(snap.entries()), before);
  EXPECT_EQ(snap.size(), before.size());
  EXPECT_EQ(pairs_of(m.entries()), pairs_of(expected.entries()));
  EXPECT_EQ(m.size(), expected.size());
  for (const auto& e : expected.entries()) {
    const HeaderMap::Entry* found = m.find(e.name.view());
    ASSERT_NE(found, nullptr) << e.name.view();
    EXPECT_EQ(found->value_count(), e.value_count());
  }
  // Further changes of a map that no longer shares its entries, and the
  // snapshots dropped in either order, the map first.
  second = HeaderMap::Snapshot();
  change.apply(m);
  change.apply(expected);
  EXPECT_EQ(pairs_of(m.entries()), pairs_of(expected.entries()));
  m = HeaderMap();
  EXPECT_EQ(pairs_of(snap.entries()), before);
}

INSTANTIATE_TEST_SUITE_P(Changes, HeaderMapSnapshot,
                         testing::Combine(testing::Values(5, 40), testing::ValuesIn(kChanges)),
                         [](const testing::TestParamInfo<std::tuple<int, Change>>& p) {
                           std::string id = std::to_string(std::get<0>(p.param)) + "_names_" +
                                            std::get<1>(p.param).what;
                           for (char& c : id)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return id;
                         });

TEST(HeaderMapSnapshot, OfAnEmptyMap) {
  HeaderMap m;
  HeaderMap::Snapshot snap = m.snapshot();
  ASSERT_TRUE(m.append(name("a"), value("1")));
  EXPECT_TRUE(snap.entries().empty());
  EXPECT_EQ(snap.size(), 0u);
  EXPECT_TRUE(HeaderMap().equals(snap));
  EXPECT_FALSE(m.equals(snap));
}

// Equality against a snapshot follows the map's rules: name order and flags
// do not matter, value order and counts do, and large maps in another order
// are compared through the index.
TEST(HeaderMapSnapshot, Equality) {
  for (int names : {5, 40}) {
    HeaderMap m = sample_map(names);
    HeaderMap reversed;
    const auto entries = m.entries();
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
      e->for_each_value([&](const HeaderValue& v) {
        ASSERT_TRUE(reversed.append(e->name, HeaderValue::from_valid(v.bytes(), false)));
      });
    EXPECT_TRUE(m.equals(reversed.snapshot())) << names;
    EXPECT_TRUE(reversed.equals(m.snapshot())) << names;
    HeaderMap other_order = m;
    ASSERT_TRUE(other_order.insert(name("x-n0"), value("third")));
    ASSERT_TRUE(other_order.append(name("x-n0"), value(std::string(40, 'L'))));
    ASSERT_TRUE(other_order.append(name("x-n0"), value("v")));
    EXPECT_FALSE(m.equals(other_order.snapshot())) << names;
    HeaderMap more = m;
    ASSERT_TRUE(more.append(name("x-n1"), value("w")));
    EXPECT_FALSE(m.equals(more.snapshot())) << names;
    EXPECT_FALSE(more.equals(m.snapshot())) << names;
    // Same number of values, one name swapped for another.
    HeaderMap swapped = m;
    ASSERT_TRUE(swapped.remove("content-type"));
    ASSERT_TRUE(swapped.append(name("content-length"), value("text/plain")));
    EXPECT_FALSE(m.equals(swapped.snapshot())) << names;
  }
}

// Snapshots taken under a lock and read after it, while the owner changes
// the map under the same lock: what a binding does with a map that several
// threads use. The owner keeps every value of "x" and "y" equal to the value
// of "gen" under the lock; every snapshot must show that, on every read.
TEST(HeaderMapSnapshot, ReadOnOtherThreadsWhileTheMapChanges) {
  std::mutex lock;
  HeaderMap m;
  ASSERT_TRUE(m.append(name("gen"), value("0")));
  std::atomic<bool> stop{false};
  auto consistent = [](const HeaderMap::Snapshot& snap) {
    const std::string_view gen = snap.entries()[0].first.view();
    bool ok = snap.entries()[0].name == "gen";
    for (const auto& e : snap.entries())
      e.for_each_value([&](const HeaderValue& v) { ok = ok && v.view() == gen; });
    return ok;
  };
  std::vector<std::thread> readers;
  std::atomic<int> bad{0}, seen{0};
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        HeaderMap::Snapshot snap;
        {
          std::lock_guard<std::mutex> g(lock);
          snap = m.snapshot();
        }
        for (int k = 0; k < 3; ++k)
          if (!consistent(snap)) ++bad;
        ++seen;
      }
    });
  for (int step = 1; step < 20000 || seen.load() < 100; ++step) {
    // Long values, so that copies share their bytes' blocks too.
    const std::string v = std::to_string(step) + std::string(40, '.');
    std::lock_guard<std::mutex> g(lock);
    ASSERT_TRUE(m.insert(name("gen"), value(v)));
    ASSERT_TRUE(m.insert(name("x"), value(v)));
    ASSERT_TRUE(m.append(name("x"), value(v)));
    if (step % 3 == 0)
      m.remove("y");
    else
      ASSERT_TRUE(m.insert(name("y"), value(v)));
  }
  stop.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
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
