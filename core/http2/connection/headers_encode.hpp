// The send side of header blocks: a HEADERS record as the HPACK encoder's
// header list, and the record encoded into its HEADERS and CONTINUATION
// frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/http2/frame/headers.hpp"
#include "core/http2/hpack/encoder.hpp"

namespace wendrel::core::http2 {

// The header list of `frame`: its pseudo-header fields that are present,
// in slot order, then its regular fields. It names the record's bytes.
hpack::HeaderList header_list(const frame::Headers& frame);

// A guess at the length of the frames of `frame` made before its block is
// encoded, with room to spare for what Huffman coding usually takes or
// gives: the raw lengths, a quarter more, the representations' own octets
// and the heads of frames of the smallest size a peer may ask for. Not a
// bound (a block of rare bytes codes longer), only what to try first.
std::size_t header_frames_len_guess(const frame::Headers& frame) noexcept;

// Encodes the record's header list with `encoder` (any pending table-size
// update first) and appends its HEADERS frame, followed by CONTINUATION
// frames when the block is longer than one frame may carry: at most
// `max_send_frame_size` octets each (see frame::header_frame_budget). Only
// the last frame has END_HEADERS; END_STREAM stays on the HEADERS frame.
// Fails only for want of memory; the encoder's table changes as the block
// says (see hpack::EncoderTransaction for taking a block back).
void encode_headers_frame(const frame::Headers& frame, hpack::Encoder& encoder,
                          std::uint64_t max_send_frame_size, std::string& out);

}  // namespace wendrel::core::http2
