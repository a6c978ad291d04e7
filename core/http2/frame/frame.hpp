// The HTTP/2 frame vocabulary shared by the receive side and the
// serializers: the 9-byte frame head, frame types, flags and SETTINGS
// identifiers (RFC 9113, sections 4.1 and 6).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/http2/stream_id.hpp"

namespace wendrel::core::http2::frame {

inline constexpr std::size_t kHeadSize = 9;
// The largest payload the 24-bit length field can carry.
inline constexpr std::uint32_t kMaxPayloadLength = 0xFFFFFF;
// SETTINGS_MAX_FRAME_SIZE: its default and the range a peer may announce.
inline constexpr std::uint32_t kDefaultMaxFrameSize = 16384;
inline constexpr std::uint32_t kMinMaxFrameSize = 16384;
inline constexpr std::uint32_t kMaxMaxFrameSize = kMaxPayloadLength;
// The largest flow-control window (and SETTINGS_INITIAL_WINDOW_SIZE).
inline constexpr std::uint32_t kMaxWindowSize = 0x7FFFFFFF;
// SETTINGS_HEADER_TABLE_SIZE by default.
inline constexpr std::uint32_t kDefaultHeaderTableSize = 4096;

// The type byte of a frame head. Values 10..255 are unassigned: the enum
// holds them too, and the receive side drops such frames.
enum class FrameKind : std::uint8_t {
  Data = 0,
  Headers = 1,
  Priority = 2,
  RstStream = 3,
  Settings = 4,
  PushPromise = 5,
  Ping = 6,
  GoAway = 7,
  WindowUpdate = 8,
  Continuation = 9,
};

constexpr bool is_assigned(FrameKind k) noexcept {
  return static_cast<std::uint8_t>(k) <= static_cast<std::uint8_t>(FrameKind::Continuation);
}

// Flag bits; which frames read them is in the name's comment.
namespace flags {
inline constexpr std::uint8_t kEndStream = 0x1;   // DATA, HEADERS
inline constexpr std::uint8_t kAck = 0x1;         // SETTINGS, PING
inline constexpr std::uint8_t kEndHeaders = 0x4;  // HEADERS, CONTINUATION
inline constexpr std::uint8_t kPadded = 0x8;      // DATA, HEADERS
inline constexpr std::uint8_t kPriority = 0x20;   // HEADERS
}  // namespace flags

// SETTINGS parameters: a 16-bit identifier and a 32-bit value each.
inline constexpr std::size_t kSettingSize = 6;
enum class SettingId : std::uint16_t {
  HeaderTableSize = 1,
  EnablePush = 2,
  MaxConcurrentStreams = 3,
  InitialWindowSize = 4,
  MaxFrameSize = 5,
  MaxHeaderListSize = 6,
  EnableConnectProtocol = 8,
};

// Big-endian integers of the wire.
constexpr std::uint32_t read_u32(const unsigned char* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
constexpr std::uint16_t read_u16(const unsigned char* p) noexcept {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
// The 24-bit frame length.
constexpr std::uint32_t read_u24(const unsigned char* p) noexcept {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
}
constexpr void write_u32(unsigned char* p, std::uint32_t v) noexcept {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
constexpr void write_u16(unsigned char* p, std::uint16_t v) noexcept {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}
constexpr void write_u24(unsigned char* p, std::uint32_t v) noexcept {
  p[0] = static_cast<unsigned char>(v >> 16);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v);
}

// The first 9 bytes of every frame.
struct FrameHead {
  std::uint32_t length = 0;  // payload bytes, head not counted; 24 bits
  FrameKind kind = FrameKind::Data;
  std::uint8_t flags = 0;
  StreamId stream_id;

  constexpr bool has(std::uint8_t flag) const noexcept { return (flags & flag) != 0; }

  // Reads kHeadSize bytes at `p`; the reserved bit of the stream is dropped.
  static constexpr FrameHead decode(const unsigned char* p) noexcept {
    FrameHead h;
    h.length = read_u24(p);
    h.kind = static_cast<FrameKind>(p[3]);
    h.flags = p[4];
    h.stream_id = StreamId::from_wire(read_u32(p + 5));
    return h;
  }
  // Writes kHeadSize bytes at `out`; `length` must fit in 24 bits.
  constexpr void encode(unsigned char* out) const noexcept {
    write_u24(out, length);
    out[3] = static_cast<unsigned char>(kind);
    out[4] = flags;
    write_u32(out + 5, stream_id.value());
  }
};

}  // namespace wendrel::core::http2::frame
