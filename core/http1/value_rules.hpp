// How the HTTP/1 codec reads the header fields that decide framing and
// connection handling (content-length, transfer-encoding, trailer,
// connection), and the writer of header lines.
//
// Every rule reads the value where the map stores it and never fails: a
// value that does not fit a rule gets that rule's negative answer.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ascii.hpp"
#include "core/http/header_map.hpp"

namespace wendrel::core::http1 {

// TAB or 0x20..0x7E only: the values the list rules read at all.
bool is_value_text(std::string_view value) noexcept;
// Spaces and tabs off both ends.
std::string_view trim_ows(std::string_view s) noexcept;

// The value is exactly "keep-alive", in any case: two words compared.
inline bool is_keep_alive(std::string_view value) noexcept {
  if (value.size() != 10) return false;
  std::uint64_t front, back;
  std::memcpy(&front, value.data(), 8);
  std::memcpy(&back, value.data() + 2, 8);
  constexpr std::string_view kWord = "keep-alive";
  std::uint64_t want_front, want_back;
  std::memcpy(&want_front, kWord.data(), 8);
  std::memcpy(&want_back, kWord.data() + 2, 8);
  return ascii_lower_word(front) == want_front && ascii_lower_word(back) == want_back;
}
// The value lists the token "keep-alive": a value-text value with an
// element token-equal to it.
bool connection_keep_alive(std::string_view value) noexcept;
// The value lists the token "close": an element token-equal to it, cut at
// commas and trimmed, whatever the other elements hold (bytes outside
// value text included), since a close the peer asked for must be honoured.
bool connection_close(std::string_view value) noexcept;

// What a head's Connection values ask of the connection, gathered one
// value at a time. Any "close" element ends it after this exchange,
// whatever else the values hold and in whatever order they came (RFC 9112,
// section 9.6); otherwise an HTTP/1.1 connection persists, and an HTTP/1.0
// one only when a value lists "keep-alive".
class ConnectionOptions {
 public:
  void add(std::string_view value) noexcept {
    // The value nearly every HTTP/1.1 peer sends lists keep-alive and not
    // close: no list scan for it.
    if (is_keep_alive(value)) {
      keep_alive_ = true;
      return;
    }
    close_ = close_ || connection_close(value);
    keep_alive_ = keep_alive_ || connection_keep_alive(value);
  }
  bool keep_alive(bool http11) const noexcept { return !close_ && (http11 || keep_alive_); }

 private:
  bool close_ = false;
  bool keep_alive_ = false;
};
// The last coding of the value is "chunked".
bool is_chunked(std::string_view value) noexcept;
// The length every content-length element agrees on, if they all do.
std::optional<std::uint64_t> content_length_parse_all(const http::HeaderMap& map) noexcept;
// Folds the elements of one content-length value into `length` (the one
// they and the values before agree on); false when one is not a length or
// disagrees. `content_length_parse_all` one value at a time.
bool fold_content_length(std::optional<std::uint64_t>& length, std::string_view value) noexcept;
// One content-length list element: one or more digits, at most 2^64 - 1.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view digits) noexcept;

// The names declared by the map's trailer values, pulled one at a time;
// elements that are no header name are skipped.
class TrailerFieldNames {
 public:
  explicit TrailerFieldNames(const http::HeaderMap& map) noexcept;
  std::optional<http::HeaderName> next();

 private:
  bool next_value() noexcept;

  const http::HeaderMap::Entry* entry_;
  std::size_t value_index_ = 0;
  std::string_view rest_;  // unread part of the current value
  bool in_value_ = false;
};

// Appends "name: value" without the line end, for a writer that may fold
// further values into the line.
inline void write_header_open(std::string& out, std::string_view name, std::string_view value) {
  out.append(name);
  out.append(": ", 2);
  out.append(value);
}
// Appends one header line, "name: value" CR LF.
inline void write_header_line(std::string& out, std::string_view name, std::string_view value) {
  write_header_open(out, name, value);
  out.append("\r\n", 2);
}
// Appends a header line for every pair in map order.
void write_headers(const http::HeaderMap& map, std::string& out);
// The exact number of bytes `write_headers` appends.
std::size_t headers_wire_size(const http::HeaderMap& map) noexcept;

}  // namespace wendrel::core::http1
