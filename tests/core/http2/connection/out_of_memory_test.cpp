// Running out of memory inside the HTTP/2 codec: each native allocation of
// an operation fails in turn.
//   - `decode_frames` that meets the failure stops the codec's decoding for good:
//     every later call fails with the fixed connection error, since frames
//     may be consumed and the HPACK table moved without events to show.
//   - A header block encoded in an EncoderTransaction that meets the
//     failure leaves the encoder as it was: the blocks that follow are the
//     ones an untouched encoder writes.
// The allocation failures come from tests/core/support/failing_allocation.
#include <gtest/gtest.h>

#include <string>

#include "core/http2/connection/frame_decode.hpp"
#include "core/http2/connection/headers_encode.hpp"
#include "core/http2/hpack/integer.hpp"
#include "tests/core/support/failing_allocation.hpp"
#include "tests/core/support/h2_frames.hpp"
#include "tests/core/support/hex.hpp"

namespace wendrel::core::http2 {
namespace {

using namespace frame;

using test::fail_each_allocation;
using test::frame_bytes;
using test::from_hex;

// A literal with incremental indexing of a new name, both strings raw.
std::string indexed_literal(std::string_view name, std::string_view value) {
  std::string out = "\x40";
  hpack::encode_int(out, 0, 7, name.size());
  out += name;
  hpack::encode_int(out, 0, 7, value.size());
  out += value;
  return out;
}

// Every event of a call, and what a decoder holds: enough to tell a codec
// that went on decoding from one that did not.
std::string picture_of_decoding(Codec& c, std::string_view data) {
  Received r;
  auto status = decode_frames(c, data, r);
  if (!status)
    return "error " + std::to_string(status.error().reason) + " " + status.error().message;
  std::string out = std::to_string(r.events.size()) + " events";
  for (const Headers& h : r.headers)
    h.header_block.fields.for_each([&](const http::HeaderName& n, const http::HeaderValue& v) {
      out += "|" + std::string(n.view()) + "=" + std::string(v.view());
    });
  out += "|table " + std::to_string(c.hpack_decoder.table_len());
  return out + "|buffered " + std::to_string(c.buffered());
}

const std::string kBlock = from_hex("82 86 84 41 01 78") +
                           indexed_literal("x-a-name-not-well-known", std::string(40, 'a'));
const std::string kConnection =
    frame_bytes(FrameKind::Settings, 0, 0, from_hex("000300000064")) +
    frame_bytes(FrameKind::Headers, 0, 1, kBlock.substr(0, 10)) +
    frame_bytes(FrameKind::Continuation, flags::kEndHeaders, 1, kBlock.substr(10)) +
    frame_bytes(FrameKind::Data, flags::kEndStream, 1, "body") +
    frame_bytes(FrameKind::Ping, 0, 0, "12345678");
// What a codec is asked after the operation: a block of indexes into the
// table, and a ping.
const std::string kAfter =
    frame_bytes(FrameKind::Headers, flags::kEndHeaders, 3, from_hex("88 be bf")) +
    frame_bytes(FrameKind::Ping, 0, 0, "abcdefgh");

struct DecodeCase {
  const char* name;
  std::size_t fed_first;  // bytes of kConnection fed before the operation
};

class DecodeOutOfMemory : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeOutOfMemory, StopsDecodingForGood) {
  const DecodeCase c = GetParam();
  const std::string_view all(kConnection);
  const std::string stopped = "error 2 " + std::string(kDecodingStoppedText);
  fail_each_allocation<Codec>(
      [&] {
        Codec codec(false);
        if (c.fed_first) {
          Received r;
          EXPECT_TRUE(decode_frames(codec, all.substr(0, c.fed_first), r).ok());
        }
        return codec;
      },
      [&](Codec& codec) {
        Received r;
        EXPECT_TRUE(decode_frames(codec, all.substr(c.fed_first), r).ok());
      },
      [&](Codec& codec) { return picture_of_decoding(codec, kAfter); }, [&] { return stopped; });
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeOutOfMemory,
                         testing::Values(DecodeCase{"whole", 0},
                                         DecodeCase{"after_a_cut_frame", 20},
                                         DecodeCase{"into_a_waiting_block", 40}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DecodeOutOfMemory, AStoppedCodecStillSerializes) {
  Codec codec(false);
  codec.decoding_stopped = true;
  Received r;
  auto status = decode_frames(codec, kAfter, r);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().reason, 2u);
  EXPECT_EQ(status.error().message, kDecodingStoppedText);
  std::string out;
  encode_headers_frame(trailers_frame_new(StreamId::from_wire(1), http::HeaderMap()),
                       codec.hpack_encoder, codec.max_send_frame_size, out);
  EXPECT_EQ(out, from_hex("000000 01 05 00000001"));
}

// --- the encoder ---------------------------------------------------------------------

http::HeaderMap fields(std::initializer_list<std::pair<const char*, std::string>> list) {
  http::HeaderMap m;
  for (const auto& [n, v] : list)
    EXPECT_TRUE(m.append(*http::HeaderName::parse(n), *http::HeaderValue::parse(v)).ok());
  return m;
}

Headers request(const char* path, http::HeaderMap m) {
  PseudoHeaders p;
  p.method = *http::Method::parse("GET");
  p.scheme = Bytes("https");
  p.authority = Bytes("example.com");
  p.path = Bytes(path);
  return headers_frame_new(StreamId::from_wire(1), std::move(p), std::move(m));
}

// The frames of `h` on `e`, in a transaction that commits.
std::string encoded(hpack::Encoder& e, const Headers& h, std::uint64_t max_frame) {
  hpack::EncoderTransaction tx(e);
  std::string out;
  encode_headers_frame(h, e, max_frame, out);
  tx.commit();
  return out;
}

// The blocks an encoder writes from here, and the table it keeps.
std::string picture_of_encoder(hpack::Encoder& e) {
  std::string out =
      encoded(e,
              request("/next",
                      fields({{"x-long-value", std::string(50, 'l')}, {"x-b", "2"}, {"x-c", "3"}})),
              16384);
  out += encoded(e, request("/again", fields({{"x-b", "2"}, {"x-d", "4"}})), 16384);
  out += "|table";
  for (std::size_t i = 0; i < e.table_len(); ++i)
    out += " " + std::string(e.entry_name(i)) + "=" + std::string(e.entry_value(i));
  return out + (e.index_consistent() ? "" : " inconsistent");
}

struct EncodeCase {
  const char* name;
  std::size_t table_size;  // applied and used before the operation (0: none)
  std::size_t pending;     // a size update left pending for the operation (0: none)
  std::uint64_t max_frame;
};

class EncodeOutOfMemory : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeOutOfMemory, LeavesTheEncoderAsItWas) {
  const EncodeCase c = GetParam();
  const Headers op = request("/p", fields({{"x-b", "2"},
                                           {"x-new-name", std::string(60, 'n')},
                                           {"x-c", "3"},
                                           {"x-c", "three"},
                                           {"cookie", "secret"}}));
  fail_each_allocation<hpack::Encoder>(
      [&] {
        hpack::Encoder e;
        if (c.table_size) e.set_table_size(c.table_size);
        // Entries the operation may evict, among them names it uses.
        (void)encoded(e, request("/", fields({{"x-b", "2"}, {"x-old", std::string(70, 'o')}})),
                      16384);
        if (c.pending) {
          e.set_table_size(c.pending / 2);
          e.set_table_size(c.pending);
        }
        return e;
      },
      [&](hpack::Encoder& e) { (void)encoded(e, op, c.max_frame); }, picture_of_encoder);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncodeOutOfMemory,
                         testing::Values(EncodeCase{"default_table", 0, 0, 16384},
                                         EncodeCase{"full_table_evicts", 200, 0, 16384},
                                         EncodeCase{"pending_size_updates", 0, 300, 16384},
                                         EncodeCase{"cut_into_continuations", 0, 0, 7}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace wendrel::core::http2
