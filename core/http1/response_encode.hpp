// Server-side response serialization: the status line, the caller's header
// lines checked against the body framing, the automatic framing line and
// the `date` line, and the `Encoder` the body is then sent with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/expected.hpp"
#include "core/http/header_map.hpp"
#include "core/http/method.hpp"
#include "core/http1/body_encoder.hpp"
#include "core/http1/error.hpp"
#include "core/http1/request_encode.hpp"

namespace wendrel::core::http1 {

// The only request methods a response's framing depends on.
enum class RecordedMethod : std::uint8_t { Other, Head, Connect };
RecordedMethod recorded_method(const std::optional<http::Method>& m) noexcept;

// A failed serialization: a status outside 100..999, or a user error
// (`UnsupportedStatusCode`, `UnexpectedHeader`).
class ResponseError {
 public:
  static ResponseError invalid_status() noexcept { return ResponseError(); }
  static ResponseError user(H1UserErrorKind kind) noexcept { return ResponseError(kind); }

  bool is_invalid_status() const noexcept { return !error_; }
  const std::optional<H1Error>& error() const noexcept { return error_; }
  // The detail text after "failed to encode response: ".
  std::string_view text() const noexcept;

 private:
  ResponseError() noexcept = default;
  explicit ResponseError(H1UserErrorKind kind) noexcept : error_(H1Error{kind}) {}
  std::optional<H1Error> error_;
};

struct EncodedResponse {
  std::string head;
  Encoder encoder;
};

// The head of a response to a request with method `method`, built from
// `headers`, and its body framing. `length` is what the caller
// asks for (`chunked` winning over `content_length`).
//
// One deliberate difference from a plain reading of the framing rules: with
// `content_length` given, a caller content-length field whose number is
// not that length fails like the other conflicting fields when the response
// has a body, rather than announcing one length and framing another, which
// would desynchronize the connection.
Expected<EncodedResponse, ResponseError> encode_response(std::uint16_t status,
                                                         const http::HeaderMap& headers,
                                                         RecordedMethod method, bool http10,
                                                         BodyLength length);

}  // namespace wendrel::core::http1
