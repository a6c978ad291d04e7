// What `decode_frames` keeps of a header block: values decoded from the dynamic
// table share its entries' bytes, and the never-indexed form marks a value
// sensitive.
#include "core/http2/connection/frame_decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http2/frame/frame_encode.hpp"
#include "core/http2/hpack/integer.hpp"
#include "tests/core/support/hex.hpp"

namespace wendrel::core::http2 {
namespace {

using namespace frame;

using test::from_hex;

std::string frame_bytes(std::uint8_t kind, std::uint8_t flags, std::uint32_t stream,
                        std::string_view payload) {
  std::string out(kHeadSize, '\0');
  frame_head_encode({static_cast<std::uint32_t>(payload.size()), static_cast<FrameKind>(kind),
                     flags, StreamId::from_wire(stream)},
                    out.data());
  out += payload;
  return out;
}

std::string headers_frame(std::uint32_t stream, std::string_view block) {
  return frame_bytes(1, flags::kEndHeaders, stream, block);
}

// A literal with a literal name, both strings raw; `first` is the octet of
// its form (0x40 incremental indexing, 0x00 without, 0x10 never indexed).
std::string literal(std::uint8_t first, std::string_view name, std::string_view value) {
  std::string out(1, static_cast<char>(first));
  hpack::encode_int(out, 0, 7, name.size());
  out += name;
  hpack::encode_int(out, 0, 7, value.size());
  out += value;
  return out;
}

const http::HeaderMap& fields_of(const Received& r, std::size_t event) {
  return r.headers[std::get<HeadersEvent>(r.events[event]).index].header_block.fields;
}

bool lies_in(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

TEST(DecodeFrames, ValuesFromTheTableShareTheEntrysBytes) {
  Codec c(false);
  const std::string name = "x-a-name-that-is-not-well-known-at-all";
  const std::string value(4000, 'v');
  // The literal that makes the entry, then a block of three indexes to it.
  const std::string wire = headers_frame(1, from_hex("88") + literal(0x40, name, value)) +
                           headers_frame(3, from_hex("88 be be be"));
  Received r;
  ASSERT_TRUE(decode_frames(c, wire, r).ok());
  ASSERT_EQ(r.events.size(), 2u);
  ASSERT_EQ(c.hpack_decoder.table_len(), 1u);
  const hpack::Header entry = c.hpack_decoder.table_entry(0);
  std::vector<http::HeaderValue> kept;
  for (std::size_t ev = 0; ev < 2; ++ev) {
    const http::HeaderMap& fields = fields_of(r, ev);
    ASSERT_EQ(fields.size(), ev == 0 ? 1u : 3u);
    for (const http::HeaderMap::Entry& e : fields.entries()) {
      EXPECT_TRUE(lies_in(e.name.view(), entry.name));
      e.for_each_value([&](const http::HeaderValue& v) {
        EXPECT_EQ(v.view(), value);
        EXPECT_TRUE(lies_in(v.view(), entry.value));
        kept.push_back(v);
      });
    }
  }
  // Emptied by a size update, the table lets go; the values keep the bytes.
  Received emptied;
  ASSERT_TRUE(decode_frames(c, headers_frame(5, from_hex("20 88")), emptied).ok());
  EXPECT_EQ(c.hpack_decoder.table_len(), 0u);
  r = Received();
  for (const http::HeaderValue& v : kept) EXPECT_EQ(v.view(), value);
}

TEST(DecodeFrames, NeverIndexedValuesAreSensitive) {
  Codec c(false);
  const std::string block = from_hex("88") + literal(0x10, "x-secret", "s") +
                            literal(0x00, "x-plain", "p") + literal(0x40, "x-kept", "k") +
                            from_hex("1f 09 01 73");  // cache-control (24) never indexed
  Received r;
  ASSERT_TRUE(decode_frames(c, headers_frame(1, block), r).ok());
  std::vector<std::pair<std::string, bool>> got;
  fields_of(r, 0).for_each([&](const http::HeaderName& n, const http::HeaderValue& v) {
    got.emplace_back(std::string(n.view()), v.is_sensitive());
  });
  EXPECT_EQ(
      got,
      (std::vector<std::pair<std::string, bool>>{
          {"x-secret", true}, {"x-plain", false}, {"x-kept", false}, {"cache-control", true}}));
}

}  // namespace
}  // namespace wendrel::core::http2
