// Body framing of outgoing HTTP/1 messages; see body_encoder.hpp.
#include "core/http1/body_encoder.hpp"

#include <array>
#include <cstring>
#include <unordered_set>

#include "core/base/ascii.hpp"
#include "core/http1/value_rules.hpp"

namespace wendrel::core::http1 {

using http::HeaderMap;
using http::HeaderName;

namespace {

// Indexed by the numeric value of `EncoderError`, so the entries must stay in the order of its
// enumerators, one for each.
constexpr std::array<std::string_view, 4> kEncoderErrorText = {
    "serialize_data with no request in flight",
    "request body shorter than declared Content-Length",
    "request body longer than declared Content-Length",
    "response body longer than declared Content-Length",
};

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kChunkedEnd = "0\r\n\r\n";
// The last chunk without the blank line that closes the message, so that trailer lines can go in
// between; `kChunkedEnd` already includes it.
constexpr std::string_view kLastChunk = "0\r\n";

}  // namespace

std::string_view encoder_error_text(EncoderError e) noexcept {
  return kEncoderErrorText[static_cast<std::size_t>(e)];
}

// Digits are written backwards from the CR LF, lowest first, so no leading zeros arise. For 26,
// 'A' lands at index 15 and '1' at 14, `start_` is 14 and the view reads "1A" plus CR LF. A full
// 64-bit value takes 16 digits and just reaches index 0.
ChunkSize::ChunkSize(std::uint64_t n) noexcept {
  std::size_t at = kMaxBytes - 2;
  buf_[kMaxBytes - 2] = '\r';
  buf_[kMaxBytes - 1] = '\n';
  // The body runs before the test so that 0 still yields one digit.
  do {
    buf_[--at] = kHexDigitsUpper[n & 0xF];
    n >>= 4;
  } while (n != 0);
  start_ = static_cast<std::uint8_t>(at);
}

EncodedBuf EncodedBuf::exact(std::string_view chunk) noexcept {
  EncodedBuf b;
  b.body_ = chunk;
  return b;
}

EncodedBuf EncodedBuf::chunked(std::string_view chunk) noexcept {
  EncodedBuf b;
  b.size_line_.emplace(chunk.size());
  b.body_ = chunk;
  b.tail_ = kCrLf;
  return b;
}

EncodedBuf EncodedBuf::chunked_end() noexcept {
  EncodedBuf b;
  b.prefix_ = kChunkedEnd;
  return b;
}

EncodedBuf EncodedBuf::trailers(std::string block) {
  EncodedBuf b;
  b.owned_ = std::move(block);
  b.prefix_ = kLastChunk;
  b.owns_ = true;
  b.tail_ = kCrLf;
  return b;
}

void EncodedBuf::copy_to(char* out) const noexcept {
  for (std::string_view part : {head(), body(), tail_}) {
    // An unset part has a null data pointer, which `memcpy` must not be given even for zero bytes.
    if (part.empty()) continue;
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  }
}

std::string EncodedBuf::to_string() const {
  std::string s(size(), '\0');
  copy_to(s.data());
  return s;
}

std::string encode_trailers(const std::vector<HeaderName>& declared, const HeaderMap& trailers) {
  // Holds views into `declared`, which outlives the set.
  std::unordered_set<std::string_view> names;
  names.reserve(declared.size());
  for (const HeaderName& n : declared) names.insert(n.view());
  HeaderMap kept;
  for (const HeaderMap::Entry& e : trailers.entries()) {
    if (!names.contains(e.name.view()) || e.name.has(http::kForbiddenTrailer)) continue;
    // Insert replaces: only the last value of a name survives. The map was
    // copied from a valid one, so it cannot run out of room.
    e.for_each_value(
        [&](const http::HeaderValue& v) { http::expect_room(kept.insert(e.name, v)); });
  }
  std::string block;
  block.reserve(headers_wire_size(kept));
  write_headers(kept, block);
  return block;
}

Encoder Encoder::chunked(std::vector<HeaderName> names) {
  Encoder e(Kind::Chunked, 0, std::nullopt);
  // Left unset for an empty list, which makes `end_with_trailers` fall back to `end`.
  if (!names.empty()) e.names_ = std::move(names);
  return e;
}

Expected<EncodedBuf, EncoderError> Encoder::encode(std::string_view chunk) noexcept {
  auto piece = frame(chunk);
  if (piece) advance(chunk);
  return piece;
}

Expected<EncodedBuf, EncoderError> Encoder::frame(std::string_view chunk) const noexcept {
  switch (kind_) {
    case Kind::Length:
      // The piece only views `chunk`, so the caller's bytes must stay alive until the piece is
      // copied out.
      if (chunk.size() <= remaining_) return EncodedBuf::exact(chunk);
      if (surplus_) return unexpected(*surplus_);
      return EncodedBuf();  // no body: nothing goes out
    case Kind::Chunked:
      return EncodedBuf::chunked(chunk);
    case Kind::CloseDelimited:
      break;
  }
  return EncodedBuf::exact(chunk);
}

// The size test also keeps the unsigned count from wrapping. With 10 bytes left, a chunk of 4
// leaves 6; a chunk of 7 then changes nothing.
void Encoder::advance(std::string_view chunk) noexcept {
  // A chunk that `frame` dropped (no body) leaves the count at 0.
  if (kind_ == Kind::Length && chunk.size() <= remaining_) remaining_ -= chunk.size();
}

Expected<EncodedBuf, EncoderError> Encoder::end() const noexcept {
  switch (kind_) {
    case Kind::Chunked:
      return EncodedBuf::chunked_end();
    case Kind::Length:
      // Ending early is an error, since the peer would go on waiting for the declared bytes.
      if (remaining_ != 0) return unexpected(EncoderError::BodyShorterThanDeclared);
      break;
    case Kind::CloseDelimited:
      break;
  }
  return EncodedBuf();
}

Expected<EncodedBuf, EncoderError> Encoder::end_with_trailers(const HeaderMap& trailers) const {
  // Trailers that cannot be sent are dropped without an error, but a `Length` body still gets its
  // check for missing bytes.
  if (kind_ != Kind::Chunked || !names_) return end();
  std::string block = encode_trailers(*names_, trailers);
  if (block.empty()) return EncodedBuf::chunked_end();
  return EncodedBuf::trailers(std::move(block));
}

}  // namespace wendrel::core::http1
