// `frame::Headers`: one HEADERS frame together with its whole header block
// (the HEADERS frame and its CONTINUATION frames seen as one), and the
// pseudo-header fields it carries.
//
// The receive side fills a record as the block is decoded and turns it into
// an event; the send side builds one from the caller's request or response,
// which the connection layer encodes into frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/http/header_map.hpp"
#include "core/http/method.hpp"
#include "core/http/uri.hpp"
#include "core/http2/frame/frame.hpp"
#include "core/http2/stream_id.hpp"

namespace wendrel::core::http2::frame {

// What every header field costs against SETTINGS_MAX_HEADER_LIST_SIZE on
// top of its name and value (RFC 7541, section 4.1).
inline constexpr std::uint64_t kFieldOverhead = 32;

constexpr std::uint64_t field_size(std::uint64_t name_len, std::uint64_t value_len) noexcept {
  return name_len + value_len + kFieldOverhead;
}

// The six pseudo-header names; their lengths count the colon.
inline constexpr std::string_view kPseudoMethod = ":method";
inline constexpr std::string_view kPseudoScheme = ":scheme";
inline constexpr std::string_view kPseudoAuthority = ":authority";
inline constexpr std::string_view kPseudoPath = ":path";
inline constexpr std::string_view kPseudoProtocol = ":protocol";
inline constexpr std::string_view kPseudoStatus = ":status";
// A status value counts as its three digits.
inline constexpr std::uint64_t kStatusFieldSize = field_size(kPseudoStatus.size(), 3);

// The pseudo-header slots, in the order the encoder writes them.
struct PseudoHeaders {
  std::optional<http::Method> method;
  std::optional<Bytes> scheme;          // valid UTF-8
  std::optional<Bytes> authority;       // valid UTF-8
  std::optional<Bytes> path;            // valid UTF-8
  std::optional<Bytes> protocol;        // valid UTF-8; decoded and kept, never reported or sent
  std::optional<std::uint16_t> status;  // three digits

  // The list size of the filled slots among method, scheme, authority,
  // path and status (protocol is not counted).
  std::uint64_t counted_size() const noexcept;
};

// A field that describes one connection and means nothing in HTTP/2
// (connection, keep-alive, proxy-connection, transfer-encoding, upgrade),
// or a `te` other than "trailers": an endpoint must not send one, and a
// block that holds one is malformed (RFC 9113, section 8.2.2).
bool is_connection_specific(const http::HeaderName& name, std::string_view value) noexcept;
// The first field of `fields` that is connection-specific, if any.
const http::HeaderMap::Entry* find_connection_specific(const http::HeaderMap& fields) noexcept;
// The message of a field that no HTTP/2 block may carry
// (find_connection_specific): this text and the field's name.
inline constexpr std::string_view kConnectionSpecificFieldContext =
    "connection-specific header field not allowed in HTTP/2: ";

// The sum of field_size over every value of every name of `fields`.
std::uint64_t header_map_field_size(const http::HeaderMap& fields) noexcept;

struct HeaderBlock {
  http::HeaderMap fields;  // regular fields only, names in lower case
  // field_size of every value in `fields` (plus any the map refused on
  // receive once it was full).
  std::uint64_t field_size = 0;
  // Receive side: the list reached max_header_list_size and a field was
  // dropped. Never goes back to false.
  bool is_over_size = false;
  // Receive side, kept across the fragments of a block so that where the
  // peer cut its frames never changes the outcome: the block's stream
  // fails once the block is complete (its list broke a rule of HTTP/2, or
  // its HEADERS frame depended on its own stream); a regular field has
  // come; and the list size counted so far, dropped fields included.
  bool is_malformed = false;
  bool regular_seen = false;
  std::uint64_t measured_size = 0;
  PseudoHeaders pseudo;
};

// The PRIORITY fields of a received HEADERS frame; kept, never used.
struct StreamDependency {
  StreamId dependency;
  std::uint8_t weight = 0;
  bool exclusive = false;
};

struct Headers {
  StreamId stream_id;
  std::optional<StreamDependency> stream_dependency;
  HeaderBlock header_block;
  std::uint8_t flags = 0;  // END_STREAM, END_HEADERS, PADDED, PRIORITY

  bool is_end_stream() const noexcept { return (flags & flags::kEndStream) != 0; }
  bool is_end_headers() const noexcept { return (flags & flags::kEndHeaders) != 0; }
};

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

// A request or response record for the send side: no dependency, flags
// END_HEADERS alone, and field_size measured over `fields`.
Headers headers_frame_new(StreamId stream_id, PseudoHeaders pseudo, http::HeaderMap fields);
// A trailers record: empty pseudo-header slots, flags END_STREAM and
// END_HEADERS.
Headers trailers_frame_new(StreamId stream_id, http::HeaderMap fields);
// The empty record a received HEADERS frame starts.
Headers headers_frame_received(StreamId stream_id, std::uint8_t flags,
                               std::optional<StreamDependency> dependency);

}  // namespace wendrel::core::http2::frame
