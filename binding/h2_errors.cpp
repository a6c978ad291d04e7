// Conversions of the HTTP/2 stream layer's error values into exceptions.
//
// They only fill argument records: the exception objects are built at the
// binding boundary, after the caller has released its object's lock.
#include <variant>

#include "binding/h2_streams.hpp"

namespace wendrel::binding {

namespace h2 = core::http2;

LazyError user_error_to_py(h2::UserError kind) {
  return user_error_to_py(kind, std::string(h2::user_error_message(kind)));
}

LazyError user_error_to_py(h2::UserError kind, std::string message) {
  return h2_user_error(h2::user_error_kind(kind), std::move(message));
}

LazyError proto_error_to_py(const h2::proto::Error& error) {
  if (const auto* r = std::get_if<h2::proto::Reset>(&error))
    return h2_stream_error(r->stream_id.value(), h2::reason_code(r->reason),
                           h2::initiator_text(r->initiator));
  if (const auto* g = std::get_if<h2::proto::GoAway>(&error))
    return h2_protocol_error(h2::reason_code(g->reason),
                             std::string(h2::reason_description(g->reason)));
  return connection_closed_error(h2::proto_error_display(error));
}

LazyError h2_flow_control_error() {
  return h2_flow_control_error(h2::reason_code(h2::Reason::FlowControlError));
}

}  // namespace wendrel::binding
