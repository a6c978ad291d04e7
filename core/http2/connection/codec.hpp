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
#include "core/http2/connection/data_in_flight.hpp"
#include "core/http2/connection/pending_block.hpp"
#include "core/http2/hpack/decoder.hpp"
#include "core/http2/hpack/encoder.hpp"

namespace wendrel::core::http2 {

inline constexpr std::uint64_t kDefaultMaxHeaderListSize = 16777216;

// The most CONTINUATION frames without END_HEADERS that one header block
// may take: what a list of `header_max` bytes needs in frames of
// `frame_max` bytes, a quarter more for imperfect packing, at least 5.
std::uint64_t calc_max_continuation_frames(std::uint64_t header_max,
                                           std::uint64_t frame_max) noexcept;

class Codec {
 public:
  explicit Codec(bool is_client) : role_client(is_client) {}

  hpack::Decoder hpack_decoder;
  hpack::Encoder hpack_encoder;
  std::optional<PendingHeaderBlock> partial_headers;
  ByteBuf read_buf;
  // The frame at the front of the stream when it is a DATA frame whose data
  // go into a store of their own (frame_decode.hpp); the bytes taken for it
  // are not in `read_buf`.
  std::optional<DataInFlight> data_in_flight;
  // The bytes of every frame consumed so far: where the front frame starts.
  std::uint64_t consumed = 0;
  std::uint64_t max_header_list_size = kDefaultMaxHeaderListSize;
  std::uint64_t max_continuation_frames = 1280;
  // The frame sizes are kept as the setters were given them, whether or not
  // a frame can use them, and the CONTINUATION cap is derived from them as
  // they are. `decode_frames` refuses any frame longer than `max_recv_frame_size`
  // (with 0, every frame with a payload); the encoders cut frames where they
  // are made at no more than what a frame head can announce, and a header
  // block at one octet a frame at least (frame/frame_encode.hpp).
  std::uint64_t max_recv_frame_size = frame::kDefaultMaxFrameSize;
  std::uint64_t max_send_frame_size = frame::kDefaultMaxFrameSize;
  const bool role_client;
  // Memory ran out inside `decode_frames`, or its events could not be delivered:
  // the decoding side may be out of step with the peer, so `decode_frames` only
  // fails from now on. The serializers are not affected.
  bool decoding_stopped = false;

  std::size_t buffered() const noexcept {
    return read_buf.size() + (data_in_flight ? frame::kHeadSize + data_in_flight->received : 0);
  }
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
