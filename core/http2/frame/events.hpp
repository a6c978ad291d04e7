// The native events of `decode_frames`, one per frame the driver has to see, and
// the connection error that ends a call.
//
// Payload bytes (DATA, PING, GOAWAY) are not copied here: an event names
// them as a `Slice` of the bytes the call read its frames from, which
// `Received::bytes` resolves. Those bytes stay put until the caller has
// built its own objects from the events. The one exception is a large
// DATA frame that arrived over several calls into storage the caller made
// for it (`PayloadStore`): its event hands that storage back. A complete
// header block is a large record: it is kept beside the list, which stays
// small to fill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/http2/frame/headers.hpp"
#include "core/http2/stream_id.hpp"

namespace wendrel::core::http2::frame {

struct Slice {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// Storage for one DATA payload, made by the caller as an object of its own
// (the event's payload to be) and owned through `owner`; `release(owner)`
// runs when the last holder drops it. The codec only moves a store: it
// fills it as the frame arrives and hands it back in `Received`, and the
// caller drops what it gets back where it may release its objects.
class PayloadStore {
 public:
  using Release = void (*)(void* owner) noexcept;

  PayloadStore() = default;
  PayloadStore(char* data, std::size_t size, void* owner, Release release) noexcept
      : data_(data), size_(size), owner_(owner), release_(release) {}
  PayloadStore(PayloadStore&& other) noexcept { *this = std::move(other); }
  PayloadStore& operator=(PayloadStore&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      owner_ = std::exchange(other.owner_, nullptr);
      release_ = other.release_;
    }
    return *this;
  }
  ~PayloadStore() { reset(); }

  explicit operator bool() const noexcept { return owner_ != nullptr; }
  char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  // Gives up the owner (the caller's object) without releasing it.
  void* take_owner() noexcept {
    data_ = nullptr;
    size_ = 0;
    return std::exchange(owner_, nullptr);
  }

 private:
  void reset() noexcept {
    if (owner_) release_(std::exchange(owner_, nullptr));
  }

  char* data_ = nullptr;
  std::size_t size_ = 0;
  void* owner_ = nullptr;
  Release release_ = nullptr;
};

// A complete header block: `Received::headers[index]`.
struct HeadersEvent {
  std::size_t index = 0;
};

struct DataEvent {
  StreamId stream_id;
  bool end_stream = false;
  // Without the pad length byte and the padding; unused when `stored`.
  Slice data;
  // The whole payload, padding included: what flow control counts.
  std::uint32_t flow_controlled_len = 0;
  // The data are `Received::store`, which they arrived into.
  bool stored = false;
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

// A large DATA frame that has partly arrived: `decode_frames` asks for
// storage of `size` bytes for the data of the frame that starts `frame_at`
// bytes into the stream (see `store_payload`).
struct PayloadWanted {
  std::uint64_t frame_at = 0;
  std::size_t size = 0;
};

// What one call of `decode_frames` produced.
struct Received {
  std::vector<Event> events;
  std::vector<Headers> headers;  // the records of the HeadersEvents
  // The bytes the slices point into: the call's own data, or `held`.
  std::string_view base;
  std::string held;
  // The data of the one DATA event that is `stored`.
  PayloadStore store;
  std::optional<PayloadWanted> payload_wanted;

  std::string_view bytes(Slice s) const noexcept { return base.substr(s.offset, s.size); }
  // The data of a DATA event, wherever they lie.
  std::string_view data(const DataEvent& e) const noexcept {
    return e.stored ? std::string_view(store.data(), store.size()) : bytes(e.data);
  }
};

}  // namespace wendrel::core::http2::frame
