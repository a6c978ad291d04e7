// `StreamId`: the 31-bit stream identifier of HTTP/2.
//
// Bit 31 of the 32-bit field is reserved. What the peer sends is masked to
// 31 bits and the reserved bit is never reported; what a caller gives must
// not have it set, since writing it back would put a value on the wire that
// the peer has to ignore. Identifier 0 names the connection itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wendrel::core::http2 {

class StreamId {
 public:
  static constexpr std::uint32_t kReservedBit = 0x80000000u;
  static constexpr std::uint32_t kMask = 0x7FFFFFFFu;

  constexpr StreamId() noexcept = default;

  // A value read off the wire: the reserved bit is dropped.
  static constexpr StreamId from_wire(std::uint32_t raw) noexcept { return StreamId(raw & kMask); }
  // A value given by a caller: refused when the reserved bit is set.
  static constexpr std::optional<StreamId> from_caller(std::uint32_t raw) noexcept {
    if (raw & kReservedBit) return std::nullopt;
    return StreamId(raw);
  }
  static constexpr StreamId connection() noexcept { return StreamId(0); }

  constexpr std::uint32_t value() const noexcept { return value_; }
  constexpr bool is_connection() const noexcept { return value_ == 0; }

  // "StreamId(<n>)", as protocol errors print it.
  std::string debug_text() const;

  friend constexpr bool operator==(StreamId a, StreamId b) noexcept = default;

 private:
  explicit constexpr StreamId(std::uint32_t v) noexcept : value_(v) {}
  std::uint32_t value_ = 0;
};

// The message of a caller's identifier with the reserved bit set.
inline constexpr const char kStreamIdMsbSetText[] = "invalid stream ID -- MSB is set";
// The message of identifier 0 given for a frame that belongs to a stream
// (DATA, HEADERS): a peer must answer such a frame with a connection error.
inline constexpr const char kStreamIdZeroText[] =
    "invalid stream ID -- 0 is the connection, not a stream";

}  // namespace wendrel::core::http2
