// The send-side frame writers: every frame byte for byte, the checks with
// their texts, and the cutting of header blocks into HEADERS and
// CONTINUATION frames.
#include "core/http2/frame/frame_encode.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/core/support/hex.hpp"

namespace wendrel::core::http2::frame {
namespace {

using test::from_hex;

StreamId sid(std::uint32_t v) {
  return StreamId::from_wire(v);
}

// Runs a writer into exactly `len` bytes and checks that it filled them.
std::string written(std::size_t len, const std::function<char*(char*)>& write) {
  // Filled with a nonzero octet so that one the writer leaves untouched differs from the expected
  // hex. Over a zeroed buffer, a skipped flags octet or stream identifier of zero would pass
  // unseen.
  std::string out(len, '\xAA');
  char* end = write(out.data());
  // The returned end ties the writer to the length its caller reserved: a frame shorter or longer
  // than `len` fails here even when the octets inside the buffer match.
  EXPECT_EQ(end, out.data() + len);
  return out;
}

// Assigns by position, so the order of the list leaves no trace in the result, and a position
// named twice keeps its last value.
Settings settings_of(std::initializer_list<std::pair<Settings::Position, std::uint32_t>> entries) {
  Settings s;
  for (auto [p, v] : entries) s.values[p] = v;
  return s;
}

// The buffer is sized by `settings_frame_len` and filled by `settings_frame_encode`, so the two
// must agree on how many settings are present.
std::string settings_bytes(const Settings& s) {
  return written(settings_frame_len(s), [&](char* out) { return settings_frame_encode(s, out); });
}

// Test names from the cases' own names.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& c) {
  // GoogleTest accepts only letters, digits and underscores here, and each name must be unique
  // within its suite, so new cases need names of that form.
  return c.param.name;
}

// The writer is kept as a function and called in the test body, so a failed expectation inside
// `written` is reported under the case it belongs to, not while the static case list is built.
struct FrameCase {
  const char* name;
  std::function<std::string()> write;
  const char* hex;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

class Frames : public testing::TestWithParam<FrameCase> {};

TEST_P(Frames, ByteForByte) {
  EXPECT_EQ(GetParam().write(), from_hex(GetParam().hex));
}

// Eight different octets, so one that is dropped or swapped shows in the expected hex.
const std::string kPing = "\x01\x02\x03\x04\x05\x06\x07\x08";

// The hex is grouped as the frame head is laid out: three octets of length, one of kind, one of
// flags, four of stream, then the payload. The length leaves out the nine octets of the head, so
// two settings of six octets each give 00000c.
INSTANTIATE_TEST_SUITE_P(
    All, Frames,
    testing::Values(
        FrameCase{"settings_empty", [] { return settings_bytes({}); }, "000000 04 00 00000000"},
        FrameCase{"settings_ack",
                  [] {
                    Settings s;
                    s.flags = flags::kAck;
                    return settings_bytes(s);
                  },
                  "000000 04 01 00000000"},
        FrameCase{"settings_in_identifier_order",
                  [] {
                    // Listed with the window first, yet 0002 is written before 0004: the output
                    // follows the identifiers. ENABLE_PUSH at 0 is still written, since a setting
                    // given as zero is not the same as one left out.
                    return settings_bytes(settings_of(
                        {{Settings::InitialWindowSize, 65535}, {Settings::EnablePush, 0}}));
                  },
                  "00000c 04 00 00000000 0002 00000000 0004 0000ffff"},
        FrameCase{"settings_all_seven",
                  [] {
                    // Given in reverse order. Seven settings of six octets make 42, or 2a, and the
                    // identifiers go from 6 straight to 8. The values 2 to 6 equal their
                    // identifiers, so a value put under the wrong one stands out.
                    return settings_bytes(settings_of({{Settings::EnableConnectProtocol, 1},
                                                       {Settings::MaxHeaderListSize, 6},
                                                       {Settings::MaxFrameSize, 5},
                                                       {Settings::InitialWindowSize, 4},
                                                       {Settings::MaxConcurrentStreams, 3},
                                                       {Settings::EnablePush, 2},
                                                       {Settings::HeaderTableSize, 0xFFFFFFFF}}));
                  },
                  "00002a 04 00 00000000 0001 ffffffff 0002 00000002 0003 00000003"
                  " 0004 00000004 0005 00000005 0006 00000006 0008 00000001"},
        FrameCase{"window_update_connection",
                  [] {
                    return written(kWindowUpdateFrameLen, [](char* out) {
                      return window_update_frame_encode(sid(0), 65535, out);
                    });
                  },
                  "000004 08 00 00000000 0000ffff"},
        FrameCase{"window_update_written_unchanged",
                  [] {
                    return written(kWindowUpdateFrameLen, [](char* out) {
                      // The increment is one past the 31-bit maximum and comes out with its top
                      // bit set. The writer neither masks nor refuses it, so keeping it in range
                      // is up to the caller.
                      return window_update_frame_encode(sid(0x7FFFFFFF), 0x80000000, out);
                    });
                  },
                  "000004 08 00 7fffffff 80000000"},
        FrameCase{"ping",
                  [] {
                    return written(kPingFrameLen,
                                   [](char* out) { return ping_frame_encode(false, kPing, out); });
                  },
                  "000008 06 00 00000000 0102030405060708"},
        FrameCase{"ping_ack",
                  [] {
                    return written(kPingFrameLen,
                                   [](char* out) { return ping_frame_encode(true, kPing, out); });
                  },
                  "000008 06 01 00000000 0102030405060708"},
        FrameCase{"go_away",
                  [] {
                    // The stream passed in is the last stream identifier and goes into the
                    // payload; the head itself carries stream 0. With no debug data the payload is
                    // 4 + 4 = 8 octets.
                    return written(go_away_frame_len(0), [](char* out) {
                      return go_away_frame_encode(sid(5), 0, {}, out);
                    });
                  },
                  "000008 07 00 00000000 00000005 00000000"},
        FrameCase{"go_away_debug_data",
                  [] {
                    return written(go_away_frame_len(3), [](char* out) {
                      return go_away_frame_encode(sid(0x7FFFFFFF), 0xFFFFFFFF, "abc", out);
                    });
                  },
                  "00000b 07 00 00000000 7fffffff ffffffff 616263"},
        FrameCase{"rst_stream",
                  [] {
                    return written(kRstStreamFrameLen, [](char* out) {
                      return rst_stream_frame_encode(sid(3), 8, out);
                    });
                  },
                  "000004 03 00 00000003 00000008"},
        FrameCase{"data_head_end_stream",
                  [] {
                    // Only the head is written: the length of 2 announces a payload that the
                    // caller has to put after it.
                    return written(kHeadSize, [](char* out) {
                      return data_frame_head_encode(sid(1), 2, true, out);
                    });
                  },
                  "000002 00 01 00000001"},
        FrameCase{"data_head_largest",
                  [] {
                    return written(kHeadSize, [](char* out) {
                      return data_frame_head_encode(sid(0x7FFFFFFF), kMaxPayloadLength, false, out);
                    });
                  },
                  "ffffff 00 00 7fffffff"}),
    case_name<FrameCase>);

struct CheckCase {
  const char* name;
  std::function<Status<EncodeError>()> check;
  const char* text;  // nullptr: accepted
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

class Checks : public testing::TestWithParam<CheckCase> {};

TEST_P(Checks, RefuseWithTheirText) {
  auto r = GetParam().check();
  // A case without a text must be accepted, and leaves here because there is then no error to
  // read.
  if (!GetParam().text) {
    EXPECT_TRUE(r.ok());
    return;
  }
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(encode_error_text(r.error()), GetParam().text);
}

// Sets this one setting alone, so no other can be the cause of a refusal.
Status<EncodeError> check_frame_size(std::uint32_t v) {
  return check_settings(settings_of({{Settings::MaxFrameSize, v}}));
}
Status<EncodeError> check_window(std::uint32_t v) {
  return check_settings(settings_of({{Settings::InitialWindowSize, v}}));
}

// Each range is tried on both sides of its bounds. For DATA the limit is the smaller of the given
// frame size and what the 24-bit length field can hold, so with a limit of 0xFFFFFFFF the text
// names 16777215. GOAWAY debug data may take 16777215 - 8 = 16777207 octets, the 8 being the
// stream identifier and error code before it.
INSTANTIATE_TEST_SUITE_P(
    All, Checks,
    testing::Values(
        CheckCase{"frame_size_below", [] { return check_frame_size(16383); },
                  "max_frame_size must be in [16384, 16777215], got 16383"},
        CheckCase{"frame_size_above", [] { return check_frame_size(16777216); },
                  "max_frame_size must be in [16384, 16777215], got 16777216"},
        CheckCase{"frame_size_zero", [] { return check_frame_size(0); },
                  "max_frame_size must be in [16384, 16777215], got 0"},
        CheckCase{"frame_size_lowest", [] { return check_frame_size(16384); }, nullptr},
        CheckCase{"frame_size_highest", [] { return check_frame_size(16777215); }, nullptr},
        CheckCase{"window_highest", [] { return check_window(2147483647); }, nullptr},
        CheckCase{"window_above", [] { return check_window(2147483648u); },
                  "initial_window_size must be <= 2147483647, got 2147483648"},
        CheckCase{"frame_size_reported_first",
                  [] {
                    // Both values are out of range and only the frame size is reported, which pins
                    // the order in which `check_settings` looks at them.
                    return check_settings(settings_of(
                        {{Settings::InitialWindowSize, 0xFFFFFFFF}, {Settings::MaxFrameSize, 1}}));
                  },
                  "max_frame_size must be in [16384, 16777215], got 1"},
        CheckCase{"others_unlimited",
                  [] {
                    return check_settings(settings_of({{Settings::HeaderTableSize, 0xFFFFFFFF},
                                                       {Settings::MaxConcurrentStreams, 0},
                                                       {Settings::MaxHeaderListSize, 0xFFFFFFFF}}));
                  },
                  nullptr},
        CheckCase{"ping_7", [] { return check_ping_payload("1234567"); },
                  "ping payload must be exactly 8 bytes"},
        CheckCase{"ping_9", [] { return check_ping_payload("123456789"); },
                  "ping payload must be exactly 8 bytes"},
        CheckCase{"ping_8", [] { return check_ping_payload("12345678"); }, nullptr},
        CheckCase{"data_at_limit", [] { return check_data_len(16384, 16384); }, nullptr},
        CheckCase{"data_above_limit", [] { return check_data_len(16385, 16384); },
                  "DATA payload 16385 exceeds SETTINGS_MAX_FRAME_SIZE 16384"},
        CheckCase{"data_empty_zero_limit", [] { return check_data_len(0, 0); }, nullptr},
        CheckCase{"data_beyond_length_field",
                  [] { return check_data_len(kMaxPayloadLength + 1, 0xFFFFFFFF); },
                  "DATA payload 16777216 exceeds SETTINGS_MAX_FRAME_SIZE 16777215"},
        CheckCase{"go_away_longest",
                  [] { return check_go_away_debug_data(std::string(kMaxGoAwayDebugLen, 'x')); },
                  nullptr},
        CheckCase{
            "go_away_too_long",
            [] { return check_go_away_debug_data(std::string(kMaxGoAwayDebugLen + 1, 'x')); },
            "GOAWAY debug data of 16777208 bytes exceeds the frame length limit of 16777207"}),
    case_name<CheckCase>);

TEST(HeaderFrames, BudgetOfTwoCutsAtEveryOtherOctet) {
  std::string out;
  // Six octets at two a frame make three frames. The cut ignores field boundaries: 41 81 announces
  // a one-octet value whose octet, 1f, opens the next frame.
  header_frames_encode(sid(1), flags::kEndHeaders, from_hex("82 86 41 81 1F 84"), 2, out);
  EXPECT_EQ(out, from_hex("000002 01 00 00000001 8286"
                          "000002 09 00 00000001 4181"
                          "000002 09 04 00000001 1f84"));
  // The writer appends to `out`, so the first result has to go before the second is compared.
  out.clear();
  header_frames_encode(sid(1), flags::kEndHeaders | flags::kEndStream,
                       from_hex("82 86 41 81 1F 84"), 2, out);
  // The first 11 octets are the head of 9 and a payload of 2. END_STREAM (01) belongs on the
  // HEADERS frame, while END_HEADERS (04) waits for the last CONTINUATION.
  EXPECT_EQ(out.substr(0, 11), from_hex("000002 01 01 00000001 8286"));
  EXPECT_EQ(out.substr(11), from_hex("000002 09 00 00000001 4181 000002 09 04 00000001 1f84"));
}

TEST(HeaderFrames, EmptyBlockIsOneEmptyHeadersFrame) {
  std::string out;
  // Dividing the length by the budget would give no frames at all, but the headers still have to
  // be sent. The single frame is first and last at once, so its flags are 01 | 04 = 05.
  header_frames_encode(sid(3), flags::kEndHeaders | flags::kEndStream, {}, 16384, out);
  EXPECT_EQ(out, from_hex("000000 01 05 00000003"));
}

// Cuts a block of each length by each budget and reads the frames back:
// ceil(B / M) frames, the first HEADERS, the rest CONTINUATION, full frames
// but the last, END_HEADERS on the last alone, the block reassembled.
TEST(HeaderFrames, CutIntoFullFramesAndReassembled) {
  for (std::uint32_t budget : {1u, 7u, 16384u}) {
    const std::size_t b = budget;
    // Lengths just under, at and over a whole number of frames; a budget of 7 gives 1, 6, 7, 8, 21
    // and 23. With a budget of 1 the length below it would be 0, which the frame count below does
    // not cover, so 1 is used instead.
    for (std::size_t len : {std::size_t{1}, b < 2 ? 1 : b - 1, b, b + 1, b * 3, b * 3 + 2}) {
      SCOPED_TRACE(testing::Message() << "budget " << budget << " length " << len);
      std::string block(len, '\0');
      // 31 is odd, so the octets repeat only after 256 and neighbours always differ: a lost or
      // shifted octet shows once the block is reassembled.
      for (std::size_t i = 0; i < len; ++i) block[i] = static_cast<char>(i * 31 + 7);
      std::string out;
      header_frames_encode(sid(0x7FFFFFFF), flags::kEndHeaders | flags::kEndStream, block, budget,
                           out);
      // Rounds up: 23 octets at 7 a frame give (23 + 6) / 7 = 4 frames, the last with 23 - 21 = 2.
      // An exact 21 gives 3, all full, with no empty frame at the end.
      const std::size_t frames = (len + budget - 1) / budget;
      std::string back;
      std::size_t at = 0;
      for (std::size_t i = 0; i < frames; ++i) {
        // Stops before a head is read past the end of the output when too few frames were written.
        ASSERT_LE(at + kHeadSize, out.size());
        // Read as unsigned, since a length octet of 0x80 or more in a signed char would turn
        // negative and spoil the sum.
        const auto* h = reinterpret_cast<const unsigned char*>(out.data() + at);
        const std::size_t flen = std::size_t{h[0]} << 16 | std::size_t{h[1]} << 8 | h[2];
        const bool last = i + 1 == frames;
        EXPECT_EQ(flen, last ? len - budget * i : budget);
        EXPECT_EQ(FrameKind(h[3]), i == 0 ? FrameKind::Headers : FrameKind::Continuation);
        const std::uint8_t want_flags =
            (i == 0 ? flags::kEndStream : 0) | (last ? flags::kEndHeaders : 0);
        EXPECT_EQ(h[4], want_flags);
        EXPECT_EQ(std::string_view(out).substr(at + 5, 4), from_hex("7fffffff"));
        back.append(out, at + kHeadSize, flen);
        at += kHeadSize + flen;
      }
      EXPECT_EQ(at, out.size());
      EXPECT_EQ(back, block);
    }
  }
}

TEST(HeaderFrames, BudgetFromThePeersFrameSize) {
  EXPECT_EQ(header_frame_budget(16384), 16384u);
  EXPECT_EQ(header_frame_budget(2), 2u);
  // A budget of zero could never carry an octet of the block, so it is raised to one.
  EXPECT_EQ(header_frame_budget(0), 1u);
  EXPECT_EQ(header_frame_budget(kMaxPayloadLength), kMaxPayloadLength);
  // Capped at the largest payload the 24-bit length field can state.
  EXPECT_EQ(header_frame_budget(0xFFFFFFFF), kMaxPayloadLength);
}

TEST(FrameHead, LengthFilledAfterThePayload) {
  std::string out = "xy";
  // Returns where the head starts, after the two octets already in `out`; the length is not known
  // yet.
  const std::size_t at = frame_head_encode(sid(9), FrameKind::Headers, 0x24, out);
  EXPECT_EQ(at, 2u);
  out.append(300, 'p');
  // No length is passed: it follows from the end of `out`, 311 - 2 - 9 = 300, or 00012c. It
  // therefore has to be filled in before anything else is appended.
  frame_length_fill(out, at);
  EXPECT_EQ(out.substr(0, 11), "xy" + from_hex("00012c 01 24 00000009"));
}

}  // namespace
}  // namespace wendrel::core::http2::frame
