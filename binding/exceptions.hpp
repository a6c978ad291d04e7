// The module's exception classes, the pending errors that become them, and
// the H2Reason enumeration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "binding/runtime/error.hpp"

namespace wendrel::binding {

// Class getters: the class (borrowed, created with its bases on first need),
// or nullptr with the panic exception set.
PyObject* wendrel_error_class();
PyObject* connection_closed_error_class();
PyObject* h2_error_class();
PyObject* h2_protocol_error_class();
PyObject* h2_stream_error_class();
PyObject* h2_user_error_class();
PyObject* h2_flow_control_error_class();

inline LazyError connection_closed_error(std::string message) {
  return LazyError(&connection_closed_error_class,
                   LazyError::ConnectionClosedArgs{std::move(message)});
}
inline LazyError h2_user_error(const char* kind, std::string message) {
  return LazyError(&h2_user_error_class, LazyError::H2UserErrorArgs{kind, std::move(message)});
}
inline LazyError h2_stream_error(std::uint32_t stream_id, std::uint32_t reason,
                                 const char* initiator) {
  return LazyError(&h2_stream_error_class,
                   LazyError::H2StreamErrorArgs{stream_id, reason, initiator});
}
inline LazyError h2_protocol_error(std::optional<std::uint32_t> reason, std::string message) {
  return LazyError(
      &h2_protocol_error_class,
      LazyError::H2ProtocolErrorArgs{reason ? 1u : 0u, reason.value_or(0), std::move(message)});
}
inline LazyError h2_flow_control_error(std::uint32_t reason) {
  return LazyError(&h2_flow_control_error_class, LazyError::H2FlowControlErrorArgs{reason});
}

// A new IntEnum class "H2Reason" with the fourteen HTTP/2 error codes.
Result<Ref> build_h2_reason();

}  // namespace wendrel::binding
