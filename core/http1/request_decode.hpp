// Server-side parsing of received request heads: one head cut off the
// front of the codec's receive buffer, its body framing decided with the
// strict rules a server needs against request smuggling, and its method
// recorded for the response.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/base/expected.hpp"
#include "core/http/header_map.hpp"
#include "core/http/method.hpp"
#include "core/http1/codec.hpp"
#include "core/http1/decoded_length.hpp"
#include "core/http1/error.hpp"

namespace wendrel::core::http1 {

struct RequestHead {
  http::Method method;
  // The request-target as the URI printer renders it.
  Bytes target;
  bool keep_alive = false;
  http::HeaderMap headers;
  // Never close-delimited: a request without framing fields has no body.
  DecodedLength length = DecodedLength::zero();
  bool expect_continue = false;
  bool is_upgrade = false;
  bool http10 = false;
};

// Appends `data` to the codec's buffer and parses from its start: the head
// when one is complete (its method then becomes the codec's `req_method`),
// none when more bytes are needed.
//
// Failures found before the head is cut (the tokenizer's, an over-long
// target, the method, an over-long header name) leave the head buffered;
// the later ones (target, framing fields) leave it removed.
Expected<std::optional<RequestHead>, Parse> decode_request_head(Codec& codec, std::string_view data,
                                                                Leftover leftover = Leftover::Copy);

}  // namespace wendrel::core::http1
