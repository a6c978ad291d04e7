// The error vocabulary of the HTTP/2 stream layer: who caused a reset, the
// protocol error that ends a stream, and the kinds of local misuse, each with
// its fixed texts. The binding turns these values into exceptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/http2/reason.hpp"
#include "core/http2/stream_id.hpp"

namespace wendrel::core::http2 {

enum class Initiator : std::uint8_t { User, Library, Remote };

// "user", "library", "remote": the text Python sees.
const char* initiator_text(Initiator i) noexcept;
// "User", "Library", "Remote".
const char* initiator_debug(Initiator i) noexcept;
// The exact, case-sensitive inverse of initiator_text.
std::optional<Initiator> parse_initiator(std::string_view text) noexcept;
// The start of the message for any other text; the text follows, quoted.
inline constexpr char kInitiatorExpectedText[] =
    "initiator must be 'user' | 'library' | 'remote', got ";

enum class IoKind : std::uint8_t { BrokenPipe };

const char* io_kind_debug(IoKind k) noexcept;

namespace proto {

// The stream was reset.
struct Reset {
  StreamId stream_id;
  Reason reason;
  Initiator initiator;
};
// A connection-level violation.
struct GoAway {
  std::string debug_data;
  Reason reason;
  Initiator initiator;
};
// The transport failed.
struct Io {
  IoKind kind;
  std::optional<std::string> message;
};

using Error = std::variant<Reset, GoAway, Io>;

// The one transport failure the stream layer records.
Error broken_pipe();
// The wrong-state error of the receive side: a GoAway of PROTOCOL_ERROR that
// the library raises.
inline Error library_go_away(Reason reason) {
  return GoAway{std::string(), reason, Initiator::Library};
}

}  // namespace proto

// For Reset and GoAway the description of the reason, for Io its message.
std::string proto_error_display(const proto::Error& e);
// "Reset(StreamId(1), CANCEL, User)",
// "Io(BrokenPipe, Some(\"stream closed because of a broken pipe\"))".
std::string proto_error_debug(const proto::Error& e);
void append_proto_error_debug(std::string& out, const proto::Error& e);

// Local misuse of the HTTP/2 layer.
enum class UserError : std::uint8_t {
  InactiveStreamId,
  UnexpectedFrameType,
  PayloadTooBig,
  Rejected,
  ReleaseCapacityTooBig,
  OverflowedStreamId,
  MalformedHeaders,
  MissingUriSchemeAndAuthority,
  PollResetAfterSendResponse,
  SendPingWhilePending,
  SendSettingsWhilePending,
  PeerDisabledServerPush,
  InvalidInformationalStatusCode,
};

inline constexpr int kUserErrorKinds = 13;

// "unexpected_frame_type": the first argument of H2UserError.
const char* user_error_kind(UserError e) noexcept;
// "unexpected frame type": the second argument.
std::string_view user_error_message(UserError e) noexcept;

}  // namespace wendrel::core::http2
