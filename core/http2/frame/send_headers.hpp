// The send side of header blocks: the pseudo-header fields of a request
// (from its method and URL) and of a response, and the HEADERS record that
// the header serializers hand to the HPACK encoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/http/method.hpp"
#include "core/http/uri.hpp"
#include "core/http2/frame/headers.hpp"
#include "core/http2/hpack/encoder.hpp"

namespace wendrel::core::http2::frame {

// The pseudo-header fields of a request:
//   - CONNECT: `:method`, and `:authority` when the URL has one; never a
//     scheme or path, whatever the URL holds;
//   - any other method: `:method`, `:scheme` and `:authority` when the URL
//     has them, and `:path` always: the path and query, led by "/" when
//     the path is empty ("http://a?q" gives "/?q"), and for a URL that is
//     an authority alone "*" with OPTIONS and "/" otherwise.
// `:authority` leaves out any user information: credentials never go into
// a header field, which the protocol forbids for http and https URLs.
PseudoHeaders request_pseudo_headers(http::Method method, const http::Uri& url);

// `:status` alone; `status` is in 100..999.
PseudoHeaders response_pseudo_headers(std::uint16_t status);

// The message of a field that no HTTP/2 block may carry
// (find_connection_specific): this text and the field's name.
inline constexpr std::string_view kConnectionSpecificFieldContext =
    "connection-specific header field not allowed in HTTP/2: ";

// A guess at the length of the frames of `frame` made before its block is
// encoded, with room to spare for what Huffman coding usually takes or
// gives: the raw lengths, a quarter more, the representations' own octets
// and the heads of frames of the smallest size a peer may ask for. Not a
// bound (a block of rare bytes codes longer), only what to try first.
std::size_t header_frames_len_guess(const Headers& frame) noexcept;

// Encodes the record's header list with `encoder` (any pending table-size
// update first) and appends its HEADERS frame, followed by CONTINUATION
// frames when the block is longer than one frame may carry: at most
// `max_send_frame_size` octets each (see header_frame_budget). Only the
// last frame has END_HEADERS; END_STREAM stays on the HEADERS frame.
// Fails only for want of memory; the encoder's table changes as the block
// says (see hpack::EncoderTransaction for taking a block back).
void encode_headers_frame(const Headers& frame, hpack::Encoder& encoder,
                          std::uint64_t max_send_frame_size, std::string& out);

}  // namespace wendrel::core::http2::frame
