// The native events of `decode_frames`, one per frame the driver has to see, and
// the connection error that ends a call.
//
// Payload bytes (DATA, PING, GOAWAY) are not copied here: an event names
// them as a `Slice` of the bytes the call read its frames from, which
// `Received::bytes` resolves. Those bytes stay put until the caller has
// built its own objects from the events. A complete header block is a
// large record: it is kept beside the list, which stays small to fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/http2/frame/headers.hpp"
#include "core/http2/stream_id.hpp"

namespace wendrel::core::http2::frame {

struct Slice {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A complete header block: `Received::headers[index]`.
struct HeadersEvent {
  std::size_t index = 0;
};

struct DataEvent {
  StreamId stream_id;
  bool end_stream = false;
  Slice data;  // without the pad length byte and the padding
  // The whole payload, padding included: what flow control counts.
  std::uint32_t flow_controlled_len = 0;
};

struct SettingsEvent {
  bool ack = false;
  std::optional<std::uint32_t> header_table_size;
  std::optional<bool> enable_push;
  std::optional<std::uint32_t> max_concurrent_streams;
  std::optional<std::uint32_t> initial_window_size;
  std::optional<std::uint32_t> max_frame_size;
  std::optional<std::uint32_t> max_header_list_size;
};

struct WindowUpdateEvent {
  StreamId stream_id;
  std::uint32_t increment = 0;
};

struct PingEvent {
  bool ack = false;
  Slice data;  // 8 bytes
};

struct GoAwayEvent {
  StreamId last_stream_id;
  std::uint32_t error_code = 0;
  Slice debug_data;
};

struct RstStreamEvent {
  StreamId stream_id;
  std::uint32_t error_code = 0;
};

struct PriorityEvent {
  StreamId stream_id;
};

// A stream-level error found while decoding: the driver resets the stream.
struct StreamErrorEvent {
  StreamId stream_id;
  std::uint32_t error_code = 0;
};

using Event = std::variant<HeadersEvent, DataEvent, SettingsEvent, WindowUpdateEvent, PingEvent,
                           GoAwayEvent, RstStreamEvent, PriorityEvent, StreamErrorEvent>;

// A connection error: H2ProtocolError(reason, message).
struct ConnectionError {
  std::uint32_t reason = 0;
  std::string message;
};

// What one call of `decode_frames` produced.
struct Received {
  std::vector<Event> events;
  std::vector<Headers> headers;  // the records of the HeadersEvents
  // The bytes the slices point into: the call's own data, or `held`.
  std::string_view base;
  std::string held;

  std::string_view bytes(Slice s) const noexcept { return base.substr(s.offset, s.size); }
};

}  // namespace wendrel::core::http2::frame
