// The HTTP/1 body decoder: the three kinds, every chunked error text, the
// limits, and the same outcome whatever the feed split.
#include <gtest/gtest.h>

#include <string>

#include "core/http1/body_decoder.hpp"

namespace wendrel::core::http1 {
namespace {

using Type = BodyDecoder::Step::Type;

// Decodes until the decoder needs more bytes, completes or fails; returns
// the body so far, and the error text (empty when none).
struct Outcome {
  std::string body;
  std::string error;
  // Set once, at the end of drain, from the decoder itself, so it stays false after an error or a
  // wait for more bytes.
  bool complete = false;
};

// Takes the outcome so far and adds to it, so a caller that feeds in pieces can pass the last
// result back in and collect one body.
Outcome drain(BodyDecoder& d, Outcome out = {}) {
  for (;;) {
    auto step = d.decode();
    if (!step) {
      out.error = step.error().text();
      break;
    }
    if (step->type == Type::Data) {
      // A Data step must carry at least one byte; a decoder that kept giving empty ones would keep
      // this loop turning without progress.
      EXPECT_FALSE(step->data.empty());
      out.body.append(step->data);
      continue;
    }
    // Other steps, such as Trailers, go round again unless the decoder is already complete. The
    // End of a close-delimited body stops here through is_complete.
    if (step->type == Type::NeedMore || step->type == Type::Done || d.is_complete()) break;
  }
  out.complete = d.is_complete();
  return out;
}

// The end of input is marked before any decoding, yet buffered bytes still come out first: length
// 5 fed "hel" gives the body "hel" and only then the error.
Outcome run(BodyDecoder d, std::string_view input, bool eof) {
  d.feed(input);
  if (eof) d.mark_eof();
  return drain(d);
}

TEST(BodyDecoder, LengthDeliversUpToDeclaredLength) {
  BodyDecoder d = BodyDecoder::from_kind("length", 5);
  d.feed("hel");
  auto s = d.decode();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->data, "hel");
  EXPECT_FALSE(d.is_complete());
  // Three of the five bytes are delivered, so two of these three belong to the body and X has to
  // stay in the buffer.
  d.feed("loX");
  s = d.decode();
  EXPECT_EQ(s->data, "lo");
  // Completion comes with the last body byte, before a Done step has been asked for.
  EXPECT_TRUE(d.is_complete());
  EXPECT_EQ(d.decode()->type, Type::Done);
  EXPECT_EQ(d.buffer().view(), "X");
}

TEST(BodyDecoder, LengthEndsEarly) {
  Outcome o = run(BodyDecoder::length(5), "hel", true);
  EXPECT_EQ(o.body, "hel");
  EXPECT_EQ(o.error, "end of file before message length reached");
  EXPECT_FALSE(o.complete);
}

TEST(BodyDecoder, EmptyKindsCompleteAtOnce) {
  // The kind is matched exactly, case included. "Length" and "" match no kind and give an empty
  // body whatever the count, so 9 and 3 are ignored.
  for (auto [kind, n] : {std::pair<std::string_view, std::uint64_t>{"empty", 0},
                         {"Length", 9},
                         {"length", 0},
                         {"", 3}}) {
    BodyDecoder d = BodyDecoder::from_kind(kind, n);
    EXPECT_TRUE(d.is_complete()) << kind;
    EXPECT_EQ(d.decode()->type, Type::Done);
  }
}

TEST(BodyDecoder, CloseDelimitedSteps) {
  BodyDecoder d = BodyDecoder::close_delimited();
  d.feed(std::string(20000, 'x'));
  // One step hands out at most 8192 bytes, so 20000 comes as 8192 + 8192 + 3616.
  for (std::size_t n : {8192u, 8192u, 3616u}) EXPECT_EQ(d.decode()->data.size(), n);
  // An empty buffer is no end here: without a declared length, only mark_eof can finish the body.
  EXPECT_EQ(d.decode()->type, Type::NeedMore);
  EXPECT_FALSE(d.is_complete());
  d.mark_eof();
  EXPECT_EQ(d.decode()->type, Type::End);
  EXPECT_TRUE(d.is_complete());
}

struct ChunkedCase {
  std::string_view input;
  bool eof;
  std::string_view body;
  std::string_view error;  // empty: completes
};

TEST(BodyDecoder, ChunkedTable) {
  // These strings and the next stay alive through the loop because the table holds only views of
  // them. With 16384 bytes after the semicolon the extension is refused; with 16383 it passes.
  const std::string long_ext = "1;" + std::string(16384, 'e') + "\r\n";
  const std::string ok_ext = "1;" + std::string(16383, 'e') + "\r\nx\r\n0\r\n\r\n";
  // The body column holds what was delivered before the failure. A 1 with sixteen zeros is 2^64
  // and overflows, while sixteen Fs are 2^64 - 1, a valid size that fails only because the input
  // ends. Leading zeros do not count towards overflow, as the twenty-digit 5 shows.
  const ChunkedCase cases[] = {
      {"5\r\nhello\r\n0\r\n\r\n", false, "hello", ""},
      {"5;name=value\r\nhello\r\n0\r\n\r\n", false, "hello", ""},
      {"5 ;x\r\nhello\r\n0\r\n\r\n", false, "hello", ""},
      {"5\t \r\nhello\r\n0\r\n\r\n", false, "hello", ""},
      {"00000000000000000005\r\nhello\r\n0\r\n\r\n", false, "hello", ""},
      // Size lines of 15 digits (read in one go) and 16 (byte by byte).
      {"00000000000000A\r\n0123456789\r\n000000000000000b\r\nabcdefghijk\r\n0\r\n\r\n", false,
       "0123456789abcdefghijk", ""},
      {"a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n", false, "0123456789abcdefghijk", ""},
      {"5\nhello", false, "", "Invalid chunk size line: Invalid Size"},
      {" 5\r\n", false, "", "Invalid chunk size line: missing size digit"},
      {"\r\n", false, "", "Invalid chunk size line: missing size digit"},
      {"5 5\r\n", false, "", "Invalid chunk size linear white space"},
      {"10000000000000000\r\n", false, "", "invalid chunk size: overflow"},
      {"FFFFFFFFFFFFFFFF\r\n", true, "", "end of file before message length reached"},
      {"5;a\nb", false, "", "invalid chunk extension contains newline"},
      {"5\rx", false, "", "Invalid chunk size LF"},
      {"5\r\nhelloX\n", false, "hello", "Invalid chunk body CR"},
      {"5\r\nhello\rX", false, "hello", "Invalid chunk body LF"},
      {"0\r\nX: 1\rx", false, "", "Invalid trailer end LF"},
      {"0\r\n\rx", false, "", "Invalid chunk end LF"},
      {"5\r\nhel", true, "hel", "end of file before message length reached"},
      {"5\r\nhello", true, "hello", "unexpected EOF during chunk size line"},
      {"5\r\nhello\r\n0\r\n", true, "hello", "unexpected EOF during chunk size line"},
      {"", true, "", "unexpected EOF during chunk size line"},
      {long_ext, false, "", "chunk extensions over limit"},
      {ok_ext, false, "x", ""},
  };
  for (const auto& c : cases) {
    Outcome o = run(BodyDecoder::chunked(), c.input, c.eof);
    // The input is cut to 40 bytes so that a failing extension row does not print 16 KB.
    EXPECT_EQ(o.body, c.body) << c.input.substr(0, 40);
    EXPECT_EQ(o.error, c.error) << c.input.substr(0, 40);
    EXPECT_EQ(o.complete, c.error.empty()) << c.input.substr(0, 40);
  }
}

TEST(BodyDecoder, ChunkedBuffersWhatFollows) {
  BodyDecoder d = BodyDecoder::chunked();
  d.feed("3\r\nabc\r\n0\r\n\r\nHTTP/1.1");
  Outcome o = drain(d);
  EXPECT_EQ(o.body, "abc");
  EXPECT_TRUE(o.complete);
  EXPECT_EQ(d.buffer().view(), "HTTP/1.1");
  EXPECT_FALSE(d.take_trailers());
}

TEST(BodyDecoder, NothingFedWaits) {
  BodyDecoder d = BodyDecoder::chunked();
  // The same empty input with the end marked is an error in the table above; without it the
  // decoder just waits.
  EXPECT_EQ(d.decode()->type, Type::NeedMore);
  EXPECT_FALSE(d.is_complete());
}

TEST(BodyDecoder, ErrorLeavesStateAndConsumesFailingByte) {
  BodyDecoder d = BodyDecoder::chunked();
  d.feed("5\r\nhelloXY");
  Outcome o = drain(d);
  EXPECT_EQ(o.error, "Invalid chunk body CR");
  // X was read where the CR belonged. It is consumed, but the state does not move on, so only Y is
  // left in the buffer.
  EXPECT_EQ(d.chunked_state(), ChunkedState::BodyCr);
  EXPECT_EQ(d.buffer().view(), "Y");
}

TEST(BodyDecoder, FeedSplitsDoNotChangeTheOutcome) {
  // Sizes are hex: 1A is 26, F is 15 and the padded A is 10, matching the runs that follow them.
  // The inputs cover trailing bytes, trailers and failures in the first and third chunk.
  const std::string inputs[] = {
      "5\r\nhello\r\n1A;ext\r\n" + std::string(26, 'z') + "\r\n0\r\n\r\nrest",
      "4\r\nwiki\r\n0\r\n\r\n",
      "5\r\nhelloXY",
      "3\r\nabc\r\nF\r\n" + std::string(15, 'f') + "\r\n00000000000000A\r\n" +
          std::string(10, 't') + "\r\n0\r\nX: 1\r\n\r\n",
      "3\r\nabc\r\n3 \r\nabc\r\n3\r\nabcX",
  };
  for (const std::string& input : inputs) {
    Outcome whole = run(BodyDecoder::chunked(), input, false);
    BodyDecoder d = BodyDecoder::chunked();
    Outcome split;
    for (char c : input) {
      // The view points at the loop variable, which changes on the next pass, so feed must keep
      // its own copy of anything left unread.
      d.feed(std::string_view(&c, 1));
      split = drain(d, split);
      // Stopping here mirrors drain on the whole input, which also ends at the first error or at
      // completion. Bytes after that are never fed, so the leftover buffers are not compared.
      if (!split.error.empty() || split.complete) break;
    }
    EXPECT_EQ(split.body, whole.body);
    EXPECT_EQ(split.error, whole.error);
    EXPECT_EQ(split.complete, whole.complete);
  }
}

TEST(BodyDecoder, TrailerFieldDebugForm) {
  EXPECT_EQ(trailer_field_debug("x-a", "1\"\t"), "Header { name: \"x-a\", value: \"1\\\"\\t\" }");
  // 0xFF never occurs in UTF-8, so the value is shown as a list of byte numbers. The literal is
  // split because "\xFFa" would read the a as another hex digit.
  EXPECT_EQ(trailer_field_debug("x-a",
                                "\xFF"
                                "a"),
            "Header { name: \"x-a\", value: [255, 97] }");
  EXPECT_EQ(trailer_field_debug("x", "\x7f"), "Header { name: \"x\", value: \"\\u{7f}\" }");
}

}  // namespace
}  // namespace wendrel::core::http1
