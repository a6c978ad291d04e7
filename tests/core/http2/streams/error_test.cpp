// The initiator texts, the protocol error's display and debug texts, the
// user-error table.
#include "core/http2/streams/error.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace wendrel::core::http2 {
namespace {

// Each initiator's text must parse back to the same initiator.
TEST(Initiator, TextsAndExactParsing) {
  for (Initiator i : {Initiator::User, Initiator::Library, Initiator::Remote})
    EXPECT_EQ(parse_initiator(initiator_text(i)), i);
  // EXPECT_STREQ compares the characters, where EXPECT_EQ on two char pointers would compare
  // addresses.
  EXPECT_STREQ(initiator_text(Initiator::Library), "library");
  EXPECT_STREQ(initiator_debug(Initiator::Remote), "Remote");
  // Parsing needs the whole text in the same case: a capital, a trailing space, a missing last
  // letter and extra letters are each refused.
  for (const char* bad : {"User", "REMOTE", "", "user ", "librar", "remotely"})
    EXPECT_EQ(parse_initiator(bad), std::nullopt) << bad;
}

TEST(ProtoError, DisplayAndDebugTexts) {
  struct Case {
    proto::Error error;
    const char* display;
    const char* debug;
  };
  // The display text of a reset or a go-away is the description of its reason, while the debug
  // text also shows the stream id or debug data, the reason's name and the initiator. An Io error
  // displays its message unchanged, or an empty string when it has none. Its debug text puts the
  // message in quotes and escapes quotes, backslashes and the newline.
  const Case cases[] = {
      {proto::Reset{StreamId::from_wire(1), Reason::Cancel, Initiator::User},
       "stream no longer needed", "Reset(StreamId(1), CANCEL, User)"},
      {proto::Reset{StreamId::from_wire(2147483647), Reason{30}, Initiator::Remote},
       "unknown reason", "Reset(StreamId(2147483647), Reason(1e), Remote)"},
      {proto::broken_pipe(), "stream closed because of a broken pipe",
       "Io(BrokenPipe, Some(\"stream closed because of a broken pipe\"))"},
      {proto::Io{IoKind::BrokenPipe, std::nullopt}, "", "Io(BrokenPipe, None)"},
      {proto::Io{IoKind::BrokenPipe, "a \"b\"\\c\n"}, "a \"b\"\\c\n",
       "Io(BrokenPipe, Some(\"a \\\"b\\\"\\\\c\\n\"))"},
      {proto::library_go_away(Reason::ProtocolError), "unspecific protocol error detected",
       "GoAway(\"\", PROTOCOL_ERROR, Library)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(proto_error_display(c.error), c.display);
    EXPECT_EQ(proto_error_debug(c.error), c.debug);
  }
}

// The kind is a snake_case identifier and the message a readable sentence. The two need not share
// their words: OverflowedStreamId reads "stream ID overflowed".
TEST(UserError, KindsAndMessages) {
  EXPECT_STREQ(user_error_kind(UserError::UnexpectedFrameType), "unexpected_frame_type");
  EXPECT_EQ(user_error_message(UserError::UnexpectedFrameType), "unexpected frame type");
  EXPECT_STREQ(user_error_kind(UserError::PayloadTooBig), "payload_too_big");
  EXPECT_EQ(user_error_message(UserError::OverflowedStreamId), "stream ID overflowed");
  EXPECT_EQ(user_error_message(UserError::SendPingWhilePending),
            "send_ping before received previous pong");
  EXPECT_STREQ(user_error_kind(UserError::InvalidInformationalStatusCode),
               "invalid_informational_status_code");
  // Every kind has its own text, written as a snake_case word.
  std::set<std::string> kinds;
  // The cast relies on the enumerators running without gaps from 0 to kUserErrorKinds - 1, so a
  // new one has to keep to that and raise the count.
  for (int k = 0; k < kUserErrorKinds; ++k) {
    const std::string kind = user_error_kind(static_cast<UserError>(k));
    EXPECT_EQ(kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << kind;
    EXPECT_FALSE(user_error_message(static_cast<UserError>(k)).empty()) << kind;
    kinds.insert(kind);
  }
  // The set drops duplicates, so two kinds with the same text would leave it smaller than the
  // count.
  EXPECT_EQ(kinds.size(), static_cast<std::size_t>(kUserErrorKinds));
}

}  // namespace
}  // namespace wendrel::core::http2
