/*
 * Supplies the fixed texts of the stream layer's errors and renders protocol errors for display
 * and debugging. Initiators and user errors are looked up in tables indexed by enumerator value,
 * so tables and enumerations must change together. A protocol error is a variant, and each
 * renderer visits it with one lambda per alternative, taking reason and stream texts from their
 * own modules.
 */
#include "core/http2/streams/error.hpp"

#include "core/base/debug_quote.hpp"
#include "core/base/overload.hpp"

namespace wendrel::core::http2 {
namespace {

struct InitiatorTexts {
  const char* text;
  const char* debug;
};
// In the order of Initiator, which indexes it directly with no bounds check; parse_initiator also
// turns an index back into the enumerator.
constexpr InitiatorTexts kInitiators[] = {
    {"user", "User"},
    {"library", "Library"},
    {"remote", "Remote"},
};

struct UserErrorTexts {
  const char* kind;
  const char* message;
};
// In the order of UserError. The explicit size makes a surplus row a compile error, but a missing
// one would compile and leave null texts at the end, so a new kind needs its enumerator, its row
// and a larger kUserErrorKinds.
constexpr UserErrorTexts kUserErrors[kUserErrorKinds] = {
    {"inactive_stream_id", "inactive stream"},
    {"unexpected_frame_type", "unexpected frame type"},
    {"payload_too_big", "payload too big"},
    {"rejected", "rejected"},
    {"release_capacity_too_big", "release capacity too big"},
    {"overflowed_stream_id", "stream ID overflowed"},
    {"malformed_headers", "malformed headers"},
    {"missing_uri_scheme_and_authority", "request URI missing scheme and authority"},
    {"poll_reset_after_send_response", "poll_reset after send_response is illegal"},
    {"send_ping_while_pending", "send_ping before received previous pong"},
    {"send_settings_while_pending", "sending SETTINGS before received previous ACK"},
    {"peer_disabled_server_push", "sending PUSH_PROMISE to peer who disabled server push"},
    {"invalid_informational_status_code", "invalid informational status code"},
};

constexpr char kBrokenPipeMessage[] = "stream closed because of a broken pipe";

}  // namespace

const char* initiator_text(Initiator i) noexcept {
  return kInitiators[static_cast<int>(i)].text;
}

const char* initiator_debug(Initiator i) noexcept {
  return kInitiators[static_cast<int>(i)].debug;
}

// The bound 3 is the number of rows in kInitiators and must grow with it.
std::optional<Initiator> parse_initiator(std::string_view text) noexcept {
  for (int i = 0; i < 3; ++i)
    if (text == kInitiators[i].text) return static_cast<Initiator>(i);
  return std::nullopt;
}

const char* io_kind_debug(IoKind) noexcept {
  return "BrokenPipe";
}

proto::Error proto::broken_pipe() {
  return Io{IoKind::BrokenPipe, std::string(kBrokenPipeMessage)};
}

// An Io error without a message displays as an empty string, while the debug form shows the
// absence as "None".
std::string proto_error_display(const proto::Error& e) {
  return std::visit(
      Overload{
          [](const proto::Reset& r) { return std::string(reason_description(r.reason)); },
          [](const proto::GoAway& g) { return std::string(reason_description(g.reason)); },
          [](const proto::Io& io) { return io.message.value_or(std::string()); },
      },
      e);
}

// Appends to `out` without clearing it, so that a caller can nest the text inside its own, as
// StreamState::debug_text does.
void append_proto_error_debug(std::string& out, const proto::Error& e) {
  std::visit(Overload{
                 [&out](const proto::Reset& r) {
                   out += "Reset(";
                   out += r.stream_id.debug_text();
                   out += ", ";
                   append_reason_debug(out, r.reason);
                   out += ", ";
                   out += initiator_debug(r.initiator);
                   out += ')';
                 },
                 [&out](const proto::GoAway& g) {
                   // Never stored in a stream state; written for completeness of the debug form.
                   out += "GoAway(";
                   // Quoted because this is free-form data, unlike the fixed names around it.
                   append_debug_quoted(out, g.debug_data);
                   out += ", ";
                   append_reason_debug(out, g.reason);
                   out += ", ";
                   out += initiator_debug(g.initiator);
                   out += ')';
                 },
                 [&out](const proto::Io& io) {
                   out += "Io(";
                   out += io_kind_debug(io.kind);
                   out += ", ";
                   // Keeps a missing message apart from an empty one: the first prints "None", the
                   // second a quoted empty string inside "Some(...)".
                   if (io.message) {
                     out += "Some(";
                     append_debug_quoted(out, *io.message);
                     out += ')';
                   } else {
                     out += "None";
                   }
                   out += ')';
                 },
             },
             e);
}

std::string proto_error_debug(const proto::Error& e) {
  std::string out;
  append_proto_error_debug(out, e);
  return out;
}

const char* user_error_kind(UserError e) noexcept {
  return kUserErrors[static_cast<int>(e)].kind;
}

std::string_view user_error_message(UserError e) noexcept {
  return kUserErrors[static_cast<int>(e)].message;
}

}  // namespace wendrel::core::http2
