// The trailer section of a chunked body, decoded into a header map once the
// decoder has collected it whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/expected.hpp"
#include "core/http/header_map.hpp"
#include "core/http1/body_decoder.hpp"

namespace wendrel::core::http1 {

// `section`: every trailer line with its line end, then the final CR LF.
// `max_fields`: the lines the decoder counted. A repeated name replaces the
// earlier value.
Expected<http::HeaderMap, BodyError> decode_trailer_section(std::string_view section,
                                                            std::size_t max_fields);

}  // namespace wendrel::core::http1
