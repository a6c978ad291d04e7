// Stream identifiers, the frame head, frame error names and the HEADERS
// record's construction and sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "core/http2/frame/error.hpp"
#include "core/http2/frame/frame.hpp"
#include "core/http2/frame/headers.hpp"
#include "core/http2/stream_id.hpp"

namespace wendrel::core::http2 {
namespace {

using frame::FrameHead;
using frame::FrameKind;

TEST(StreamId, WireValuesLoseTheReservedBitCallerValuesWithItAreRefused) {
  EXPECT_EQ(StreamId::from_wire(0x80000001u).value(), 1u);
  EXPECT_EQ(StreamId::from_wire(0xFFFFFFFFu).value(), 0x7FFFFFFFu);
  EXPECT_TRUE(StreamId::from_wire(0x80000000u).is_connection());
  ASSERT_TRUE(StreamId::from_caller(0x7FFFFFFFu).has_value());
  EXPECT_EQ(StreamId::from_caller(0x7FFFFFFFu)->value(), 0x7FFFFFFFu);
  EXPECT_FALSE(StreamId::from_caller(0x80000000u).has_value());
  EXPECT_FALSE(StreamId::from_caller(0xFFFFFFFFu).has_value());
}

TEST(StreamId, DebugText) {
  EXPECT_EQ(StreamId::from_wire(1).debug_text(), "StreamId(1)");
  EXPECT_EQ(StreamId::from_wire(0).debug_text(), "StreamId(0)");
  EXPECT_EQ(StreamId::from_wire(0xFFFFFFFFu).debug_text(), "StreamId(2147483647)");
}

TEST(FrameHead, ParsesTheNineBytesAndWritesThemBack) {
  const unsigned char wire[] = {0x01, 0x02, 0x03, 0x01, 0x25, 0x80, 0x00, 0x00, 0x05};
  const FrameHead h = FrameHead::decode(wire);
  EXPECT_EQ(h.length, 0x010203u);
  EXPECT_EQ(h.kind, FrameKind::Headers);
  EXPECT_EQ(h.flags, 0x25);
  EXPECT_TRUE(h.has(frame::flags::kEndStream));
  EXPECT_TRUE(h.has(frame::flags::kEndHeaders));
  EXPECT_TRUE(h.has(frame::flags::kPriority));
  EXPECT_FALSE(h.has(frame::flags::kPadded));
  EXPECT_EQ(h.stream_id.value(), 5u);
  unsigned char out[frame::kHeadSize] = {};
  h.encode(out);
  // The reserved bit is not written back.
  const unsigned char expected[] = {0x01, 0x02, 0x03, 0x01, 0x25, 0x00, 0x00, 0x00, 0x05};
  EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
}

TEST(FrameHead, UnassignedTypesAreKeptAsTheirByte) {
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
  EXPECT_TRUE(frame::is_need_more(frame::hpack_error(2)));
  EXPECT_FALSE(frame::is_need_more(frame::hpack_error(3)));
  EXPECT_TRUE(frame::is_hpack(frame::hpack_error(11)));
}

http::HeaderMap map_of(std::initializer_list<std::pair<const char*, const char*>> fields) {
  http::HeaderMap m;
  for (auto [n, v] : fields) {
    auto s = m.append(*http::HeaderName::parse(n), *http::HeaderValue::parse(v));
    EXPECT_TRUE(s.ok());
  }
  return m;
}

TEST(HeadersRecord, FieldSizeCountsEveryValue) {
  struct Case {
    http::HeaderMap fields;
    std::uint64_t size;
  };
  Case cases[] = {
      {map_of({}), 0},
      {map_of({{"x-name", "abc"}, {"x-y", "1"}}), (6 + 3 + 32) + (3 + 1 + 32)},
      {map_of({{"x-name", "abc"}, {"x-name", "def"}}), 2 * (6 + 3 + 32)},
      // A well-known name counts its canonical lower-case text.
      {map_of({{"Content-Length", "10"}}), 14 + 2 + 32},
  };
  for (Case& c : cases) {
    const frame::Headers h =
        frame::headers_frame_new(StreamId::from_wire(1), {}, std::move(c.fields));
    EXPECT_EQ(h.header_block.field_size, c.size);
    EXPECT_EQ(h.header_block.field_size, frame::header_map_field_size(h.header_block.fields));
    EXPECT_FALSE(h.header_block.is_over_size);
    EXPECT_FALSE(h.stream_dependency.has_value());
  }
}

TEST(HeadersRecord, FlagsOfRequestAndTrailerRecords) {
  const frame::Headers req = frame::headers_frame_new(StreamId::from_wire(3), {}, map_of({}));
  EXPECT_EQ(req.flags, 0x4);
  EXPECT_EQ(req.stream_id.value(), 3u);
  EXPECT_TRUE(req.is_end_headers());
  EXPECT_FALSE(req.is_end_stream());
  const frame::Headers tr = frame::trailers_frame_new(StreamId::from_wire(3), map_of({{"a", "b"}}));
  EXPECT_EQ(tr.flags, 0x5);
  EXPECT_EQ(tr.header_block.field_size, 1u + 1 + 32);
  EXPECT_FALSE(tr.header_block.pseudo.method.has_value());
}

TEST(HeadersRecord, PseudoSlotsCountWithTheirColonButNotProtocol) {
  frame::PseudoHeaders p;
  EXPECT_EQ(p.counted_size(), 0u);
  p.status = 200;
  EXPECT_EQ(p.counted_size(), 42u);
  p.method = http::Method::parse("GET");
  p.path = Bytes("/");
  p.authority = Bytes("x");
  p.scheme = Bytes("https");
  p.protocol = Bytes("websocket");
  EXPECT_EQ(p.counted_size(), 42u + (7 + 3 + 32) + (5 + 1 + 32) + (10 + 1 + 32) + (7 + 5 + 32));
  p.method = http::Method::parse("M-SEARCH");
  EXPECT_EQ(p.counted_size(), 42u + (7 + 8 + 32) + (5 + 1 + 32) + (10 + 1 + 32) + (7 + 5 + 32));
}

}  // namespace
}  // namespace wendrel::core::http2
