// HTTP/2 stream layer in Python: the conversions of its error values into
// the module's exceptions (used by every HTTP/2 binding), and the classes
// H2StreamState and H2FlowControl.
#pragma once

#include <string>

#include "binding/exceptions.hpp"
#include "binding/runtime/error.hpp"
#include "binding/runtime/types.hpp"
#include "core/http2/streams/error.hpp"

namespace wendrel::binding {

// H2UserError(kind text, its fixed message).
LazyError user_error_to_py(core::http2::UserError kind);
// H2UserError(kind text, message): a kind whose caller words the message.
LazyError user_error_to_py(core::http2::UserError kind, std::string message);
// Reset -> H2StreamError(stream_id, reason, initiator text);
// GoAway -> H2ProtocolError(reason, description of reason);
// Io -> ConnectionClosedError(message). The error stays as it was.
LazyError proto_error_to_py(const core::http2::proto::Error& error);
// H2FlowControlError(3): every window over- or underflow.
LazyError h2_flow_control_error();

extern TypeCell h2_stream_state_type;
extern TypeCell h2_flow_control_type;

}  // namespace wendrel::binding
