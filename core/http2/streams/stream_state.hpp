// The state machine of one HTTP/2 stream, as the driver reports to it what
// it sends and receives.
//
// Besides the states of the protocol, each open direction remembers whether
// it still awaits the header block that starts its data, and a closed stream
// remembers why it closed. An event that the state does not allow fails and
// leaves the state as it was: on the receive side with the protocol error of
// the connection, on the send side with the user error of the local caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/base/expected.hpp"
#include "core/http2/stream_id.hpp"
#include "core/http2/streams/error.hpp"

namespace wendrel::core::http2 {

enum class PeerState : std::uint8_t { AwaitingHeaders, Streaming };

namespace stream {

struct Idle {};
struct ReservedLocal {};
struct ReservedRemote {};
struct Open {
  PeerState local;
  PeerState remote;
};
struct HalfClosedLocal {
  PeerState remote;
};
struct HalfClosedRemote {
  PeerState local;
};

// Why a closed stream closed.
struct EndStream {};
struct ScheduledLibraryReset {
  Reason reason;
};
using CloseCause = std::variant<EndStream, proto::Error, ScheduledLibraryReset>;

struct Closed {
  CloseCause cause;
};

using State = std::variant<Idle, ReservedLocal, ReservedRemote, Open, HalfClosedLocal,
                           HalfClosedRemote, Closed>;

}  // namespace stream

// A refused event: a protocol error of the receive side or a user error of
// the send side.
using TransitionError = std::variant<proto::Error, UserError>;

class StreamState {
 public:
  using Status = core::Status<TransitionError>;

  StreamState() = default;

  // The local side sends a header block.
  Status send_open(bool eos);
  // The peer sent a header block (`informational`: a 1xx response head).
  // True when the stream was Idle or ReservedRemote before.
  Expected<bool, TransitionError> recv_open(bool eos, bool informational);
  Status reserve_remote();
  Status reserve_local();
  Status recv_close();
  Status send_close();
  // A reset from the peer; a closed stream takes it only when `queued`.
  void recv_reset(StreamId stream_id, Reason reason, bool queued);
  // The transport was lost.
  void recv_eof();
  void set_reset(StreamId stream_id, Reason reason, Initiator initiator);
  void set_scheduled_reset(Reason reason);

  std::optional<Reason> get_scheduled_reset() const noexcept;
  // Whether the stream can still receive; a stream closed by an error gives
  // that error (a copy: asking again gives it again), a scheduled reset the
  // library's go-away with its reason.
  Expected<bool, proto::Error> ensure_recv_open() const;

  bool is_scheduled_reset() const noexcept;
  bool is_local_error() const noexcept;
  bool is_remote_reset() const noexcept;
  bool is_reset() const noexcept;
  bool is_send_streaming() const noexcept;
  bool is_recv_headers() const noexcept;
  bool is_recv_streaming() const noexcept;
  bool is_recv_end_stream() const noexcept;
  bool is_closed() const noexcept;
  bool is_send_closed() const noexcept;
  bool is_idle() const noexcept;

  const stream::State& state() const noexcept { return state_; }
  // "Idle", "Open { local: Streaming, remote: AwaitingHeaders }",
  // "Closed(Error(Reset(StreamId(3), Reason(1e), User)))", ...
  std::string debug_text() const;

 private:
  stream::State state_ = stream::Idle{};
};

}  // namespace wendrel::core::http2
