// The HPACK decoder: representations, size updates, the table, every error,
// and decoding across fragments.
#include "core/http2/hpack/decoder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/http2/hpack/huffman.hpp"
#include "core/http2/hpack/integer.hpp"
#include "core/http2/hpack/tables.hpp"
#include "tests/core/support/guarded_bytes.hpp"
#include "tests/core/support/json.hpp"

namespace wendrel::core::http2::hpack {
namespace {

using test::from_hex;
using List = std::vector<std::pair<std::string, std::string>>;

struct Decoded {
  Status<DecoderError> result;
  List headers;
  std::string rest;  // what the pass left in its input
};

Decoded decode(Decoder& d, std::string_view block) {
  // The block lies right before an unreadable page: no read past its end.
  test::GuardedBytes guard(block.size() + 1);
  std::string_view src = guard.place(block);
  List got;
  auto r = hpack_decode_block(d, src, [&](const Header& h) {
    got.emplace_back(std::string(h.name), std::string(h.value));
    return true;
  });
  return {std::move(r), std::move(got), std::string(src)};
}

// A literal without indexing of a new name, both strings raw.
std::string literal(std::string_view name, std::string_view value) {
  std::string out(1, '\0');
  encode_int(out, 0, 7, name.size());
  out += name;
  encode_int(out, 0, 7, value.size());
  out += value;
  return out;
}

TEST(HpackDecoder, RequestBlockAddsAuthorityEntry) {
  Decoder d;
  const Decoded r = decode(d, from_hex("82 86 84 41 01 78"));
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.headers,
            (List{{":method", "GET"}, {":scheme", "http"}, {":path", "/"}, {":authority", "x"}}));
  ASSERT_EQ(d.table_len(), 1u);
  EXPECT_EQ(d.table_size(), 43u);
  EXPECT_EQ(d.table_entry(0).kind, HeaderKind::Authority);
  // Index 62 is that entry.
  EXPECT_EQ(decode(d, from_hex("be")).headers, (List{{":authority", "x"}}));
}

TEST(HpackDecoder, PseudoHeaderKindsAndStatus) {
  Decoder d;
  std::vector<Header> got;
  std::string_view src;
  const std::string block = from_hex("88 48 03 32 30 31") + literal(":protocol", "websocket");
  src = block;
  ASSERT_TRUE(hpack_decode_block(d, src, [&](const Header& h) {
                got.push_back(h);
                return true;
              }).ok());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, HeaderKind::Status);
  EXPECT_EQ(got[0].status, 200);
  EXPECT_EQ(got[1].kind, HeaderKind::Status);
  EXPECT_EQ(got[1].status, 201);
  EXPECT_EQ(got[2].kind, HeaderKind::Protocol);
  // The 201 entry keeps its kind and code in the table.
  EXPECT_EQ(d.table_entry(0).status, 201);
}

struct ErrorCase {
  const char* what;
  std::string block;
  DecoderError error;
  std::size_t taken;  // bytes of the block removed before the failing representation
};

// Test names carry the case's text; without this the runner would print
// each case's bytes as a hex dump beside it.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.what;
}

class Errors : public ::testing::TestWithParam<ErrorCase> {};

std::string error_case_name(const ::testing::TestParamInfo<ErrorCase>& p) {
  std::string name;
  for (char ch : std::string(p.param.what))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// The texts of the codes are what test_h2_receive.py checks, in the
// messages of the protocol errors.
TEST_P(Errors, FailWithTheirCode) {
  const ErrorCase& c = GetParam();
  Decoder d;
  const Decoded r = decode(d, c.block);
  ASSERT_FALSE(r.result.ok());
  EXPECT_EQ(r.result.error(), c.error);
  // The input now starts at the representation that failed.
  EXPECT_EQ(r.rest, c.block.substr(c.taken));
}

INSTANTIATE_TEST_SUITE_P(
    HpackDecoder, Errors,
    ::testing::Values(
        ErrorCase{"value string missing", from_hex("40 01 61"), DecoderError::StringMissing, 0},
        ErrorCase{"empty literal name", from_hex("82 40 00 00"), DecoderError::EmptyName, 1},
        ErrorCase{"integer cut short", from_hex("ff 80"), DecoderError::IntegerUnderflow, 0},
        ErrorCase{"string length cut short", from_hex("00 7f 80"), DecoderError::IntegerUnderflow,
                  0},
        ErrorCase{"string longer than input", from_hex("82 40 05 61 62"),
                  DecoderError::StringUnderflow, 1},
        ErrorCase{"index 0", from_hex("80"), DecoderError::InvalidTableIndex, 0},
        ErrorCase{"index 62 of an empty table", from_hex("be"), DecoderError::InvalidTableIndex, 0},
        ErrorCase{"name index past the table, value incomplete", from_hex("7f 00 05"),
                  DecoderError::InvalidTableIndex, 0},
        ErrorCase{"padding of eight 1 bits", from_hex("00 01 61 82 1f ff"),
                  DecoderError::InvalidHuffmanCode, 0},
        ErrorCase{"padding with a 0 bit", from_hex("00 01 61 81 1e"),
                  DecoderError::InvalidHuffmanCode, 0},
        ErrorCase{"end-of-string symbol", from_hex("00 01 61 84 ff ff ff ff"),
                  DecoderError::InvalidHuffmanCode, 0},
        ErrorCase{"Huffman name", from_hex("00 81 1e 00"), DecoderError::InvalidHuffmanCode, 0},
        ErrorCase{"upper-case name", literal("X-a", "b"), DecoderError::InvalidName, 0},
        ErrorCase{"name with a slash", literal("a/b", "c"), DecoderError::InvalidName, 0},
        ErrorCase{"value with DEL", literal("a", "\x7f"), DecoderError::InvalidValue, 0},
        ErrorCase{"value with NUL", literal("a", std::string(1, '\0')), DecoderError::InvalidValue,
                  0},
        ErrorCase{"table name, value with CR", from_hex("0f 02 01 0d"), DecoderError::InvalidValue,
                  0},
        ErrorCase{"method that is no token", from_hex("02 03 47 20 54"), DecoderError::InvalidValue,
                  0},
        ErrorCase{"empty method", literal(":method", ""), DecoderError::InvalidValue, 0},
        ErrorCase{"path not UTF-8", from_hex("04 01 ff"), DecoderError::InvalidValue, 0},
        ErrorCase{"path with CR LF", literal(":path", "/a\r\nX: y"), DecoderError::InvalidValue, 0},
        ErrorCase{"authority with NUL", literal(":authority", std::string("a\0b", 3)),
                  DecoderError::InvalidValue, 0},
        ErrorCase{"UTF-8 path with LF", literal(":path", "/\xc3\xa9\n"), DecoderError::InvalidValue,
                  0},
        ErrorCase{"literal :status of two digits", literal(":status", "99"),
                  DecoderError::InvalidValue, 0},
        ErrorCase{"table :status with 099", from_hex("48 03 30 39 39"),
                  DecoderError::InvalidStatusCode, 0},
        ErrorCase{"table :status with 2000", from_hex("08 04 32 30 30 30"),
                  DecoderError::InvalidStatusCode, 0},
        ErrorCase{"unknown pseudo-header", literal(":foo", "a"), DecoderError::InvalidPseudoheader,
                  0},
        ErrorCase{"pseudo-header name of another case", literal(":Path", "/"),
                  DecoderError::InvalidPseudoheader, 0},
        ErrorCase{"size update after a header", from_hex("82 3f e1 1f"),
                  DecoderError::InvalidMaxDynamicSize, 1},
        ErrorCase{"size update past the allowed maximum", from_hex("3f e2 1f"),
                  DecoderError::InvalidMaxDynamicSize, 0},
        ErrorCase{"integer of six octets", from_hex("ff 80 80 80 80"),
                  DecoderError::IntegerOverflow, 0},
        ErrorCase{"string length of six octets", from_hex("00 ff 80 80 80 80 00"),
                  DecoderError::IntegerOverflow, 0}),
    error_case_name);

TEST(HpackDecoder, TextsOfCodesNoInputProduces) {
  EXPECT_EQ(decoder_error_text(DecoderError::InvalidRepresentation), "InvalidRepresentation");
  EXPECT_EQ(decoder_error_text(DecoderError::InvalidIntegerPrefix), "InvalidIntegerPrefix");
  for (int code = 0; code <= 11; ++code)
    EXPECT_EQ(is_need_more(static_cast<DecoderError>(code)), code <= 2) << code;
}

TEST(HpackDecoder, NameLengthLimit) {
  Decoder d;
  EXPECT_TRUE(decode(d, literal(std::string(65535, 'a'), "v")).result.ok());
  const Decoded r = decode(d, literal(std::string(65536, 'a'), "v"));
  ASSERT_FALSE(r.result.ok());
  EXPECT_EQ(r.result.error(), DecoderError::InvalidName);
}

TEST(HpackDecoder, ReceivedNameAlphabet) {
  std::string allowed;
  for (int c = 0; c < 256; ++c) {
    Decoder d;
    const bool ok = decode(d, literal(std::string(1, static_cast<char>(c)), "v")).result.ok();
    if (ok) allowed.push_back(static_cast<char>(c));
  }
  // The lower-case token bytes: a name with anything else (a double quote
  // among them) could enter no header map and reach no HTTP/1 hop.
  EXPECT_EQ(allowed, "!#$%&'*+-.0123456789^_`abcdefghijklmnopqrstuvwxyz|~");
}

TEST(HpackDecoder, SizeUpdatesAndTheirMaximum) {
  Decoder d;
  // 4096 is allowed by default, several updates in a row too.
  EXPECT_TRUE(decode(d, from_hex("3f e1 1f 20 3f e1 1f 82")).result.ok());
  EXPECT_EQ(d.table_max(), 4096u);

  // 4097 only once our own setting allows it.
  EXPECT_FALSE(decode(d, from_hex("3f e2 1f")).result.ok());
  d.queue_size_update(5000);
  d.queue_size_update(4097);  // the larger queued value stays
  EXPECT_EQ(d.queued_size_update(), 5000u);
  EXPECT_TRUE(decode(d, from_hex("3f e2 1f")).result.ok());
  EXPECT_EQ(d.table_max(), 4097u);
  EXPECT_EQ(d.allowed_max(), 5000u);
  EXPECT_FALSE(d.queued_size_update());

  // A smaller setting lowers the allowed maximum at the next pass.
  d.queue_size_update(100);
  EXPECT_FALSE(decode(d, from_hex("3f 46")).result.ok());  // 101
  EXPECT_EQ(d.allowed_max(), 100u);
  EXPECT_TRUE(decode(d, from_hex("3f 45")).result.ok());  // 100
  EXPECT_EQ(d.table_max(), 100u);
}

TEST(HpackDecoder, PeerCannotGrowTableBeyondAllowedMaximum) {
  Decoder d;
  d.queue_size_update(256);
  // Ask for far more than allowed, then fill the table with entries: its size
  // never exceeds what the accepted update set.
  EXPECT_FALSE(decode(d, from_hex("3f e1 ff ff 0f")).result.ok());
  ASSERT_TRUE(decode(d, from_hex("3f e1 01")).result.ok());  // 256
  for (int i = 0; i < 100; ++i) {
    std::string block(1, '\x40');
    const std::string name = "n" + std::to_string(i);
    encode_int(block, 0, 7, name.size());
    block += name;
    block += from_hex("05 76 61 6c 75 65");
    ASSERT_TRUE(decode(d, block).result.ok());
    ASSERT_LE(d.table_size(), 256u);
  }
  EXPECT_EQ(d.table_len(), 256u / (2 + 5 + 32 + 1));
}

TEST(HpackDecoder, SizeUpdateEvictsFromOldestEnd) {
  Decoder d;
  ASSERT_TRUE(decode(d, from_hex("41 01 61 41 01 62 41 01 63")).result.ok());  // 3 x 43
  ASSERT_EQ(d.table_len(), 3u);
  ASSERT_TRUE(decode(d, from_hex("3f 3b")).result.ok());  // 90: room for two
  ASSERT_EQ(d.table_len(), 2u);
  EXPECT_EQ(d.table_entry(0).value, "c");
  EXPECT_EQ(d.table_entry(1).value, "b");
  ASSERT_TRUE(decode(d, from_hex("20")).result.ok());
  EXPECT_EQ(d.table_len(), 0u);
  EXPECT_EQ(d.table_size(), 0u);
}

TEST(HpackDecoder, OversizedEntryEmptiesTableButIsPassedOn) {
  Decoder d;
  ASSERT_TRUE(decode(d, from_hex("41 01 61")).result.ok());
  std::string block = from_hex("40 01 78");  // x, then a 4100-byte raw value
  encode_int(block, 0, 7, 4100);
  block += std::string(4100, 'v');
  const Decoded r = decode(d, block);
  ASSERT_TRUE(r.result.ok());
  ASSERT_EQ(r.headers.size(), 1u);
  EXPECT_EQ(r.headers[0].second.size(), 4100u);
  EXPECT_EQ(d.table_len(), 0u);
  EXPECT_EQ(d.table_size(), 0u);
}

TEST(HpackDecoder, InsertionEvictingTheNameItUses) {
  Decoder d;
  // One entry fills the table; a literal with incremental indexing that
  // takes its name from that entry evicts it to make room.
  ASSERT_TRUE(decode(d, from_hex("3f 09")).result.ok());  // 40
  ASSERT_TRUE(decode(d, literal("aaaa", "b").replace(0, 1, "\x40")).result.ok());
  ASSERT_EQ(d.table_len(), 1u);
  const Decoded r = decode(d, from_hex("7e 01 63"));  // name of 62, value c
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.headers, (List{{"aaaa", "c"}}));
  ASSERT_EQ(d.table_len(), 1u);
  EXPECT_EQ(d.table_entry(0).name, "aaaa");
  EXPECT_EQ(d.table_entry(0).value, "c");
}

TEST(HpackDecoder, LiteralFormsThatDoNotIndex) {
  Decoder d;
  const Decoded r = decode(d, from_hex("04 02 2f 61 14 02 2f 62") + literal("c", "d"));
  ASSERT_TRUE(r.result.ok());
  EXPECT_EQ(r.headers, (List{{":path", "/a"}, {":path", "/b"}, {"c", "d"}}));
  EXPECT_EQ(d.table_len(), 0u);
}

TEST(HpackDecoder, StopLeavesTheRestUndecoded) {
  Decoder d;
  std::string_view src;
  const std::string block = from_hex("82 86 84");
  src = block;
  int seen = 0;
  ASSERT_TRUE(hpack_decode_block(d, src, [&](const Header&) { return ++seen < 2; }).ok());
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(src, from_hex("84"));
}

TEST(HpackDecoder, SizeUpdateAllowedAtStartOfEveryPass) {
  Decoder d;
  ASSERT_TRUE(decode(d, from_hex("82")).result.ok());
  // The rest of a block that continues in a second fragment.
  EXPECT_TRUE(decode(d, from_hex("3f e1 1f 84")).result.ok());
}

TEST(HpackDecoder, LongHuffmanStringDoesNotKeepItsScratchBuffer) {
  Decoder d;
  const std::string value(100000, 'a');
  std::string coded(huffman_encoded_bound(value.size()), '\0');
  coded.resize(huffman_encode(value, coded.data()));
  std::string block = from_hex("00 01 78");
  encode_int(block, 0x80, 7, coded.size());
  block += coded;
  const Decoded r = decode(d, block);
  ASSERT_TRUE(r.result.ok());
  ASSERT_EQ(r.headers, (List{{"x", value}}));
  EXPECT_GE(d.scratch_size(), value.size());
  // The next pass lets it go; short strings still decode.
  EXPECT_TRUE(decode(d, from_hex("00 01 78 81 1f")).result.ok());
  EXPECT_LE(d.scratch_size(), 64u * 1024);
}

TEST(HpackDecoder, HuffmanDecodingStaysInsideItsRoom) {
  // Runs of the 5-bit code for 'a': the last symbol ends in the high or the
  // low half of the last byte. The room ends at an unreadable page.
  test::GuardedBytes guard;
  for (std::size_t len = 1; len <= 40; ++len) {
    const std::string in(len, 'a');
    std::string coded(huffman_encoded_bound(len), '\0');
    coded.resize(huffman_encode(in, coded.data()));
    const std::string_view room =
        guard.place(std::string(huffman_decoded_bound(coded.size()), '\0'));
    char* out = const_cast<char*>(room.data());
    ASSERT_EQ(huffman_decode(coded, out), static_cast<std::ptrdiff_t>(len));
    EXPECT_EQ(std::string_view(out, len), in);
  }
}

TEST(HpackDecoder, HuffmanRoundTripOfEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (std::size_t len : {std::size_t{0}, std::size_t{1}, std::size_t{7}, all.size()}) {
    const std::string in = all.substr(0, len);
    std::string coded(huffman_encoded_bound(in.size()), '\0');
    coded.resize(huffman_encode(in, coded.data()));
    std::string out(huffman_decoded_bound(coded.size()), '\0');
    const std::ptrdiff_t n = huffman_decode(coded, out.data());
    ASSERT_GE(n, 0);
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(out, in);
  }
}

// The code read one bit at a time down its tree, built straight from the
// code table: the decoder must agree with it on every input, decoded bytes
// and failures.
std::optional<std::string> huffman_decode_bitwise(std::string_view in) {
  // node[n][bit]: a child node (positive), or -1 - symbol for a leaf.
  static const std::vector<std::array<int, 2>> node = [] {
    std::vector<std::array<int, 2>> t(1, {0, 0});
    for (int sym = 0; sym <= 256; ++sym) {
      int n = 0;
      for (int i = kHuffmanCodes[sym].bits - 1; i >= 0; --i) {
        const int bit = (kHuffmanCodes[sym].code >> i) & 1;
        if (i == 0) {
          t[n][bit] = -1 - sym;
        } else {
          if (t[n][bit] == 0) {
            t[n][bit] = static_cast<int>(t.size());
            t.push_back({0, 0});
          }
          n = t[n][bit];
        }
      }
    }
    return t;
  }();
  std::string out;
  int n = 0;
  unsigned depth = 0, ones = 0;  // bits since the last symbol, and whether all were ones
  for (unsigned char c : in) {
    for (int bit = 7; bit >= 0; --bit) {
      const int b = (c >> bit) & 1;
      const int next = node[n][b];
      ++depth;
      ones += b;
      if (next >= 0) {
        n = next;
        continue;
      }
      if (next == -1 - 256) return std::nullopt;
      out.push_back(static_cast<char>(-1 - next));
      n = 0;
      depth = ones = 0;
    }
  }
  // Left over: a prefix of end-of-string (all ones) shorter than a byte.
  if (depth >= 8 || ones != depth) return std::nullopt;
  return out;
}

void expect_huffman_agrees(std::string_view in) {
  std::string out(huffman_decoded_bound(in.size()), '\0');
  const std::ptrdiff_t n = huffman_decode(in, out.data());
  const std::optional<std::string> want = huffman_decode_bitwise(in);
  std::string shown;
  for (unsigned char c : in) shown += std::to_string(c) + " ";
  ASSERT_EQ(n >= 0, want.has_value()) << shown;
  if (want) {
    ASSERT_EQ(out.substr(0, static_cast<std::size_t>(n)), *want) << shown;
  }
}

TEST(HpackDecoder, HuffmanDecodingAgreesWithTheCodeBitByBit) {
  // Every input of up to two bytes, every third byte of many shapes after
  // them, and random longer ones: text, and bytes of every value.
  for (unsigned v = 0; v < 256 * 256 + 256 + 1; ++v) {
    std::string in;
    if (v > 0) in.push_back(static_cast<char>(v - 1));
    if (v > 256) in = std::string{static_cast<char>((v - 257) >> 8), static_cast<char>(v - 257)};
    expect_huffman_agrees(in);
  }
  for (unsigned v = 0; v < 256 * 256; ++v)
    for (unsigned last :
         {0x00, 0x01, 0x0f, 0x1f, 0x3f, 0x55, 0x7f, 0x80, 0xaa, 0xc0, 0xf0, 0xfc, 0xfe, 0xff})
      expect_huffman_agrees(
          std::string{static_cast<char>(v >> 8), static_cast<char>(v), static_cast<char>(last)});
  std::uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 20000; ++round) {
    std::string text(next() % 60, '\0');
    for (char& c : text) c = static_cast<char>(round % 2 ? next() : 'a' + next() % 40);
    std::string coded(huffman_encoded_bound(text.size()), '\0');
    coded.resize(huffman_encode(text, coded.data()));
    expect_huffman_agrees(coded);
    // The same with its last bits, or bytes anywhere, changed.
    if (!coded.empty()) {
      coded[next() % coded.size()] ^= static_cast<char>(1u << (next() % 8));
      expect_huffman_agrees(coded);
      coded.push_back(static_cast<char>(next()));
      expect_huffman_agrees(coded);
    }
  }
}

}  // namespace
}  // namespace wendrel::core::http2::hpack
