// The codec's limits, the CONTINUATION cap and the role texts.
#include "core/http2/connection/codec.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace wendrel::core::http2 {
namespace {

// The cap is the number of frames that the list size fills, rounded down, plus a quarter of that,
// and at least 5. So 100000 / 16384 is 6, plus 1 gives 7, and 163840 / 16384 is 10, plus 2 gives
// 12. A frame size of 0 counts as 1, and the sum stops at the 64-bit maximum instead of wrapping.
TEST(ContinuationCap, FollowsTheListAndFrameSizes) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t header_max, frame_max, cap;
  } cases[] = {
      {16777216, 16384, 1280}, {100000, 16384, 7}, {16777216, 16777215, 5}, {0, 16384, 5},
      {163840, 16384, 12},     {kMax, 1, kMax},    {kMax, 0, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.header_max << " / " << c.frame_max);
    EXPECT_EQ(calc_max_continuation_frames(c.header_max, c.frame_max), c.cap);
  }
}

TEST(Codec, StartValues) {
  const Codec c(true);
  EXPECT_TRUE(c.role_client);
  EXPECT_EQ(c.max_header_list_size, 16777216u);
  // 16777216 / 16384 is 1024, so the starting cap is 1024 + 256 = 1280. The constructor must
  // derive it just as the setters do.
  EXPECT_EQ(c.max_continuation_frames,
            calc_max_continuation_frames(c.max_header_list_size, c.max_recv_frame_size));
  EXPECT_EQ(c.max_recv_frame_size, 16384u);
  EXPECT_EQ(c.max_send_frame_size, 16384u);
  EXPECT_EQ(c.buffered(), 0u);
  EXPECT_FALSE(c.partial_headers.has_value());
  EXPECT_FALSE(Codec(false).role_client);
}

TEST(Codec, SettersRecomputeTheCap) {
  Codec c(true);
  c.set_max_header_list_size(0);
  EXPECT_EQ(c.max_continuation_frames, 5u);
  c.set_max_header_list_size(100000);
  EXPECT_EQ(c.max_header_list_size, 100000u);
  EXPECT_EQ(c.max_continuation_frames, 7u);
  c.set_max_header_list_size(16777216 - 1);
  c.set_max_recv_frame_size(16777215);
  EXPECT_EQ(c.max_continuation_frames, 5u);
  c.set_max_recv_frame_size(100);
  EXPECT_EQ(c.max_recv_frame_size, 100u);
  // 16777215 / 100 is 167772, and a quarter of that is 41943, so the cap is 209715. The list size
  // is the one set just before, not the starting value.
  EXPECT_EQ(c.max_continuation_frames, (16777215u / 100) + (16777215u / 100) / 4);
  // Receive limits leave the send side alone.
  EXPECT_EQ(c.max_send_frame_size, 16384u);
}

// The setters keep every value as given, inside the protocol's range or
// not (the writers bring a send size to what a frame can carry), and the
// CONTINUATION cap follows the stored values.
TEST(Codec, SettersKeepFrameSizesAsGiven) {
  for (std::uint32_t val : {0u, 1u, 100u, 16384u, 16777215u, 16777216u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(val);
    Codec codec(true);
    codec.set_send_max_frame_size(val);
    EXPECT_EQ(codec.max_send_frame_size, val);
    codec.set_max_recv_frame_size(val);
    EXPECT_EQ(codec.max_recv_frame_size, val);
    EXPECT_EQ(codec.max_continuation_frames,
              calc_max_continuation_frames(codec.max_header_list_size, val));
    EXPECT_EQ(codec.max_header_list_size, 16777216u);
  }
  // Whole frames are counted first: 0xFFFFFFFF / 16777216 is 255, plus 63 gives 318, while one
  // byte less per frame gives 256 plus 64, or 320. The last row exceeds 32 bits, so the cap must
  // be computed and stored in 64.
  const struct {
    std::uint32_t header_max, frame_max;
    std::uint64_t cap;
  } caps[] = {
      {0xFFFFFFFFu, 0xFFFFFFFFu, 5},
      {0xFFFFFFFFu, 16777216, 318},
      {0xFFFFFFFFu, 16777215, 320},
      {0xFFFFFFFFu, 0, 0xFFFFFFFFull + 0xFFFFFFFFull / 4},
  };
  for (const auto& c : caps) {
    SCOPED_TRACE(testing::Message() << c.header_max << " / " << c.frame_max);
    Codec codec(true);
    codec.set_max_header_list_size(c.header_max);
    codec.set_max_recv_frame_size(c.frame_max);
    EXPECT_EQ(codec.max_continuation_frames, c.cap);
    // Each setter recomputes from both stored sizes, so the order of the two calls must not
    // matter.
    Codec other_order(true);
    other_order.set_max_recv_frame_size(c.frame_max);
    other_order.set_max_header_list_size(c.header_max);
    EXPECT_EQ(other_order.max_continuation_frames, c.cap);
  }
}

TEST(Role, NamesAndTheDebugTextOfAnythingElse) {
  EXPECT_EQ(parse_role("client"), std::optional<bool>(true));
  // The server role is a present `false`, so callers must test has_value() before reading the
  // role.
  EXPECT_EQ(parse_role("server"), std::optional<bool>(false));
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"", R"("")"},
      {"Client", R"("Client")"},
      {"SERVER", R"("SERVER")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\t\r\n", R"("\t\r\n")"},
      {std::string_view("\0\x1f\x7f", 3), R"("\u{0}\u{1f}\u{7f}")"},
      {"\xc2\x85\xc3\xa9\xe2\x82\xac", "\"\\u{85}\xc3\xa9\xe2\x82\xac\""},
      {"\xe2\x80\xa8\xc2\xa0", R"("\u{2028}\u{a0}")"},
  };
  for (auto [role, debug] : refused) {
    EXPECT_FALSE(parse_role(role).has_value());
    EXPECT_EQ(role_error_text(role),
              "role must be 'client' or 'server', got " + std::string(debug));
  }
}

}  // namespace
}  // namespace wendrel::core::http2

namespace wendrel::core::http2 {
namespace {

TEST(Codec, RecvHeaderTableSizeQueuesTheLargest) {
  Codec c(true);
  EXPECT_FALSE(c.hpack_decoder.queued_size_update().has_value());
  c.set_recv_header_table_size(100);
  c.set_recv_header_table_size(50);
  // The later, smaller 50 does not replace the queued 100; only a larger size does, as 200 shows.
  EXPECT_EQ(c.hpack_decoder.queued_size_update(), std::optional<std::uint64_t>(100));
  c.set_recv_header_table_size(200);
  EXPECT_EQ(c.hpack_decoder.queued_size_update(), std::optional<std::uint64_t>(200));
}

}  // namespace
}  // namespace wendrel::core::http2

namespace wendrel::core::http2 {
namespace {

TEST(Codec, SendHeaderTableSizeKeepsThePendingUpdate) {
  using hpack::SizeUpdate;
  Codec c(true);
  // The steps build on each other in one codec. 4096 is the current size, so nothing is pending.
  // Raising 1024 to 2048 keeps both, because HPACK requires the lowest size reached between two
  // header blocks to be signalled before the final one. 512 is below both and replaces them with a
  // single update.
  const struct {
    std::uint32_t val;
    std::optional<SizeUpdate> pending;
  } steps[] = {
      {4096, std::nullopt},
      {8192, SizeUpdate{SizeUpdate::Kind::One, 8192, 0}},
      {1024, SizeUpdate{SizeUpdate::Kind::One, 1024, 0}},
      {2048, SizeUpdate{SizeUpdate::Kind::Two, 1024, 2048}},
      {512, SizeUpdate{SizeUpdate::Kind::One, 512, 0}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.val);
    c.set_send_header_table_size(s.val);
    EXPECT_EQ(c.hpack_encoder.pending_size_update(), s.pending);
    // The setter only records the update; the table itself stays at 4096 here, as no header block
    // is encoded.
    EXPECT_EQ(c.hpack_encoder.table_max(), 4096u);
  }
}

}  // namespace
}  // namespace wendrel::core::http2
