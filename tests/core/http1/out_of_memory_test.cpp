// Running out of memory inside the HTTP/1 body decoder and head parsers:
// each native allocation of an operation fails in turn, and the object must
// be left as it was (everything it gives afterwards is what an untouched
// one gives), or, when the operation got through, as it is after it.
//
// The allocation failures come from tests/core/support/failing_allocation.
#include <gtest/gtest.h>

#include <string>

#include "core/http1/body_decoder.hpp"
#include "core/http1/codec.hpp"
#include "core/http1/request_decode.hpp"
#include "core/http1/response_decode.hpp"
#include "tests/core/support/failing_allocation.hpp"

namespace wendrel::core::http1 {
namespace {

using test::fail_each_allocation;

std::string fields(const http::HeaderMap& map) {
  std::string out;
  for (const http::HeaderMap::Entry& e : map.entries())
    e.for_each_value([&](const http::HeaderValue& v) {
      out += "|" + std::string(e.name.view()) + "=" + std::string(v.view());
    });
  return out;
}

// Every step the decoder takes from here.
std::string decoded(BodyDecoder& d) {
  std::string out;
  for (;;) {
    auto step = d.decode();
    if (!step) return out + "|error " + step.error().text();
    using Type = BodyDecoder::Step::Type;
    if (step->type == Type::Data) {
      out += "|data " + std::string(step->data);
    } else if (step->type == Type::Trailers) {
      out += "|trailers";
    } else {
      out += step->type == Type::NeedMore ? "|more" : "|end";
      break;
    }
  }
  if (auto t = d.take_trailers()) out += fields(*t);
  return out + "|rest " + std::string(d.buffer().view());
}

constexpr std::string_view kChunked = "3\r\nabc\r\n2\r\nde\r\n0\r\nx-t: 1\r\nx-u: 2\r\n\r\nNEXT";

struct DecoderCase {
  const char* name;
  std::size_t fed_first;  // bytes of kChunked fed before the operation
  int decodes_first;      // decode calls before the operation
  bool op_feeds;          // the operation feeds the rest (else it decodes once)
};

class DecoderOutOfMemory : public testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderOutOfMemory, LeavesTheDecoderAsItWas) {
  const DecoderCase c = GetParam();
  // The bytes are owned by the test, so a decoder that reads them in place
  // stays valid for its whole life.
  static const std::string bytes(kChunked);
  const std::string_view all(bytes);
  fail_each_allocation<BodyDecoder>(
      [&] {
        BodyDecoder d = BodyDecoder::chunked();
        // Read where they lie, so that the operation's feed must copy them.
        d.feed_borrowed(all.substr(0, c.fed_first));
        for (int i = 0; i < c.decodes_first; ++i) (void)d.decode();
        return d;
      },
      [&](BodyDecoder& d) {
        if (c.op_feeds) {
          d.feed(all.substr(c.fed_first));
        } else {
          (void)d.decode();
        }
      },
      // After a decoding operation the rest of the body arrives.
      [&](BodyDecoder& d) {
        if (!c.op_feeds) d.feed(all.substr(c.fed_first));
        return decoded(d);
      });
}

INSTANTIATE_TEST_SUITE_P(Cases, DecoderOutOfMemory,
                         testing::Values(DecoderCase{"feed_after_buffered", 10, 0, true},
                                         DecoderCase{"feed_into_trailers", 26, 3, true},
                                         DecoderCase{"decode_to_the_trailers", kChunked.size(), 2,
                                                     false},
                                         DecoderCase{"decode_into_the_trailers", 30, 2, false}),
                         [](const auto& p) { return std::string(p.param.name); });

template <class Head>
std::string head_picture(Expected<std::optional<Head>, Parse> r) {
  if (!r) return "error";
  if (!*r) return "none";
  return "head" + fields((*r)->headers);
}

// What a codec gives from now on: its next head (after an empty feed), and
// the bytes left buffered.
template <auto Receive>
std::string codec_picture(Codec& c) {
  std::string out = head_picture(Receive(c, std::string_view(), Leftover::Copy));
  return out + "|buffered " + std::string(c.read_buf.view());
}

constexpr std::string_view kResponse =
    "HTTP/1.1 200 OK\r\ncontent-length: 3\r\nx-not-well-known: 1\r\nx-b: 2\r\n\r\nabc";
constexpr std::string_view kRequest =
    "POST /path?q HTTP/1.1\r\nhost: h\r\ncontent-length: 3\r\nx-not-well-known: 1\r\n\r\nabc";

struct HeadCase {
  const char* name;
  bool request;
  std::size_t fed_first;   // 0: the operation feeds the whole message at once
  bool long_rest = false;  // bytes after the head longer than it, so that a view is kept
  std::size_t cut = 0;     // bytes cut off the end: the operation leaves the head unfinished
};

class HeadOutOfMemory : public testing::TestWithParam<HeadCase> {};

// The messages live as long as the test, so the codec may keep views of them.
template <auto Receive>
void run_head_case(std::string_view message, std::size_t fed_first, Leftover leftover) {
  fail_each_allocation<Codec>(
      [&] {
        Codec c;
        if (fed_first) (void)Receive(c, message.substr(0, fed_first), leftover);
        return c;
      },
      [&](Codec& c) { (void)Receive(c, message.substr(fed_first), leftover); },
      [](Codec& c) { return codec_picture<Receive>(c); });
}

TEST_P(HeadOutOfMemory, LeavesTheCodecAsItWas) {
  const HeadCase c = GetParam();
  const std::string rest(c.long_rest ? 200 : 0, 'r');
  const auto message = [&](std::string_view base) {
    const std::string whole = std::string(base) + rest;
    return whole.substr(0, whole.size() - c.cut);
  };
  const std::string request = message(kRequest);
  const std::string response = message(kResponse);
  for (Leftover leftover : {Leftover::Copy, Leftover::Borrow}) {
    SCOPED_TRACE(leftover == Leftover::Copy ? "copied" : "borrowed");
    if (c.request) {
      run_head_case<&decode_request_head>(request, c.fed_first, leftover);
    } else {
      run_head_case<&decode_response_head>(response, c.fed_first, leftover);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadOutOfMemory,
                         testing::Values(HeadCase{"response_whole", false, 0},
                                         HeadCase{"response_split", false, 20},
                                         HeadCase{"request_whole", true, 0},
                                         HeadCase{"request_split", true, 9},
                                         HeadCase{"response_long_rest", false, 0, true},
                                         HeadCase{"request_long_rest", true, 0, true},
                                         HeadCase{"response_unfinished", false, 0, false, 10},
                                         HeadCase{"request_unfinished", true, 0, false, 10}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace wendrel::core::http1
