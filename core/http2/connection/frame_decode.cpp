// Frame reception: cutting, the checks of every frame type in their order,
// and header block assembly.
//
// Frames are read where the bytes lie: straight from the call's data while
// nothing is buffered, else from the receive buffer, whose consumed front
// is then kept for the events' payloads. Only an incomplete last frame is
// copied into the buffer, so a call costs time linear in its bytes; a
// large DATA frame that arrives over many calls goes into a store of its
// own instead, once a quarter of it is there (frame_decode.hpp).
#include "core/http2/connection/frame_decode.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "core/http2/connection/headers_decode.hpp"
#include "core/http2/reason.hpp"

namespace wendrel::core::http2 {
namespace {

// Every line below speaks the frame layer's vocabulary.
using namespace frame;

constexpr std::uint32_t kProtocolError = reason_code(Reason::ProtocolError);
constexpr std::uint32_t kInternalError = reason_code(Reason::InternalError);
constexpr std::uint32_t kFrameSizeError = reason_code(Reason::FrameSizeError);
constexpr std::uint32_t kCompressionError = reason_code(Reason::CompressionError);
constexpr std::uint32_t kEnhanceYourCalm = reason_code(Reason::EnhanceYourCalm);

using Failure = Unexpected<ConnectionError>;

Failure connection_error(std::uint32_t reason, std::string message) {
  return {ConnectionError{reason, std::move(message)}};
}

Failure load_error(Error e) {
  std::string message = kLoadFailedContext;
  message += error_debug_text(e);
  return connection_error(kProtocolError, std::move(message));
}

const unsigned char* bytes_of(std::string_view s) noexcept {
  return reinterpret_cast<const unsigned char*>(s.data());
}

class Loader {
 public:
  Loader(Codec& codec, Received& out, std::string_view src) : codec_(codec), out_(out), src_(src) {}

  // Loads one frame whose payload is `payload` (a view into src_).
  Status<ConnectionError> load(const FrameHead& head, std::string_view payload) {
    switch (head.kind) {
      case FrameKind::Data:
        return data(head, payload);
      case FrameKind::Headers:
        return headers(head, payload);
      case FrameKind::Priority:
        return priority(head, payload);
      case FrameKind::RstStream:
        if (payload.size() != 4) return load_error(Error::InvalidPayloadLength);
        out_.events.emplace_back(RstStreamEvent{head.stream_id, read_u32(bytes_of(payload))});
        return Ok{};
      case FrameKind::Settings:
        return settings(head, payload);
      case FrameKind::PushPromise:
        return connection_error(kProtocolError, kPushPromiseText);
      case FrameKind::Ping:
        if (!head.stream_id.is_connection()) return load_error(Error::InvalidStreamId);
        if (payload.size() != 8) return load_error(Error::BadFrameSize);
        out_.events.emplace_back(PingEvent{head.has(flags::kAck), slice(payload)});
        return Ok{};
      case FrameKind::GoAway:
        if (payload.size() < 8) return load_error(Error::BadFrameSize);
        out_.events.emplace_back(GoAwayEvent{StreamId::from_wire(read_u32(bytes_of(payload))),
                                             read_u32(bytes_of(payload) + 4),
                                             slice(payload.substr(8))});
        return Ok{};
      case FrameKind::WindowUpdate:
        return window_update(head, payload);
      case FrameKind::Continuation:
        return continuation(head, payload);
    }
    return Ok{};  // unassigned types are dropped
  }

 private:
  Slice slice(std::string_view part) const noexcept {
    return {static_cast<std::size_t>(part.data() - src_.data()), part.size()};
  }

  Status<ConnectionError> data(const FrameHead& head, std::string_view payload) {
    if (head.stream_id.is_connection()) return load_error(Error::InvalidStreamId);
    std::string_view body = payload;
    if (head.has(flags::kPadded)) {
      if (payload.empty()) return load_error(Error::TooMuchPadding);
      const std::size_t pad = static_cast<unsigned char>(payload[0]);
      if (pad >= payload.size()) return load_error(Error::TooMuchPadding);
      body = payload.substr(1, payload.size() - 1 - pad);
    }
    out_.events.emplace_back(DataEvent{head.stream_id, head.has(flags::kEndStream), slice(body),
                                       static_cast<std::uint32_t>(payload.size())});
    return Ok{};
  }

  void stream_error(StreamId id) { out_.events.emplace_back(StreamErrorEvent{id, kProtocolError}); }

  Status<ConnectionError> headers(const FrameHead& head, std::string_view payload) {
    if (head.stream_id.is_connection()) return load_error(Error::InvalidStreamId);
    std::string_view rest = payload;
    std::size_t pad = 0;
    if (head.has(flags::kPadded)) {
      if (rest.empty()) return load_error(Error::MalformedMessage);
      pad = static_cast<unsigned char>(rest[0]);
      rest.remove_prefix(1);
    }
    std::optional<StreamDependency> dependency;
    if (head.has(flags::kPriority)) {
      if (rest.size() < 5) return load_error(Error::MalformedMessage);
      const std::uint32_t raw = read_u32(bytes_of(rest));
      dependency = StreamDependency{StreamId::from_wire(raw), static_cast<std::uint8_t>(rest[4]),
                                    (raw & StreamId::kReservedBit) != 0};
      rest.remove_prefix(5);
    }
    if (pad > rest.size()) return load_error(Error::TooMuchPadding);
    rest.remove_suffix(pad);
    Headers record = headers_frame_received(head.stream_id, head.flags, dependency);
    // A stream cannot depend on itself: the stream fails, but only once its
    // block is complete, for the peer's encoder has applied the block to
    // its table all the same.
    if (dependency && dependency->dependency == head.stream_id)
      record.header_block.is_malformed = true;
    const Error e =
        decode_header_block(record, rest, codec_.max_header_list_size, codec_.hpack_decoder);
    return finish_block(std::move(record), rest, nullptr, 0, head, e);
  }

  Status<ConnectionError> continuation(const FrameHead& head, std::string_view payload) {
    if (!codec_.partial_headers)
      return connection_error(kProtocolError, kUnexpectedContinuationText);
    PendingHeaderBlock pending = std::move(*codec_.partial_headers);
    codec_.partial_headers.reset();
    if (head.stream_id != pending.frame.stream_id)
      return connection_error(kProtocolError, kContinuationStreamText);
    std::uint64_t count = pending.continuation_frames_count;
    if (!head.has(flags::kEndHeaders)) {
      ++count;
      if (count > codec_.max_continuation_frames)
        return connection_error(kEnhanceYourCalm, kTooManyContinuationsText);
    }
    Error e;
    if (pending.undecoded().empty()) {
      std::string_view rest = payload;
      e = decode_header_block(pending.frame, rest, codec_.max_header_list_size,
                              codec_.hpack_decoder);
      return finish_block(std::move(pending.frame), rest, nullptr, count, head, e);
    }
    if (pending.frame.header_block.is_over_size &&
        pending.undecoded().size() + kHeadSize + payload.size() > codec_.max_header_list_size)
      return connection_error(kCompressionError, kContinuationOverLimitText);
    pending.buf.append(payload);
    std::string_view rest = pending.undecoded();
    e = decode_header_block(pending.frame, rest, codec_.max_header_list_size, codec_.hpack_decoder);
    return finish_block(std::move(pending.frame), rest, &pending.buf, count, head, e);
  }

  // The outcome of a decoding pass over a HEADERS or CONTINUATION frame;
  // `rest` is what the pass left undecoded: the tail of `held` when the
  // block's bytes were already buffered (the buffer is then kept, not
  // copied), else a view into the frame.
  Status<ConnectionError> finish_block(Headers&& record, std::string_view rest, std::string* held,
                                       std::uint64_t count, const FrameHead& head, Error e) {
    const bool end_headers = head.has(flags::kEndHeaders);
    if (e == Error::None || (is_need_more(e) && !end_headers)) {
      if (end_headers) {
        // A stream error found anywhere in the block is reported now that
        // the whole block is decoded; its fields go with it.
        if (record.header_block.is_malformed) {
          stream_error(record.stream_id);
          return Ok{};
        }
        out_.events.emplace_back(HeadersEvent{out_.headers.size()});
        out_.headers.push_back(std::move(record));
        return Ok{};
      }
      PendingHeaderBlock& pending = codec_.partial_headers.emplace();
      pending.frame = std::move(record);
      pending.continuation_frames_count = count;
      if (!held) {
        pending.buf.assign(rest);
        return Ok{};
      }
      pending.start = held->size() - rest.size();
      pending.buf = std::move(*held);
      if (pending.start > pending.buf.size() / 2) {
        pending.buf.erase(0, pending.start);
        pending.start = 0;
      }
      return Ok{};
    }
    if (e == Error::HeaderListWayTooLarge)
      return connection_error(kEnhanceYourCalm, kHeaderListAbuseText);
    std::string message = kHpackFailedContext;
    message += error_debug_text(e);
    return connection_error(kProtocolError, std::move(message));
  }

  Status<ConnectionError> priority(const FrameHead& head, std::string_view payload) {
    if (head.stream_id.is_connection())
      return connection_error(kProtocolError, kPriorityStreamZeroText);
    if (payload.size() != 5) return load_error(Error::InvalidPayloadLength);
    if (StreamId::from_wire(read_u32(bytes_of(payload))) == head.stream_id)
      stream_error(head.stream_id);
    else
      out_.events.emplace_back(PriorityEvent{head.stream_id});
    return Ok{};
  }

  Status<ConnectionError> settings(const FrameHead& head, std::string_view payload) {
    if (!head.stream_id.is_connection()) return load_error(Error::InvalidStreamId);
    SettingsEvent ev;
    if (head.has(flags::kAck)) {
      if (!payload.empty()) return load_error(Error::InvalidPayloadLength);
      ev.ack = true;
      out_.events.emplace_back(ev);
      return Ok{};
    }
    if (payload.size() % kSettingSize != 0) return load_error(Error::InvalidPayloadAckSettings);
    for (const unsigned char* p = bytes_of(payload); p != bytes_of(payload) + payload.size();
         p += kSettingSize) {
      const std::uint32_t v = read_u32(p + 2);
      switch (static_cast<SettingId>(read_u16(p))) {
        case SettingId::HeaderTableSize:
          ev.header_table_size = v;
          break;
        case SettingId::EnablePush:
          if (v > 1) return load_error(Error::InvalidSettingValue);
          ev.enable_push = v == 1;
          break;
        case SettingId::MaxConcurrentStreams:
          ev.max_concurrent_streams = v;
          break;
        case SettingId::InitialWindowSize:
          if (v > kMaxWindowSize) return load_error(Error::InvalidSettingValue);
          ev.initial_window_size = v;
          break;
        case SettingId::MaxFrameSize:
          if (v < kMinMaxFrameSize || v > kMaxMaxFrameSize)
            return load_error(Error::InvalidSettingValue);
          ev.max_frame_size = v;
          break;
        case SettingId::MaxHeaderListSize:
          ev.max_header_list_size = v;
          break;
        case SettingId::EnableConnectProtocol:
          if (v > 1) return load_error(Error::InvalidSettingValue);
          break;
        default:
          break;  // unknown identifiers are ignored
      }
    }
    out_.events.emplace_back(ev);
    return Ok{};
  }

  Status<ConnectionError> window_update(const FrameHead& head, std::string_view payload) {
    if (payload.size() != 4) return load_error(Error::BadFrameSize);
    const std::uint32_t increment = read_u32(bytes_of(payload)) & StreamId::kMask;
    if (increment == 0) return load_error(Error::InvalidWindowUpdateValue);
    out_.events.emplace_back(WindowUpdateEvent{head.stream_id, increment});
    return Ok{};
  }

  Codec& codec_;
  Received& out_;
  std::string_view src_;
};

// Makes room for the events of the complete frames at the front of `src`
// (and for one record per HEADERS frame among them, an upper bound for
// the blocks they end), so that nothing is moved while the lists grow.
void reserve_events(std::string_view src, std::uint64_t max_frame, Received& out) {
  std::size_t frames = 0;
  std::size_t headers = 0;
  for (std::size_t pos = 0; src.size() - pos >= kHeadSize; ++frames) {
    const FrameHead head = FrameHead::decode(bytes_of(src) + pos);
    if (head.length > max_frame || src.size() - pos - kHeadSize < head.length) break;
    headers += head.kind == FrameKind::Headers || head.kind == FrameKind::Continuation;
    pos += kHeadSize + head.length;
  }
  out.events.reserve(frames);
  out.headers.reserve(headers);
}

// Runs the frame loop over `src`; returns how many bytes it consumed.
std::size_t cut_frames(Codec& codec, std::string_view src, Received& out,
                       Status<ConnectionError>& status) {
  reserve_events(src, codec.max_recv_frame_size, out);
  Loader loader(codec, out, src);
  std::size_t pos = 0;
  while (src.size() - pos >= kHeadSize) {
    const FrameHead head = FrameHead::decode(bytes_of(src) + pos);
    if (head.length > codec.max_recv_frame_size) {
      status = connection_error(kFrameSizeError, kFrameTooLongText);
      return pos;
    }
    if (src.size() - pos - kHeadSize < head.length) break;
    const std::string_view payload = src.substr(pos + kHeadSize, head.length);
    pos += kHeadSize + head.length;
    if (codec.partial_headers && head.kind != FrameKind::Continuation) {
      status = connection_error(kProtocolError, kExpectedContinuationText);
      return pos;
    }
    status = loader.load(head, payload);
    if (!status) return pos;
  }
  return pos;
}

// The size of the data of the DATA frame at the front of `buffered` when
// it is one to put into a store of its own: large, partly arrived (a
// quarter at least), and sure to load (a frame that will fail is left to
// fail as it would from the buffer).
std::optional<std::size_t> storable_data_size(const Codec& codec, std::string_view buffered) {
  if (buffered.size() < kHeadSize || codec.partial_headers) return std::nullopt;
  const FrameHead head = FrameHead::decode(bytes_of(buffered));
  const std::size_t arrived = buffered.size() - kHeadSize;
  if (head.kind != FrameKind::Data || head.stream_id.is_connection() ||
      head.length > codec.max_recv_frame_size || arrived >= head.length ||
      arrived < head.length / 4)
    return std::nullopt;
  std::size_t size = head.length;
  if (head.has(flags::kPadded)) {
    const std::size_t pad = static_cast<unsigned char>(buffered[kHeadSize]);
    if (pad >= head.length) return std::nullopt;
    size -= 1 + pad;
  }
  if (size < kStoredDataMin) return std::nullopt;
  return size;
}

// Gives the DATA frame in flight the bytes of `data` that belong to it; a
// frame that is whole becomes its event. `data` keeps what follows it.
Status<ConnectionError> feed_in_flight(Codec& codec, std::string_view& data, Received& out) {
  DataInFlight& f = *codec.data_in_flight;
  const std::size_t n = std::min<std::size_t>(f.missing(), data.size());
  f.take(data.substr(0, n));
  data.remove_prefix(n);
  if (f.head.length > codec.max_recv_frame_size) {
    // The limit was lowered since the frame came: as from the buffer, the
    // frame stays and so does everything after it.
    codec.read_buf.append(data);
    data = {};
    return connection_error(kFrameSizeError, kFrameTooLongText);
  }
  if (f.missing() > 0) return Ok{};
  out.events.emplace_back(
      DataEvent{f.head.stream_id, f.head.has(flags::kEndStream), Slice{}, f.head.length, true});
  out.store = std::move(f.store);
  codec.consumed += kHeadSize + f.head.length;
  codec.data_in_flight.reset();
  return Ok{};
}

Status<ConnectionError> receive_frames(Codec& codec, std::string_view data, Received& out) {
  if (codec.data_in_flight) {
    auto status = feed_in_flight(codec, data, out);
    if (!status || codec.data_in_flight) return status;
  }
  Status<ConnectionError> status = Ok{};
  std::size_t used;
  if (codec.read_buf.empty()) {
    out.base = data;
    used = cut_frames(codec, data, out, status);
    codec.read_buf.append(data.substr(used));
  } else {
    codec.read_buf.append(data);
    used = cut_frames(codec, codec.read_buf.view(), out, status);
    // The events point into the consumed front; keep it for them.
    out.held = codec.read_buf.take_front(used);
    out.base = out.held;
  }
  codec.consumed += used;
  if (status)
    if (auto size = storable_data_size(codec, codec.read_buf.view()))
      out.payload_wanted = PayloadWanted{codec.consumed, *size};
  return status;
}

}  // namespace

PayloadStore store_payload(Codec& codec, const PayloadWanted& wanted, PayloadStore store) {
  // Until a frame is consumed, the one wanted stays at the front.
  if (codec.decoding_stopped || codec.data_in_flight || codec.consumed != wanted.frame_at)
    return store;
  const std::string_view buffered = codec.read_buf.view();
  const auto size = storable_data_size(codec, buffered);
  if (!size || *size != wanted.size || store.size() != *size) return store;
  DataInFlight& f = codec.data_in_flight.emplace();
  f.head = FrameHead::decode(bytes_of(buffered));
  f.store = std::move(store);
  f.take(buffered.substr(kHeadSize));
  // What the buffer grew to for the frame is given back with it.
  codec.read_buf.reset();
  return {};
}

Status<ConnectionError> decode_frames(Codec& codec, std::string_view data, Received& out) {
  if (codec.decoding_stopped) return connection_error(kInternalError, kDecodingStoppedText);
  try {
    return receive_frames(codec, data, out);
  } catch (const std::bad_alloc&) {
    // Frames may have been consumed and the decoder's table may have moved
    // without their events reaching the caller: nothing later can be
    // decoded in step with the peer.
    codec.decoding_stopped = true;
    throw;
  }
}

}  // namespace wendrel::core::http2
