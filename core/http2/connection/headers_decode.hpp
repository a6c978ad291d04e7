// `decode_header_block`: one fragment of a received header block through
// the connection's HPACK decoder, under the header-list rules of HTTP/2
// (RFC 9113, section 8.2) and the codec's list-size limit.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/http2/frame/error.hpp"
#include "core/http2/frame/headers.hpp"
#include "core/http2/hpack/decoder.hpp"

namespace wendrel::core::http2 {

// Decodes the complete representations of `src` into `frame` (removing
// them from `src`) and returns Error::None, a decoder error (0..11; after
// a NeedMore the undecoded rest stays in `src`) or HeaderListWayTooLarge
// (the list passed four times `max_header_list_size`: decoding stopped at
// once). A list that breaks a rule is decoded all the same and marked
// malformed in `frame`, for the stream error once the block is complete.
frame::Error decode_header_block(frame::Headers& frame, std::string_view& src,
                                 std::uint64_t max_header_list_size, hpack::Decoder& decoder);

}  // namespace wendrel::core::http2
