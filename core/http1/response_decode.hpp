// Client-side parsing of received response heads: one final head cut off
// the front of the codec's receive buffer, interim (1xx) heads skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/expected.hpp"
#include "core/http/header_map.hpp"
#include "core/http1/codec.hpp"
#include "core/http1/decoded_length.hpp"
#include "core/http1/error.hpp"

namespace wendrel::core::http1 {

struct ResponseHead {
  std::uint16_t status = 0;
  bool keep_alive = false;
  http::HeaderMap headers;
  DecodedLength length = DecodedLength::zero();
  bool is_upgrade = false;
  bool http10 = false;
};

// Appends `data` to the codec's buffer and parses from its start: the final
// head when one is complete, none when more bytes are needed.
Expected<std::optional<ResponseHead>, Parse> decode_response_head(
    Codec& codec, std::string_view data, Leftover leftover = Leftover::Copy);

}  // namespace wendrel::core::http1
