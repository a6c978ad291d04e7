// Client-side request serialization: the body framing decision for a
// request and the bytes of its head.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"
#include "core/http/header_map.hpp"
#include "core/http/method.hpp"
#include "core/http/uri.hpp"
#include "core/http1/body_encoder.hpp"

namespace wendrel::core::http1 {

// The contexts of the wrapped request-argument errors (shared with HTTP/2).
using http::kInvalidMethodContext;
using http::kInvalidUrlContext;
inline constexpr std::string_view kInvalidTrailerFieldName =
    "invalid trailer field name: invalid HTTP header name";

// The body length a caller asks for: none, a known count, or unknown.
struct BodyLength {
  enum class Kind : std::uint8_t { Absent, Known, Unknown };
  Kind kind = Kind::Absent;
  std::uint64_t n = 0;

  // `chunked` wins over a content length.
  static BodyLength from_args(bool chunked, const std::uint64_t* content_length) noexcept {
    if (chunked) return {Kind::Unknown, 0};
    if (content_length) return {Kind::Known, *content_length};
    return {};
  }
};

// Decides the framing of a request body and adjusts `headers` to it
// (transfer-encoding and content-length fields). Fails only when the map
// must take a name and is full.
Expected<Encoder, http::HeaderMapFull> set_length(http::HeaderMap& headers, bool http10,
                                                  BodyLength length, const http::Method& method);

// The request line, the header lines of `headers` and the empty line.
std::string encode_request_head(const http::Method& method, const http::Uri& url, bool http10,
                                const http::HeaderMap& headers);

struct EncodedRequest {
  std::string head;
  Encoder encoder;
};

// The whole of a request head: framing, declared trailer names (given
// names replace those of the map's trailer field), and the bytes.
Expected<EncodedRequest, http::HeaderMapFull> encode_request(
    const http::Method& method, const http::Uri& url, http::HeaderMap&& headers, bool http10,
    BodyLength length, std::vector<http::HeaderName>&& trailer_fields);

}  // namespace wendrel::core::http1
