// A HEADERS record encoded into its frames.
#include "core/http2/connection/headers_encode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/http2/frame/frame_encode.hpp"

namespace wendrel::core::http2 {
namespace {

using namespace frame;

// The block is encoded in place after the HEADERS head and cut again only
// when it does not fit: either way the frames are those of the block alone
// cut by the frame writer, and the encoder's table moves on the same.
TEST(EncodeHeadersFrame, SameFramesAsTheBlockCutByTheWriter) {
  auto url = http::Uri::parse("https://example.org/path?q");
  ASSERT_TRUE(url.ok());
  http::HeaderMap fields;
  for (int i = 0; i < 30; ++i) {
    auto name = http::HeaderName::parse("x-field-" + std::to_string(i));
    auto value = http::HeaderValue::parse(std::string(i * 11, 'a' + i % 26));
    ASSERT_TRUE(name && value);
    ASSERT_TRUE(fields.append(std::move(*name), std::move(*value)).ok());
  }
  const Headers record =
      headers_frame_new(StreamId::from_wire(3),
                        request_pseudo_headers(*http::Method::parse("PUT"), url.value()), fields);
  for (std::uint64_t frame_size : {1u, 64u, 1000u, 16384u}) {
    SCOPED_TRACE(frame_size);
    hpack::Encoder ours, alone;
    for (int round = 0; round < 2; ++round) {  // a cold, then a warm table
      std::string out = "prefix";
      encode_headers_frame(record, ours, frame_size, out);
      std::string block;
      hpack::HeaderList list(fields);
      list.add_pseudo(hpack::HeaderKind::Method, "PUT");
      list.add_pseudo(hpack::HeaderKind::Scheme, "https");
      list.add_pseudo(hpack::HeaderKind::Authority, "example.org");
      list.add_pseudo(hpack::HeaderKind::Path, "/path?q");
      hpack::hpack_encode_block(alone, list, block);
      std::string expected = "prefix";
      header_frames_encode(StreamId::from_wire(3), flags::kEndHeaders, block,
                           header_frame_budget(frame_size), expected);
      EXPECT_EQ(out, expected);
    }
  }
}

}  // namespace
}  // namespace wendrel::core::http2
