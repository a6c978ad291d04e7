// The frame head and the names and classes of the frame error codes.
#include "core/http2/frame/frame.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "core/http2/frame/error.hpp"

namespace wendrel::core::http2 {
namespace {

using frame::FrameHead;
using frame::FrameKind;

// Decodes raw nine-byte frame heads and compares their fields, then writes one back out and
// compares the bytes. The error test covers two groups of codes that share one Error type: the
// frame layer's own, which have names, and HPACK codes wrapped by hpack_error, whose name is
// empty. The tests share no state.
TEST(FrameHead, ParsesTheNineBytesAndWritesThemBack) {
  const unsigned char wire[] = {0x01, 0x02, 0x03, 0x01, 0x25, 0x80, 0x00, 0x00, 0x05};
  const FrameHead h = FrameHead::decode(wire);
  // The first three bytes are the length, most significant first: 01 02 03 gives 0x010203, or
  // 66051.
  EXPECT_EQ(h.length, 0x010203u);
  EXPECT_EQ(h.kind, FrameKind::Headers);
  // 0x25 is 0x20 + 0x04 + 0x01, the priority, end-of-headers and end-of-stream bits. The padded
  // bit, 0x08, is clear, so has() is tested for both answers.
  EXPECT_EQ(h.flags, 0x25);
  EXPECT_TRUE(h.has(frame::flags::kEndStream));
  EXPECT_TRUE(h.has(frame::flags::kEndHeaders));
  EXPECT_TRUE(h.has(frame::flags::kPriority));
  EXPECT_FALSE(h.has(frame::flags::kPadded));
  // The last four bytes read 0x80000005. Their top bit is reserved and must be masked off, which
  // leaves stream 5.
  EXPECT_EQ(h.stream_id.value(), 5u);
  unsigned char out[frame::kHeadSize] = {};
  h.encode(out);
  // The reserved bit is not written back.
  const unsigned char expected[] = {0x01, 0x02, 0x03, 0x01, 0x25, 0x00, 0x00, 0x00, 0x05};
  EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

TEST(FrameHead, UnassignedTypesAreKeptAsTheirByte) {
  // 10 is the first value after Continuation (9), and 255 is the largest a byte holds.
  for (unsigned type : {10u, 200u, 255u}) {
    const unsigned char wire[] = {0, 0, 0, static_cast<unsigned char>(type), 0, 0, 0, 0, 0};
    const FrameHead h = FrameHead::decode(wire);
    EXPECT_FALSE(frame::is_assigned(h.kind));
    EXPECT_EQ(static_cast<unsigned>(h.kind), type);
  }
  EXPECT_TRUE(frame::is_assigned(FrameKind::Continuation));
}

TEST(FrameError, NamesAndClasses) {
  const std::pair<frame::Error, const char*> names[] = {
      {frame::Error::BadFrameSize, "BadFrameSize"},
      {frame::Error::TooMuchPadding, "TooMuchPadding"},
      {frame::Error::InvalidSettingValue, "InvalidSettingValue"},
      {frame::Error::InvalidWindowUpdateValue, "InvalidWindowUpdateValue"},
      {frame::Error::InvalidPayloadLength, "InvalidPayloadLength"},
      {frame::Error::InvalidPayloadAckSettings, "InvalidPayloadAckSettings"},
      {frame::Error::InvalidStreamId, "InvalidStreamId"},
      {frame::Error::MalformedMessage, "MalformedMessage"},
      {frame::Error::HeaderListWayTooLarge, "HeaderListWayTooLarge"},
      {frame::Error::InvalidDependencyId, "InvalidDependencyId"},
  };
  for (auto [e, name] : names) {
    EXPECT_EQ(frame::frame_error_name(e), name);
    EXPECT_FALSE(frame::is_hpack(e));
  }
  EXPECT_EQ(frame::frame_error_name(frame::Error::None), "");
  EXPECT_EQ(frame::frame_error_name(frame::hpack_error(5)), "");
  // 2 and 3 lie on either side of the boundary between input that is merely incomplete and real
  // decoding errors.
  EXPECT_TRUE(frame::is_need_more(frame::hpack_error(2)));
  EXPECT_FALSE(frame::is_need_more(frame::hpack_error(3)));
  EXPECT_TRUE(frame::is_hpack(frame::hpack_error(11)));
}

}  // namespace
}  // namespace wendrel::core::http2
