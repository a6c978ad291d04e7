// The frame encoders of the send side; see frame_encode.hpp.
#include "core/http2/frame/frame_encode.hpp"

#include <cstring>

#include "core/base/fast_write.hpp"

namespace wendrel::core::http2::frame {
namespace {

// Turns frame values into HTTP/2 wire octets in two ways. Frames of known size go through a raw
// pointer: the put helpers each return the position after what they wrote, so head, fields and
// payload chain from one call into the next. Header blocks go into a growing string instead: a
// head with length 0 is appended, the payload follows, and the length is filled in afterwards. The
// pointer encoders do no bounds checks of their own, so the caller runs the matching check and
// sizes the storage first.
unsigned char* wire(char* out) noexcept {
  return reinterpret_cast<unsigned char*>(out);
}

char* put_u16(char* out, std::uint16_t v) noexcept {
  write_u16(wire(out), v);
  return out + 2;
}

char* put_u32(char* out, std::uint32_t v) noexcept {
  write_u32(wire(out), v);
  return out + 4;
}

// An empty view writes nothing and returns `out` unchanged, so a GOAWAY without debug data ends
// right after its two fixed fields.
char* put_bytes(char* out, std::string_view bytes) noexcept {
  // memcpy of an empty view may be handed a null pointer, which it must not.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Indexed by Settings::Position, so the order here must follow that enum. The identifier is not
// simply position + 1: EnableConnectProtocol sits at position 6 but goes out as 8, since 7 is
// skipped.
constexpr SettingId kSettingIds[Settings::kCount] = {
    SettingId::HeaderTableSize,       SettingId::EnablePush,   SettingId::MaxConcurrentStreams,
    SettingId::InitialWindowSize,     SettingId::MaxFrameSize, SettingId::MaxHeaderListSize,
    SettingId::EnableConnectProtocol,
};

}  // namespace

// The switch has no default, so a new EncodeErrorKind needs a case here; without one its text
// would be empty.
std::string encode_error_text(const EncodeError& e) {
  std::string out;
  FastWrite w(out);
  switch (e.kind) {
    case EncodeErrorKind::MaxFrameSize:
      w.write_fmt("max_frame_size must be in [", kMinMaxFrameSize, ", ", kMaxMaxFrameSize,
                  "], got ", e.value);
      break;
    case EncodeErrorKind::InitialWindowSize:
      w.write_fmt("initial_window_size must be <= ", kMaxWindowSize, ", got ", e.value);
      break;
    case EncodeErrorKind::PingPayload:
      w.write_str("ping payload must be exactly 8 bytes");
      break;
    case EncodeErrorKind::GoAwayDebugData:
      w.write_fmt("GOAWAY debug data of ", e.value, " bytes exceeds the frame length limit of ",
                  e.limit);
      break;
    case EncodeErrorKind::PayloadTooBig:
      w.write_fmt("DATA payload ", e.value, " exceeds SETTINGS_MAX_FRAME_SIZE ", e.limit);
      break;
  }
  return out;
}

// --- frame head -------------------------------------------------------------------------------

char* frame_head_encode(const FrameHead& head, char* out) noexcept {
  head.encode(wire(out));
  return out + kHeadSize;
}

std::size_t frame_head_encode(StreamId stream_id, FrameKind kind, std::uint8_t flags,
                              std::string& out) {
  // An offset is kept rather than a pointer, because appending the payload may reallocate the
  // string.
  const std::size_t at = out.size();
  out.resize(at + kHeadSize);
  frame_head_encode({0, kind, flags, stream_id}, out.data() + at);
  return at;
}

// Takes everything from the head to the end of the string as payload, so it must run before
// another frame is appended. With a head at 20 and a string of 100 octets the length becomes 100 -
// 20 - 9 = 71.
void frame_length_fill(std::string& out, std::size_t head_at) noexcept {
  write_u24(wire(out.data() + head_at),
            static_cast<std::uint32_t>(out.size() - head_at - kHeadSize));
}

// --- SETTINGS -----------------------------------------------------------------------------------

std::size_t Settings::count() const noexcept {
  std::size_t n = 0;
  // Counts settings that are present, whatever their value: one explicitly set to 0 is still sent.
  for (const auto& v : values) n += v.has_value();
  return n;
}

SettingId setting_id(Settings::Position position) noexcept {
  return kSettingIds[position];
}

Status<EncodeError> check_settings(const Settings& s) noexcept {
  // Unset settings pass. Both bounds are inclusive, so 16384 and 16777215 are accepted.
  if (const auto& v = s.values[Settings::MaxFrameSize];
      v && (*v < kMinMaxFrameSize || *v > kMaxMaxFrameSize))
    return unexpected(EncodeError{EncodeErrorKind::MaxFrameSize, *v});
  if (const auto& v = s.values[Settings::InitialWindowSize]; v && *v > kMaxWindowSize)
    return unexpected(EncodeError{EncodeErrorKind::InitialWindowSize, *v});
  return Ok{};
}

// Must agree with what settings_frame_encode writes, as the storage is sized from it. Two settings
// give 9 + 6 * 2 = 21 octets; none gives a bare head, which is also the form of an ACK.
std::size_t settings_frame_len(const Settings& settings) noexcept {
  return kHeadSize + 6 * settings.count();
}

char* setting_encode(char* out, Settings::Position position, std::uint32_t value) noexcept {
  return put_u32(put_u16(out, static_cast<std::uint16_t>(setting_id(position))), value);
}

char* settings_frame_encode(const Settings& settings, char* out) noexcept {
  out = frame_head_encode({static_cast<std::uint32_t>(6 * settings.count()), FrameKind::Settings,
                           settings.flags, StreamId::connection()},
                          out);
  // Walks the same slots that count() counted for the head's length, so the entries written fill
  // exactly the announced payload.
  for (std::uint8_t p = 0; p < Settings::kCount; ++p) {
    if (const auto& v = settings.values[p]) out = setting_encode(out, Settings::Position(p), *v);
  }
  return out;
}

// --- PING, WINDOW_UPDATE, RST_STREAM, GOAWAY ----------------------------------------------------

Status<EncodeError> check_ping_payload(std::string_view payload) noexcept {
  if (payload.size() != kPingPayloadLen)
    return unexpected(EncodeError{EncodeErrorKind::PingPayload, payload.size()});
  return Ok{};
}

char* ping_frame_encode(bool ack, std::string_view payload, char* out) noexcept {
  out = frame_head_encode({kPingPayloadLen, FrameKind::Ping, ack ? flags::kAck : std::uint8_t{0},
                           StreamId::connection()},
                          out);
  // The cut to 8 octets keeps a longer payload from running past the frame. A shorter one would
  // leave the frame incomplete, which is why check_ping_payload comes first.
  return put_bytes(out, payload.substr(0, kPingPayloadLen));
}

char* window_update_frame_encode(StreamId stream_id, std::uint32_t increment, char* out) noexcept {
  return put_u32(frame_head_encode({4, FrameKind::WindowUpdate, 0, stream_id}, out), increment);
}

char* rst_stream_frame_encode(StreamId stream_id, std::uint32_t error_code, char* out) noexcept {
  return put_u32(frame_head_encode({4, FrameKind::RstStream, 0, stream_id}, out), error_code);
}

Status<EncodeError> check_go_away_debug_data(std::string_view debug_data) noexcept {
  // The bound itself passes: 16777207 octets of debug data plus the 8 fixed ones make 16777215,
  // the largest length 24 bits hold.
  if (debug_data.size() > kMaxGoAwayDebugLen)
    return unexpected(
        EncodeError{EncodeErrorKind::GoAwayDebugData, debug_data.size(), kMaxGoAwayDebugLen});
  return Ok{};
}

char* go_away_frame_encode(StreamId last_stream_id, std::uint32_t error_code,
                           std::string_view debug_data, char* out) noexcept {
  // The 8 covers the last stream id and the error code. Five octets of debug data give a length of
  // 13 and a frame of 22 octets. The cast loses nothing once check_go_away_debug_data has passed.
  const auto len = static_cast<std::uint32_t>(8 + debug_data.size());
  out = frame_head_encode({len, FrameKind::GoAway, 0, StreamId::connection()}, out);
  out = put_u32(put_u32(out, last_stream_id.value()), error_code);
  return put_bytes(out, debug_data);
}

// --- DATA
// -----------------------------------------------------------------------------------------

Status<EncodeError> check_data_len(std::size_t len, std::uint64_t max_send_frame_size) noexcept {
  // The error carries this clamped limit, not the raw setting: for a max_send_frame_size of
  // 20000000 it reports 16777215.
  const std::uint64_t limit = data_payload_limit(max_send_frame_size);
  if (len > limit) return unexpected(EncodeError{EncodeErrorKind::PayloadTooBig, len, limit});
  return Ok{};
}

// Writes only the 9 octets of the head, so the payload itself need not be at hand; `len` has to
// match what the caller then places after it.
char* data_frame_head_encode(StreamId stream_id, std::size_t len, bool end_stream,
                             char* out) noexcept {
  return frame_head_encode({static_cast<std::uint32_t>(len), FrameKind::Data,
                            end_stream ? flags::kEndStream : std::uint8_t{0}, stream_id},
                           out);
}

// --- HEADERS and CONTINUATION -------------------------------------------------------------------

std::uint32_t header_frame_budget(std::uint64_t max_send_frame_size) noexcept {
  // A budget of 0 would cut nothing off the block, so the CONTINUATION loop would never end, and
  // header_frames_encode would divide by zero.
  if (max_send_frame_size == 0) return 1;
  return static_cast<std::uint32_t>(data_payload_limit(max_send_frame_size));
}

namespace {

// One frame of the block: its first `budget` octets; the rest, if any, as
// the continuation. END_HEADERS goes only on the frame that ends the block.
std::optional<Continuation> block_frame_encode(StreamId stream_id, FrameKind kind,
                                               std::uint8_t flags, std::string_view block,
                                               std::uint32_t budget, std::string& out) {
  // A block exactly as long as the budget still fits, so no empty CONTINUATION follows it. An
  // empty block is also last and yields a frame of length 0.
  const bool last = block.size() <= budget;
  if (!last) flags &= static_cast<std::uint8_t>(~flags::kEndHeaders);
  const std::size_t head_at = frame_head_encode(stream_id, kind, flags, out);
  out.append(block.data(), last ? block.size() : budget);
  frame_length_fill(out, head_at);
  if (last) return std::nullopt;
  // `rest` is a view into the caller's block, not a copy. The block must outlive the whole
  // sequence and must not live in `out`, whose storage may move as frames are appended.
  return Continuation{stream_id, block.substr(budget)};
}

}  // namespace

std::optional<Continuation> headers_frame_encode(StreamId stream_id, std::uint8_t flags,
                                                 std::string_view block, std::uint32_t budget,
                                                 std::string& out) {
  return block_frame_encode(stream_id, FrameKind::Headers, flags, block, budget, out);
}

std::optional<Continuation> continuation_frame_encode(const Continuation& c, std::uint32_t budget,
                                                      std::string& out) {
  // END_HEADERS is always passed in and block_frame_encode takes it off while octets remain.
  // END_STREAM is not repeated, since it belongs to the HEADERS frame.
  return block_frame_encode(c.stream_id, FrameKind::Continuation, flags::kEndHeaders, c.rest,
                            budget, out);
}

void header_frames_encode(StreamId stream_id, std::uint8_t flags, std::string_view block,
                          std::uint32_t budget, std::string& out) {
  // Rounds up, so the string grows at most once: 40000 octets with a budget of 16384 make 3 frames
  // (16384, 16384, 7232) and 27 octets of heads. An empty block still needs its HEADERS frame.
  // `budget` must not be 0.
  const std::size_t frames = block.empty() ? 1 : (block.size() + budget - 1) / budget;
  out.reserve(out.size() + block.size() + frames * kHeadSize);
  auto next = headers_frame_encode(stream_id, flags, block, budget, out);
  while (next) next = continuation_frame_encode(*next, budget, out);
}

}  // namespace wendrel::core::http2::frame
