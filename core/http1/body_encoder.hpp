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
  RequestBodyLongerThanDeclared,
  ResponseBodyLongerThanDeclared,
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
  // The message whose body is framed, for the texts of its errors.
  enum class Message : std::uint8_t { Request, Response };

  // A body of `n` declared bytes. A chunk that would pass them is refused
  // whole: the peer reads exactly `n` bytes, and the caller keeps the
  // chance to send the right ones.
  static Encoder length(std::uint64_t n, Message message) noexcept {
    return Encoder(Kind::Length, n,
                   message == Message::Request ? EncoderError::RequestBodyLongerThanDeclared
                                               : EncoderError::ResponseBodyLongerThanDeclared);
  }
  // A message that carries no body, whatever the caller asked for (an
  // answer to HEAD, 1xx, 204 and 304, a 2xx answer to CONNECT; a request
  // whose body of unknown length cannot be framed): framed as `Length(0)`,
  // and the chunks a driver writes anyway are dropped.
  static Encoder no_body() noexcept { return Encoder(Kind::Length, 0, std::nullopt); }
  // `names` empty means no declared trailer names.
  static Encoder chunked(std::vector<http::HeaderName> names = {});
  static Encoder close_delimited() noexcept {
    return Encoder(Kind::CloseDelimited, 0, std::nullopt);
  }

  Kind kind() const noexcept { return kind_; }
  std::uint64_t remaining() const noexcept { return remaining_; }
  const std::optional<std::vector<http::HeaderName>>& trailer_names() const noexcept {
    return names_;
  }
  // No body bytes are expected: Length with nothing left.
  bool is_eof() const noexcept { return kind_ == Kind::Length && remaining_ == 0; }

  // Frames one chunk; a Length body refuses one that would pass its
  // declared length, and changes nothing then. The same as `frame`
  // followed by `advance`.
  Expected<EncodedBuf, EncoderError> encode(std::string_view chunk) noexcept;
  // The piece `encode` would give, with the encoder unchanged, so that its
  // result can be made before anything changes.
  Expected<EncodedBuf, EncoderError> frame(std::string_view chunk) const noexcept;
  // Records that `chunk` was framed (`frame` accepted it).
  void advance(std::string_view chunk) noexcept;
  // The end of the body.
  Expected<EncodedBuf, EncoderError> end() const noexcept;
  // The end of the body with trailer fields, for a chunked body with
  // declared names; otherwise exactly `end()`.
  Expected<EncodedBuf, EncoderError> end_with_trailers(const http::HeaderMap& trailers) const;

 private:
  Encoder(Kind kind, std::uint64_t remaining, std::optional<EncoderError> surplus) noexcept
      : kind_(kind), surplus_(surplus), remaining_(remaining) {}

  Kind kind_;
  // Length: the error of a chunk past the declared length; none for a
  // message without a body, which drops such chunks.
  std::optional<EncoderError> surplus_;
  std::uint64_t remaining_;
  std::optional<std::vector<http::HeaderName>> names_;
};

}  // namespace wendrel::core::http1
