// `Codec`: the framing state of one HTTP/2 connection behind an H2Codec
// object: the HPACK tables of both directions, a header block waiting for
// CONTINUATION frames, the received bytes not yet cut into frames, and the
// limits that follow from the settings both sides have applied.
//
// Received SETTINGS are only reported; the driver applies them through the
// setters once they take effect. The codec neither writes nor expects the
// connection preface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/byte_buf.hpp"
#include "core/http2/frame/pending_block.hpp"
#include "core/http2/hpack/decoder.hpp"
#include "core/http2/hpack/encoder.hpp"

namespace wendrel::core::http2 {

inline constexpr std::uint64_t kDefaultMaxHeaderListSize = 16777216;

// The most CONTINUATION frames without END_HEADERS that one header block
// may take: what a list of `header_max` bytes needs in frames of
// `frame_max` bytes, a quarter more for imperfect packing, at least 5.
std::uint64_t calc_max_continuation_frames(std::uint64_t header_max,
                                           std::uint64_t frame_max) noexcept;

// A frame size as the setters store it. 0 leaves no room for a byte of
// payload (the CONTINUATION cap could not be derived from it, and a header
// block could never be cut into frames) and sizes past 16777215 cannot be
// written in a frame head's 24-bit length: both are brought to the nearest
// size that works, 1 and 16777215.
std::uint64_t usable_frame_size(std::uint32_t val) noexcept;

class Codec {
 public:
  explicit Codec(bool is_client) : role_client(is_client) {}

  hpack::Decoder hpack_decoder;
  hpack::Encoder hpack_encoder;
  std::optional<frame::PendingHeaderBlock> partial_headers;
  ByteBuf read_buf;
  std::uint64_t max_header_list_size = kDefaultMaxHeaderListSize;
  std::uint64_t max_continuation_frames = 1280;
  std::uint64_t max_recv_frame_size = frame::kDefaultMaxFrameSize;
  std::uint64_t max_send_frame_size = frame::kDefaultMaxFrameSize;
  const bool role_client;

  std::size_t buffered() const noexcept { return read_buf.size(); }
  void set_max_recv_frame_size(std::uint32_t val) noexcept;
  void set_max_header_list_size(std::uint32_t val) noexcept;
  void set_send_max_frame_size(std::uint32_t val) noexcept;
  // Records the size update that the next header block we encode announces;
  // the encoder's table keeps its size until then.
  void set_send_header_table_size(std::uint32_t val) { hpack_encoder.set_table_size(val); }
  // Queues a size update that the decoder's next pass takes; of several
  // values the largest stays queued.
  void set_recv_header_table_size(std::uint32_t val) noexcept {
    hpack_decoder.queue_size_update(val);
  }
};

// "client" -> true, "server" -> false, anything else: nothing.
std::optional<bool> parse_role(std::string_view role) noexcept;
// "role must be 'client' or 'server', got " + the role's debug text.
std::string role_error_text(std::string_view role);

}  // namespace wendrel::core::http2
