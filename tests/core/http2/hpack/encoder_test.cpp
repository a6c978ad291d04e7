// The HPACK encoder: its blocks byte for byte, the pending size update, and
// the table kept in step with the peer's decoder over long sequences.
#include "core/http2/hpack/encoder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/http2/hpack/decoder.hpp"
#include "tests/core/http2/hpack/corpus.hpp"
#include "tests/core/support/json.hpp"

namespace wendrel::core::http2::hpack {
namespace {

using test::from_hex;

// One header of a list to encode: a pseudo-header field or a regular field
// with one or more values.
struct Item {
  HeaderKind kind;
  std::string name;
  std::vector<std::string> values;
  bool sensitive = false;
};
Item pseudo(HeaderKind kind, std::string value) {
  return {kind, {}, {std::move(value)}};
}
Item field(std::string name, std::vector<std::string> values, bool sensitive = false) {
  return {HeaderKind::Field, std::move(name), std::move(values), sensitive};
}

// The items as one header list, encoded as one block: the pseudo-header
// fields in the order they go out, then the regular fields.
std::string encode(Encoder& e, const std::vector<Item>& items) {
  http::HeaderMap map;
  for (const Item& it : items) {
    if (it.kind != HeaderKind::Field) continue;
    for (const std::string& each : it.values) {
      auto value = http::HeaderValue::parse(each);
      value->set_sensitive(it.sensitive);
      EXPECT_TRUE(map.append(*http::HeaderName::parse(it.name), std::move(*value)).ok());
    }
  }
  HeaderList list(map);
  for (HeaderKind k : {HeaderKind::Method, HeaderKind::Scheme, HeaderKind::Authority,
                       HeaderKind::Path, HeaderKind::Protocol, HeaderKind::Status})
    for (const Item& it : items)
      if (it.kind == k) list.add_pseudo(k, it.values[0]);
  std::string out;
  hpack_encode_block(e, list, out);
  return out;
}

constexpr auto M = HeaderKind::Method;
constexpr auto S = HeaderKind::Scheme;
constexpr auto A = HeaderKind::Authority;
constexpr auto P = HeaderKind::Path;
constexpr auto St = HeaderKind::Status;

// A sequence of blocks on one fresh encoder, each with the octets it must give.
struct Sequence {
  const char* what;
  std::vector<std::pair<std::vector<Item>, const char*>> blocks;
  std::size_t table_len_after;
};

void PrintTo(const Sequence& s, std::ostream* os) {
  *os << s.what;
}

class Blocks : public ::testing::TestWithParam<Sequence> {};

TEST_P(Blocks, ComeOutByteForByte) {
  Encoder e;
  for (const auto& [items, hex] : GetParam().blocks) EXPECT_EQ(encode(e, items), from_hex(hex));
  EXPECT_EQ(e.table_len(), GetParam().table_len_after);
  EXPECT_TRUE(e.index_consistent());
}

std::string sequence_name(const ::testing::TestParamInfo<Sequence>& p) {
  std::string name;
  for (char ch : std::string(p.param.what))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    HpackEncoder, Blocks,
    ::testing::Values(Sequence{"status 200", {{{pseudo(St, "200")}, "88"}}, 0},
                      Sequence{"status 201 is added", {{{pseudo(St, "201")}, "48 82 10 03"}}, 1},
                      Sequence{
                          "request twice",
                          {{{pseudo(M, "GET"), pseudo(S, "http"), pseudo(A, "a"), pseudo(P, "/")},
                            "82 86 41 81 1f 84"},
                           {{pseudo(M, "GET"), pseudo(S, "http"), pseudo(A, "a"), pseudo(P, "/")},
                            "82 86 be 84"}},
                          1},
                      Sequence{"path is never value-indexed",
                               {{{pseudo(M, "POST"), pseudo(P, "/a")}, "83 04 82 60 7f"}},
                               0},
                      Sequence{"later values reuse the first one's name",
                               {{{field("x-a", {"b", "c"})}, "40 83 f2 b0 ff 81 8f 0f 2f 81 27"},
                                {{field("x-a", {"b"})}, "be"},
                                {{field("x-a", {"d"})}, "7e 81 93"}},
                               2},
                      Sequence{"content-length is never value-indexed",
                               {{{field("content-length", {"5"})}, "0f 0d 81 6f"}},
                               0},
                      Sequence{"second static full match is not looked up",
                               {{{field("accept-encoding", {"gzip, deflate", "gzip, deflate"})},
                                 "90 0f 01 8a 9b d9 ab fa 52 42 cb 40 d2 5f"}},
                               0},
                      Sequence{"empty value", {{{field("x-b", {""})}, "40 83 f2 b4 7f 00"}}, 1},
                      Sequence{"empty list", {{{}, ""}}, 0}),
    sequence_name);

TEST(HpackEncoder, SizeUpdatesAtTheStartOfTheNextBlock) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::vector<Item> items;
    const char* hex;
  };
  const Case cases[] = {
      {{100}, {pseudo(St, "204")}, "3f 45 89"},
      {{4096}, {}, ""},
      {{0, 4096}, {pseudo(St, "404")}, "20 3f e1 1f 8d"},
      {{0}, {field("x-a", {"b"})}, "20 00 83 f2 b0 ff 81 8f"},
      {{1000}, {}, "3f c9 07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    Encoder e;
    for (std::size_t s : c.sizes) e.set_table_size(s);
    EXPECT_EQ(encode(e, c.items), from_hex(c.hex));
    EXPECT_FALSE(e.pending_size_update());
    // Nothing is announced twice.
    EXPECT_EQ(encode(e, {}), "");
  }
}

TEST(HpackEncoder, NothingIsAddedWhileTheTableIsZero) {
  Encoder e;
  e.set_table_size(0);
  for (int i = 0; i < 3; ++i) {
    encode(e, {field("x-a", {"b"}), pseudo(St, "201"), field("cache-control", {"no-cache"})});
    EXPECT_EQ(e.table_len(), 0u);
    EXPECT_EQ(e.table_size(), 0u);
  }
}

TEST(HpackEncoder, PendingSizeUpdateRule) {
  using K = SizeUpdate::Kind;
  Encoder e;
  const std::pair<std::size_t, std::optional<SizeUpdate>> steps[] = {
      {4096, std::nullopt},
      {8192, SizeUpdate{K::One, 8192, 0}},
      {1024, SizeUpdate{K::One, 1024, 0}},
      {2048, SizeUpdate{K::Two, 1024, 2048}},
      {4000, SizeUpdate{K::Two, 1024, 4000}},
      {512, SizeUpdate{K::One, 512, 0}},
      {600, SizeUpdate{K::Two, 512, 600}},
      {512, SizeUpdate{K::Two, 512, 512}},
  };
  for (const auto& [val, pending] : steps) {
    SCOPED_TRACE(val);
    e.set_table_size(val);
    EXPECT_EQ(e.pending_size_update(), pending);
    EXPECT_EQ(e.table_max(), 4096u);  // nothing changes before the next block
  }
  // A growth after a growth is one update (the peer need not evict first).
  Encoder g;
  g.set_table_size(8192);
  g.set_table_size(16384);
  EXPECT_EQ(g.pending_size_update(), (SizeUpdate{K::One, 16384, 0}));
}

TEST(HpackEncoder, ThreeQuarterRule) {
  // name "x" (1) + value + 32: a value of 3039 makes 3072, one more 3073.
  Encoder e;
  encode(e, {field("x", {std::string(3040, 'v')})});
  EXPECT_EQ(e.table_len(), 0u);
  encode(e, {field("x", {std::string(3039, 'v')})});
  EXPECT_EQ(e.table_len(), 1u);
  EXPECT_EQ(e.table_size(), 3072u);
}

TEST(HpackEncoder, SensitiveValues) {
  Encoder e;
  // Not in any table: never indexed, never added.
  EXPECT_EQ(encode(e, {field("x-a", {"b"}, true)}), from_hex("10 83 f2 b0 ff 81 8f"));
  EXPECT_EQ(encode(e, {field("cache-control", {"b"}, true)}), from_hex("1f 09 81 8f"));
  EXPECT_EQ(e.table_len(), 0u);
  // The name in the dynamic table: its newest entry is the name reference.
  encode(e, {field("x-a", {"b"})});
  encode(e, {field("x-a", {"c"})});
  EXPECT_EQ(encode(e, {field("x-a", {"d"}, true)}), from_hex("1f 2f 81 93"));
  // A full match is still indexed.
  EXPECT_EQ(encode(e, {field("x-a", {"b"}, true)}), from_hex("bf"));
  EXPECT_EQ(e.table_len(), 2u);
}

TEST(HpackEncoder, NamelessValueAfterALiteralName) {
  Encoder e;
  // Too large to be added, with no static name: the name goes out again.
  const std::string big(4000, 'v');
  const std::string out = encode(e, {field("x-a", {big, "c"})});
  Decoder d;
  std::vector<std::pair<std::string, std::string>> got;
  std::string_view src = out;
  ASSERT_TRUE(hpack_decode_block(d, src, [&](const Header& h) {
                got.emplace_back(std::string(h.name), std::string(h.value));
                return true;
              }).ok());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"x-a", big}, {"x-a", "c"}}));
  EXPECT_EQ(out.substr(out.size() - 7), from_hex("00 83 f2 b0 ff 81 27"));
}

TEST(HpackEncoder, LongStringLength) {
  // 200 bytes of an 8-bit code: 200 octets, a length of two octets.
  const std::string v(200, 'X');
  std::string out;
  hpack_encode_string(out, v);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xFF);
  const std::size_t coded = out.size() - 2;
  EXPECT_EQ(static_cast<unsigned char>(out[1]), coded - 127);
  std::string in;
  in.push_back('\0');
  in.push_back('\x01');
  in.push_back('x');
  in += out;
  Decoder d;
  std::string_view src = in;
  std::string got;
  ASSERT_TRUE(hpack_decode_block(d, src, [&](const Header& h) {
                got = h.value;
                return true;
              }).ok());
  EXPECT_EQ(got, v);
}

// Encodes the pseudo-header fields `ps` and the fields of `map` as one block.
void encode_list(Encoder& e, const std::vector<PseudoField>& ps, const http::HeaderMap& map,
                 std::string& out) {
  HeaderList list(map);
  for (const PseudoField& p : ps) list.add_pseudo(p.kind, p.value);
  hpack_encode_block(e, list, out);
}

// The story corpus's raw header lists, encoded in sequence on one encoder
// while the table size changes, decode in our decoder to the same lists,
// and the two tables stay equal. With `take_back`, before each list the
// encoder also encodes another one (the list before, and a large field
// that evicts entries) and takes it back: the peer never sees it, and
// nothing of it may remain.
class StoriesRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(StoriesRoundTrip, ThroughTheDecoder) {
  const bool take_back = GetParam();
  const std::vector<test::Story> stories = test::load_stories("raw-data");
  ASSERT_FALSE(stories.empty());
  const std::size_t sizes[] = {4096, 256, 0, 4096, 1024, 8192, 100, 4096};
  std::size_t blocks = 0;
  for (const test::Story& story : stories) {
    SCOPED_TRACE(story.file);
    Encoder e;
    Decoder d;
    d.queue_size_update(8192);
    std::size_t n = 0;
    std::vector<PseudoField> last_ps;
    http::HeaderMap last_map;
    for (const test::StoryCase& c : story.cases) {
      SCOPED_TRACE(c.seqno);
      // Change the size every few blocks, sometimes twice in a row.
      if (n % 5 == 4) e.set_table_size(sizes[(n / 5) % std::size(sizes)]);
      if (n % 15 == 14) e.set_table_size(sizes[(n / 3) % std::size(sizes)]);
      ++n;
      std::vector<Item> items;
      std::vector<PseudoField> ps;
      http::HeaderMap map;
      const HeaderKind order[] = {M, S, A, P, HeaderKind::Protocol, St};
      for (HeaderKind k : order)
        for (const auto& [name, value] : c.headers)
          if (pseudo_header_kind(name) == k && name.front() == ':') ps.push_back({k, value});
      for (const auto& [name, value] : c.headers)
        if (name.front() != ':') {
          ASSERT_TRUE(
              map.append(*http::HeaderName::parse(name), *http::HeaderValue::parse(value)).ok());
        }
      std::vector<std::pair<std::string, std::string>> want;
      for (const auto& p : ps) want.emplace_back(std::string(pseudo_header_name(p.kind)), p.value);
      map.for_each([&](const http::HeaderName& name, const http::HeaderValue& value) {
        want.emplace_back(std::string(name.view()), std::string(value.view()));
      });

      if (take_back) {
        http::HeaderMap other = last_map;
        ASSERT_TRUE(other
                        .append(*http::HeaderName::parse("x-taken-back"),
                                *http::HeaderValue::parse(std::string(n % 7 * 100, 't')))
                        .ok());
        EncoderTransaction tx(e);
        std::string junk;
        encode_list(e, last_ps, other, junk);
      }
      std::string out;
      encode_list(e, ps, map, out);
      std::vector<std::pair<std::string, std::string>> got;
      std::string_view src = out;
      auto r = hpack_decode_block(d, src, [&](const Header& h) {
        got.emplace_back(std::string(h.name), std::string(h.value));
        return true;
      });
      ASSERT_TRUE(r.ok()) << decoder_error_text(r.error());
      ASSERT_EQ(got, want);
      ASSERT_TRUE(e.index_consistent());
      ASSERT_EQ(e.table_len(), d.table_len());
      ASSERT_EQ(e.table_size(), d.table_size());
      ASSERT_LE(e.table_size(), e.table_max());
      for (std::size_t i = 0; i < e.table_len(); ++i) {
        ASSERT_EQ(e.entry_name(i), d.table_entry(i).name);
        ASSERT_EQ(e.entry_value(i), d.table_entry(i).value);
      }
      ++blocks;
      // The pseudo-header values live in the story, which outlives them.
      last_ps = ps;
      last_map = std::move(map);
    }
  }
  EXPECT_GT(blocks, 100u);
}

INSTANTIATE_TEST_SUITE_P(HpackEncoder, StoriesRoundTrip, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "WithBlocksTakenBack" : "Plain"; });

TEST(HpackEncoder, TakingBackRestoresThePendingSizeUpdateAndTheTable) {
  Encoder e;
  encode(e, {field("x-a", {"1"}), field("x-b", {"2"}), pseudo(St, "201")});
  e.set_table_size(0);
  e.set_table_size(100);
  const Encoder before = e;
  {
    EncoderTransaction tx(e);
    // Empties the table, then adds to it; taken back at the end of scope.
    encode(e, {field("x-c", {"3"})});
    EXPECT_EQ(e.table_len(), 1u);
  }
  EXPECT_EQ(e.pending_size_update(), before.pending_size_update());
  ASSERT_EQ(e.table_len(), 3u);
  EXPECT_TRUE(e.index_consistent());
  Encoder again = before;
  EXPECT_EQ(encode(e, {field("x-b", {"2"}), field("x-d", {"4"})}),
            encode(again, {field("x-b", {"2"}), field("x-d", {"4"})}));
  // A committed block stays.
  {
    EncoderTransaction tx(e);
    encode(e, {field("x-e", {"5"})});
    tx.commit();
  }
  EXPECT_EQ(e.entry_name(0), "x-e");
}

}  // namespace
}  // namespace wendrel::core::http2::hpack
