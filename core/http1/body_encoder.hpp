// The body framing of an outgoing HTTP/1 message (`Encoder`), and the pieces
// it frames: one chunk, the end of the body, the trailer block.
//
// A framed piece is held as up to three parts (size line, chunk, CR LF; or
// "0\r\n", trailer block, "\r\n") and joined by one copy into its result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"
#include "core/http/header_map.hpp"

namespace wendrel::core::http1 {

enum class EncoderError : std::uint8_t {
  NoRequestInFlight,
  BodyShorterThanDeclared,
};
std::string_view encoder_error_text(EncoderError e) noexcept;

// The size line of one chunk: upper-case hex without leading zeros, CR LF.
class ChunkSize {
 public:
  static constexpr std::size_t kMaxBytes = 16 + 2;
  explicit ChunkSize(std::uint64_t n) noexcept;
  std::string_view view() const noexcept { return {buf_ + start_, kMaxBytes - start_}; }

 private:
  char buf_[kMaxBytes];
  std::uint8_t start_;
};

// One framed piece: the concatenation of its parts.
class EncodedBuf {
 public:
  EncodedBuf() = default;
  static EncodedBuf exact(std::string_view chunk) noexcept;
  static EncodedBuf chunked(std::string_view chunk) noexcept;
  static EncodedBuf chunked_end() noexcept;
  static EncodedBuf trailers(std::string block);

  std::size_t size() const noexcept { return head().size() + body().size() + tail_.size(); }
  // Writes size() bytes to `out`.
  void copy_to(char* out) const noexcept;
  std::string to_string() const;

 private:
  std::string_view head() const noexcept { return size_line_ ? size_line_->view() : prefix_; }
  // The owned block is read through here, never kept as a view: a moved
  // short string changes its address.
  std::string_view body() const noexcept { return owns_ ? std::string_view(owned_) : body_; }

  std::optional<ChunkSize> size_line_;
  std::string_view prefix_;
  std::string_view body_;  // the caller's chunk
  std::string_view tail_;
  std::string owned_;  // the trailer block
  bool owns_ = false;
};

// The trailer block: the pairs of `trailers` whose names are declared and
// not forbidden (kForbiddenTrailer), written as header lines (a later value of a name replaces
// an earlier one). Empty when nothing is kept.
std::string encode_trailers(const std::vector<http::HeaderName>& declared,
                            const http::HeaderMap& trailers);

class Encoder {
 public:
  enum class Kind : std::uint8_t { Length, Chunked, CloseDelimited };

  static Encoder length(std::uint64_t n) noexcept { return Encoder(Kind::Length, n); }
  // `names` empty means no declared trailer names.
  static Encoder chunked(std::vector<http::HeaderName> names = {});
  static Encoder close_delimited() noexcept { return Encoder(Kind::CloseDelimited, 0); }

  Kind kind() const noexcept { return kind_; }
  std::uint64_t remaining() const noexcept { return remaining_; }
  const std::optional<std::vector<http::HeaderName>>& trailer_names() const noexcept {
    return names_;
  }
  // No body bytes are expected: Length with nothing left.
  bool is_eof() const noexcept { return kind_ == Kind::Length && remaining_ == 0; }

  // Frames one chunk; a Length body drops what exceeds its declared length.
  // The same as `frame` followed by `advance`.
  EncodedBuf encode(std::string_view chunk) noexcept;
  // The piece `encode` would give, with the encoder unchanged, so that its
  // result can be made before anything changes.
  EncodedBuf frame(std::string_view chunk) const noexcept;
  // Records that `chunk` was framed.
  void advance(std::string_view chunk) noexcept;
  // The end of the body.
  Expected<EncodedBuf, EncoderError> end() const noexcept;
  // The end of the body with trailer fields, for a chunked body with
  // declared names; otherwise exactly `end()`.
  Expected<EncodedBuf, EncoderError> end_with_trailers(const http::HeaderMap& trailers) const;

 private:
  Encoder(Kind kind, std::uint64_t remaining) noexcept : kind_(kind), remaining_(remaining) {}

  Kind kind_;
  std::uint64_t remaining_;
  std::optional<std::vector<http::HeaderName>> names_;
};

}  // namespace wendrel::core::http1
