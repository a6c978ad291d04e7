// ByteBuf, Bytes and SipHash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/byte_buf.hpp"
#include "core/base/bytes.hpp"
#include "core/base/siphash.hpp"

namespace wendrel::core {
namespace {

TEST(SipHash, ReferenceVector24) {
  // The reference vector of SipHash-2-4: key 00..0f, message 00..0e.
  HashKey key{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string msg;
  for (int i = 0; i < 15; ++i) msg.push_back(static_cast<char>(i));
  EXPECT_EQ((siphash<2, 4>(key, msg)), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, KeyChangesHash) {
  HashKey a{1, 2}, b{1, 3};
  EXPECT_NE(siphash13(a, "content-type"), siphash13(b, "content-type"));
  EXPECT_EQ(siphash13(a, "content-type"), siphash13(a, "content-type"));
}

TEST(Bytes, InlineAndSharedCopiesAreEqual) {
  std::string long_text(100, 'x');
  for (const std::string& text : {std::string(), std::string("short"), long_text}) {
    Bytes b(text);
    Bytes c = b;
    Bytes d = std::move(c);
    EXPECT_EQ(b.view(), text);
    EXPECT_EQ(d.view(), text);
    d = b;
    EXPECT_EQ(d, b);
  }
}

// Every length around the inline limit: copies, moves (which leave the
// source empty), assignments and filled values keep the bytes.
TEST(Bytes, EveryLengthAroundTheInlineLimit) {
  for (std::size_t n = 0; n <= 2 * Bytes::kInline + 2; ++n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    Bytes b(text);
    ASSERT_EQ(b.view(), text) << n;
    Bytes c = b;
    Bytes d = std::move(c);
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(d.view(), text);
    Bytes e("x");
    e = d;
    Bytes& same = e;
    e = std::move(same);  // assigning a value to itself keeps it
    EXPECT_EQ(e.view(), text);
    d = Bytes();
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(b.view(), text);
    const Bytes f = Bytes::filled(n, [&](char* out) { std::memcpy(out, text.data(), n); });
    EXPECT_EQ(f.view(), text);
  }
}

TEST(Bytes, SliceSharesBlock) {
  std::string text = std::string(40, 'a') + std::string(40, 'b');
  SharedBlock* block = SharedBlock::create(text);
  Bytes tail = Bytes::slice(block, std::string_view(block->data() + 40, 40));
  block->release();  // the slice keeps the block alive
  EXPECT_EQ(tail.view(), std::string(40, 'b'));
}

TEST(ByteBuf, ConsumeAndCompact) {
  ByteBuf buf;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    std::string chunk(37, static_cast<char>('a' + i % 26));
    buf.append(chunk);
    expected += chunk;
    std::size_t drop = (i % 3 == 0) ? 50 : 0;
    if (drop > buf.size()) drop = buf.size();
    buf.consume(drop);
    expected.erase(0, drop);
    ASSERT_EQ(buf.view(), expected);
  }
  EXPECT_EQ(buf.take_front(10), expected.substr(0, 10));
  buf.clear();
  EXPECT_TRUE(buf.empty());
}

// Past 256 KiB a block grows by realloc while it is mostly live bytes and
// moves to a new block when it is mostly consumed front; either way the
// bytes stay the same, and reset() starts it anew. Each case consumes
// `numerator`/`denominator` of the bytes every `every` chunks.
TEST(ByteBuf, LargeBlocksGrowAndCompactAlike) {
  struct Case {
    int every;
    std::size_t numerator, denominator;
  };
  for (const Case& k : {Case{1000, 0, 1}, Case{50, 3, 4}, Case{20, 1, 8}}) {
    ByteBuf buf;
    std::string expected;
    for (int i = 0; i < 400; ++i) {
      const std::string chunk(4096 + i, static_cast<char>('a' + i % 26));
      buf.append(chunk);
      expected += chunk;
      if (i % k.every == k.every - 1) {
        const std::size_t drop = buf.size() * k.numerator / k.denominator;
        buf.consume(drop);
        expected.erase(0, drop);
      }
      ASSERT_EQ(buf.view(), expected) << k.every << " " << i;
    }
    buf.reset();
    EXPECT_TRUE(buf.empty());
    buf.append("after");
    EXPECT_EQ(buf.view(), "after");
  }
}

}  // namespace
}  // namespace wendrel::core
