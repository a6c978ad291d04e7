// The frame encoders of the send side: the 9-byte frame head, the control
// and DATA frames, and the cutting of an encoded header block into HEADERS
// and CONTINUATION frames.
//
// Frames of a size known in advance (everything but a header block) are
// written straight into storage the caller sized with the matching `*_len`
// function, so the binding can write them into the result `bytes` object
// itself. A header block, whose length is known only once HPACK has encoded
// it, is cut into a growable string.
//
// The checks that guard these frames (`check_*`) are separate from the
// encoders and run before anything is written; an encoder cannot fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/expected.hpp"
#include "core/http2/frame/frame.hpp"
#include "core/http2/stream_id.hpp"

namespace wendrel::core::http2::frame {

// --- checks ---------------------------------------------------------------------------

enum class EncodeErrorKind : std::uint8_t {
  MaxFrameSize,       // SETTINGS max_frame_size outside 16384..16777215
  InitialWindowSize,  // SETTINGS initial_window_size above 2^31 - 1
  PingPayload,        // a PING payload that is not 8 bytes
  GoAwayDebugData,    // GOAWAY debug data that no frame length can carry
  PayloadTooBig,      // a DATA payload above the peer's frame size
};

// A failed check with the numbers its text names.
struct EncodeError {
  EncodeErrorKind kind;
  std::uint64_t value = 0;  // the offending value or length
  std::uint64_t limit = 0;  // the bound it broke (PayloadTooBig, GoAwayDebugData)
};

// The message of each failure, for example
// "max_frame_size must be in [16384, 16777215], got 16383".
std::string encode_error_text(const EncodeError& e);

// --- frame head ---------------------------------------------------------------------------

// Writes `head` at `out`; returns the end of its kHeadSize bytes.
char* frame_head_encode(const FrameHead& head, char* out) noexcept;

// Appends a frame head whose length octets are 0 and returns its offset in
// `out`, for a payload whose length is known only once it is written.
std::size_t frame_head_encode(StreamId stream_id, FrameKind kind, std::uint8_t flags,
                              std::string& out);
// Fills the length of the head at `head_at` with the octets written after it.
void frame_length_fill(std::string& out, std::size_t head_at) noexcept;

// --- SETTINGS -------------------------------------------------------------------------------

// The send-side SETTINGS value: the ACK flag and seven optional settings in
// the order they are written.
struct Settings {
  enum Position : std::uint8_t {
    HeaderTableSize,
    EnablePush,
    MaxConcurrentStreams,
    InitialWindowSize,
    MaxFrameSize,
    MaxHeaderListSize,
    EnableConnectProtocol,
    kCount,
  };
  std::uint8_t flags = 0;
  std::array<std::optional<std::uint32_t>, kCount> values{};

  std::size_t count() const noexcept;
};

// The identifier written for each position.
SettingId setting_id(Settings::Position position) noexcept;

// max_frame_size is checked before initial_window_size, so with both out of
// range the frame size is reported.
Status<EncodeError> check_settings(const Settings& settings) noexcept;

std::size_t settings_frame_len(const Settings& settings) noexcept;
char* settings_frame_encode(const Settings& settings, char* out) noexcept;
// One 6-byte entry: the identifier of `position`, then `value`.
char* setting_encode(char* out, Settings::Position position, std::uint32_t value) noexcept;

// --- PING, WINDOW_UPDATE, RST_STREAM, GOAWAY --------------------------------------------------

inline constexpr std::size_t kPingPayloadLen = 8;
inline constexpr std::size_t kPingFrameLen = kHeadSize + kPingPayloadLen;
inline constexpr std::size_t kWindowUpdateFrameLen = kHeadSize + 4;
inline constexpr std::size_t kRstStreamFrameLen = kHeadSize + 4;
// The most debug data a GOAWAY frame carries beside its two 32-bit fields.
inline constexpr std::size_t kMaxGoAwayDebugLen = kMaxPayloadLength - 8;

Status<EncodeError> check_ping_payload(std::string_view payload) noexcept;
// `payload` holds exactly kPingPayloadLen bytes.
char* ping_frame_encode(bool ack, std::string_view payload, char* out) noexcept;

char* window_update_frame_encode(StreamId stream_id, std::uint32_t increment, char* out) noexcept;
char* rst_stream_frame_encode(StreamId stream_id, std::uint32_t error_code, char* out) noexcept;

Status<EncodeError> check_go_away_debug_data(std::string_view debug_data) noexcept;
inline std::size_t go_away_frame_len(std::size_t debug_len) noexcept {
  return kHeadSize + 8 + debug_len;
}
char* go_away_frame_encode(StreamId last_stream_id, std::uint32_t error_code,
                           std::string_view debug_data, char* out) noexcept;

// --- DATA -------------------------------------------------------------------------------------

// The largest DATA payload allowed by the peer's `max_send_frame_size`: that
// value, but no more than a frame length can announce.
inline std::uint64_t data_payload_limit(std::uint64_t max_send_frame_size) noexcept {
  return max_send_frame_size < kMaxPayloadLength ? max_send_frame_size : kMaxPayloadLength;
}
Status<EncodeError> check_data_len(std::size_t len, std::uint64_t max_send_frame_size) noexcept;
// The head of a DATA frame for a payload of `len` bytes (len <= kMaxPayloadLength);
// the payload follows at the returned pointer.
char* data_frame_head_encode(StreamId stream_id, std::size_t len, bool end_stream,
                             char* out) noexcept;

// --- HEADERS and CONTINUATION -------------------------------------------------------------

// The payload budget of one header block frame for the peer's
// `max_send_frame_size`: that value, but at most what a frame length can
// announce and at least one octet, so that cutting always ends.
std::uint32_t header_frame_budget(std::uint64_t max_send_frame_size) noexcept;

// The part of a header block that did not fit into the frame just written.
struct Continuation {
  StreamId stream_id;
  std::string_view rest;
};

// Writes the HEADERS frame of an encoded block: `flags` as given, less
// END_HEADERS when the block goes on in CONTINUATION frames.
std::optional<Continuation> headers_frame_encode(StreamId stream_id, std::uint8_t flags,
                                                 std::string_view block, std::uint32_t budget,
                                                 std::string& out);
// Writes one CONTINUATION frame; END_HEADERS on the last one only.
std::optional<Continuation> continuation_frame_encode(const Continuation& c, std::uint32_t budget,
                                                      std::string& out);
// The whole sequence: one HEADERS frame, then CONTINUATION frames until the
// block is written.
void header_frames_encode(StreamId stream_id, std::uint8_t flags, std::string_view block,
                          std::uint32_t budget, std::string& out);

}  // namespace wendrel::core::http2::frame
