/*
 * Tracks the life cycle of one HTTP/2 stream as a variant of states, from idle through open and
 * half-closed to closed with a cause. Transitions driven by headers and end-of-stream check the
 * current state and leave it unchanged when they refuse; resets and transport failures go straight
 * to closed. Open keeps a phase for each side, a half-closed state only that of the side still
 * active. The queries derive their answers from this one variant, so no separate flags have to be
 * kept in step.
 */
#include "core/http2/streams/stream_state.hpp"

#include "core/base/overload.hpp"

namespace wendrel::core::http2 {

using namespace stream;

namespace {

// Refusals differ by who is at fault: a wrong receive is the peer's violation and becomes a
// connection-level error, while a wrong send is local misuse and becomes a UserError.
Unexpected<TransitionError> recv_refused() {
  return {TransitionError(proto::library_go_away(Reason::ProtocolError))};
}
Unexpected<TransitionError> send_refused() {
  return {TransitionError(UserError::UnexpectedFrameType)};
}

const Closed* closed(const State& s) noexcept {
  return std::get_if<Closed>(&s);
}

// Null both for a stream that is not closed and for one closed by a normal end or a scheduled
// reset.
const proto::Error* closed_error(const State& s) noexcept {
  const Closed* c = closed(s);
  return c ? std::get_if<proto::Error>(&c->cause) : nullptr;
}

const char* peer_debug(PeerState p) noexcept {
  return p == PeerState::Streaming ? "Streaming" : "AwaitingHeaders";
}

}  // namespace

// Applies the sending of a header block; `eos` means that it also ends our side. Idle without
// `eos` becomes Open with local Streaming and remote AwaitingHeaders. States with no lambda of
// their own (HalfClosedLocal, ReservedRemote, Closed) are refused.
StreamState::Status StreamState::send_open(bool eos) {
  const PeerState local = eos ? PeerState::AwaitingHeaders : PeerState::Streaming;
  std::optional<State> next =
      std::visit(Overload{
                     [&](const Idle&) -> std::optional<State> {
                       if (eos) return HalfClosedLocal{PeerState::AwaitingHeaders};
                       return Open{local, PeerState::AwaitingHeaders};
                     },
                     [&](const Open& o) -> std::optional<State> {
                       // Once the local side is Streaming its headers have gone out, so a second
                       // opening block is refused.
                       if (o.local != PeerState::AwaitingHeaders) return std::nullopt;
                       if (eos) return HalfClosedLocal{o.remote};
                       return Open{PeerState::Streaming, o.remote};
                     },
                     [&](const ReservedLocal&) -> std::optional<State> {
                       // A reserved stream has no receiving side, so ending the send side closes
                       // it completely.
                       if (eos) return Closed{EndStream{}};
                       return HalfClosedRemote{PeerState::Streaming};
                     },
                     [&](const HalfClosedRemote& h) -> std::optional<State> {
                       if (h.local != PeerState::AwaitingHeaders) return std::nullopt;
                       if (eos) return Closed{EndStream{}};
                       return HalfClosedRemote{PeerState::Streaming};
                     },
                     [](const auto&) -> std::optional<State> { return std::nullopt; },
                 },
                 state_);
  if (!next) return send_refused();
  // Assigned only after the visit: the lambdas hold references into `state_`, and replacing it
  // inside one would destroy what they refer to.
  state_ = std::move(*next);
  return Ok{};
}

// Applies a received header block and returns true if the stream was Idle or ReservedRemote
// beforehand. `eos` is tested before `informational`, so a block with both ends the peer's side.
// For example, an informational block on an Idle stream gives Open with both sides AwaitingHeaders
// and returns true; the final headers then move remote to Streaming and return false; another
// block after that is refused.
Expected<bool, TransitionError> StreamState::recv_open(bool eos, bool informational) {
  // A header block that neither ends the stream nor is informational starts
  // the peer's data.
  const auto remote_after = [&](PeerState remote) {
    return informational ? remote : PeerState::Streaming;
  };
  bool was_new = false;
  std::optional<State> next = std::visit(
      Overload{
          [&](const Idle&) -> std::optional<State> {
            was_new = true;
            if (eos) return HalfClosedRemote{PeerState::AwaitingHeaders};
            return Open{PeerState::AwaitingHeaders, remote_after(PeerState::AwaitingHeaders)};
          },
          [&](const ReservedRemote&) -> std::optional<State> {
            was_new = true;
            if (eos) return Closed{EndStream{}};
            // Stays reserved, so the next header block reports the stream as new again.
            if (informational) return ReservedRemote{};
            return HalfClosedLocal{PeerState::Streaming};
          },
          [&](const Open& o) -> std::optional<State> {
            // Remote is still AwaitingHeaders after informational blocks, which lets several of
            // them precede the final headers.
            if (o.remote != PeerState::AwaitingHeaders) return std::nullopt;
            if (eos) return HalfClosedRemote{o.local};
            return Open{o.local, remote_after(o.remote)};
          },
          [&](const HalfClosedLocal& h) -> std::optional<State> {
            if (h.remote != PeerState::AwaitingHeaders) return std::nullopt;
            if (eos) return Closed{EndStream{}};
            return HalfClosedLocal{remote_after(h.remote)};
          },
          [](const auto&) -> std::optional<State> { return std::nullopt; },
      },
      state_);
  if (!next) return recv_refused();
  state_ = std::move(*next);
  return was_new;
}

// Only an Idle stream can be reserved. The refusal is a protocol error here and a user error in
// reserve_local, following the side that made the reservation.
StreamState::Status StreamState::reserve_remote() {
  if (!std::holds_alternative<Idle>(state_)) return recv_refused();
  state_ = ReservedRemote{};
  return Ok{};
}

StreamState::Status StreamState::reserve_local() {
  if (!std::holds_alternative<Idle>(state_)) return send_refused();
  state_ = ReservedLocal{};
  return Ok{};
}

// Ends the peer's side whatever its phase, so even a remote still AwaitingHeaders is accepted. A
// stream whose peer side has already ended, or which was never opened, is refused.
StreamState::Status StreamState::recv_close() {
  if (const auto* o = std::get_if<Open>(&state_)) {
    // The new state is built from `o` before the assignment destroys the Open that `o` points
    // into; send_close relies on the same order.
    state_ = HalfClosedRemote{o->local};
    return Ok{};
  }
  if (std::holds_alternative<HalfClosedLocal>(state_)) {
    state_ = Closed{EndStream{}};
    return Ok{};
  }
  return recv_refused();
}

StreamState::Status StreamState::send_close() {
  if (const auto* o = std::get_if<Open>(&state_)) {
    state_ = HalfClosedLocal{o->remote};
    return Ok{};
  }
  if (std::holds_alternative<HalfClosedRemote>(state_)) {
    state_ = Closed{EndStream{}};
    return Ok{};
  }
  return send_refused();
}

// On a closed stream the first cause is kept, unless `queued` is set: then even a normal end is
// replaced by the remote reset.
void StreamState::recv_reset(StreamId stream_id, Reason reason, bool queued) {
  if (closed(state_) && !queued) return;
  state_ = Closed{proto::Reset{stream_id, reason, Initiator::Remote}};
}

// Keeps an existing cause, so a transport failure cannot hide how the stream ended earlier.
void StreamState::recv_eof() {
  if (closed(state_)) return;
  // Built whole before it replaces the state: a failed allocation leaves
  // the stream as it was.
  State next = Closed{proto::broken_pipe()};
  state_ = std::move(next);
}

// Replaces any state, including Closed, so a caller that wants to keep an earlier cause must check
// first.
void StreamState::set_reset(StreamId stream_id, Reason reason, Initiator initiator) {
  state_ = Closed{proto::Reset{stream_id, reason, initiator}};
}

// The stream counts as closed from here on, although the cause is only a reason and not yet a
// proto::Error. A later set_reset replaces it with the full error.
void StreamState::set_scheduled_reset(Reason reason) {
  state_ = Closed{ScheduledLibraryReset{reason}};
}

std::optional<Reason> StreamState::get_scheduled_reset() const noexcept {
  if (const Closed* c = closed(state_))
    if (const auto* s = std::get_if<ScheduledLibraryReset>(&c->cause)) return s->reason;
  return std::nullopt;
}

// Has three outcomes: an error if the stream was closed by one or by a scheduled reset, false if
// the peer's side ended normally or never sends (ReservedLocal), and true otherwise, Idle
// included.
Expected<bool, proto::Error> StreamState::ensure_recv_open() const {
  if (const Closed* c = closed(state_)) {
    if (const auto* e = std::get_if<proto::Error>(&c->cause)) return unexpected(proto::Error(*e));
    // A scheduled reset holds no proto::Error, so one with the same reason is made up for the
    // caller; the state itself is not changed.
    if (const auto* s = std::get_if<ScheduledLibraryReset>(&c->cause))
      return unexpected(proto::library_go_away(s->reason));
    return false;
  }
  return !std::holds_alternative<HalfClosedRemote>(state_) &&
         !std::holds_alternative<ReservedLocal>(state_);
}

bool StreamState::is_scheduled_reset() const noexcept {
  return get_scheduled_reset().has_value();
}

bool StreamState::is_local_error() const noexcept {
  // Tested first because closed_error returns null for a scheduled reset, which would otherwise
  // count as not local.
  if (is_scheduled_reset()) return true;
  const proto::Error* e = closed_error(state_);
  if (!e) return false;
  // A transport failure has no initiator and counts as local.
  return std::visit(Overload{
                        [](const proto::Reset& r) { return r.initiator != Initiator::Remote; },
                        [](const proto::GoAway& g) { return g.initiator != Initiator::Remote; },
                        [](const proto::Io&) { return true; },
                    },
                    *e);
}

// Only a Reset qualifies: a GoAway is not one, even with a remote initiator.
bool StreamState::is_remote_reset() const noexcept {
  const proto::Error* e = closed_error(state_);
  const auto* r = e ? std::get_if<proto::Reset>(e) : nullptr;
  return r && r->initiator == Initiator::Remote;
}

// Every cause but a normal end counts, so a broken pipe and a scheduled reset are resets too.
bool StreamState::is_reset() const noexcept {
  const Closed* c = closed(state_);
  return c && !std::holds_alternative<EndStream>(c->cause);
}

// HalfClosedLocal is false because our side has ended, and ReservedLocal because its headers have
// not been sent yet.
bool StreamState::is_send_streaming() const noexcept {
  if (const auto* o = std::get_if<Open>(&state_)) return o->local == PeerState::Streaming;
  if (const auto* h = std::get_if<HalfClosedRemote>(&state_))
    return h->local == PeerState::Streaming;
  return false;
}

// True in exactly the states from which recv_open accepts a block; the two must be changed
// together.
bool StreamState::is_recv_headers() const noexcept {
  if (std::holds_alternative<Idle>(state_) || std::holds_alternative<ReservedRemote>(state_))
    return true;
  if (const auto* o = std::get_if<Open>(&state_)) return o->remote == PeerState::AwaitingHeaders;
  if (const auto* h = std::get_if<HalfClosedLocal>(&state_))
    return h->remote == PeerState::AwaitingHeaders;
  return false;
}

bool StreamState::is_recv_streaming() const noexcept {
  if (const auto* o = std::get_if<Open>(&state_)) return o->remote == PeerState::Streaming;
  if (const auto* h = std::get_if<HalfClosedLocal>(&state_))
    return h->remote == PeerState::Streaming;
  return false;
}

// A stream closed by an error or a scheduled reset answers false, even if the peer had ended its
// side before that.
bool StreamState::is_recv_end_stream() const noexcept {
  if (const Closed* c = closed(state_)) return std::holds_alternative<EndStream>(c->cause);
  return std::holds_alternative<HalfClosedRemote>(state_);
}

bool StreamState::is_closed() const noexcept {
  return closed(state_) != nullptr;
}

// ReservedRemote counts as closed for sending, since send_open and send_close both refuse it.
bool StreamState::is_send_closed() const noexcept {
  return closed(state_) || std::holds_alternative<HalfClosedLocal>(state_) ||
         std::holds_alternative<ReservedRemote>(state_);
}

bool StreamState::is_idle() const noexcept {
  return std::holds_alternative<Idle>(state_);
}

// The phase in a half-closed text belongs to the side still active, so
// "HalfClosedLocal(Streaming)" describes the remote. Causes nest: a local cancel reads
// "Closed(Error(Reset(StreamId(1), CANCEL, User)))".
std::string StreamState::debug_text() const {
  std::string out;
  std::visit(Overload{
                 [&](const Idle&) { out = "Idle"; },
                 [&](const ReservedLocal&) { out = "ReservedLocal"; },
                 [&](const ReservedRemote&) { out = "ReservedRemote"; },
                 [&](const Open& o) {
                   out = "Open { local: ";
                   out += peer_debug(o.local);
                   out += ", remote: ";
                   out += peer_debug(o.remote);
                   out += " }";
                 },
                 [&](const HalfClosedLocal& h) {
                   out = "HalfClosedLocal(";
                   out += peer_debug(h.remote);
                   out += ')';
                 },
                 [&](const HalfClosedRemote& h) {
                   out = "HalfClosedRemote(";
                   out += peer_debug(h.local);
                   out += ')';
                 },
                 [&](const Closed& c) {
                   out = "Closed(";
                   std::visit(Overload{
                                  [&](const EndStream&) { out += "EndStream"; },
                                  [&](const proto::Error& e) {
                                    out += "Error(";
                                    append_proto_error_debug(out, e);
                                    out += ')';
                                  },
                                  [&](const ScheduledLibraryReset& s) {
                                    out += "ScheduledLibraryReset(";
                                    append_reason_debug(out, s.reason);
                                    out += ')';
                                  },
                              },
                              c.cause);
                   out += ')';
                 },
             },
             state_);
  return out;
}

}  // namespace wendrel::core::http2
