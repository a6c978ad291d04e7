// `BodyDecoder`: turns the received bytes of one HTTP/1 message body into
// data chunks and, for a chunked body, a trailer map.
//
// Three kinds: a known length, chunked coding, and a body delimited by the
// close of the connection. Fed bytes wait in one `ByteBuf`; data chunks are
// views cut from its front (valid until the next `feed`). A chunk fed while
// nothing is buffered is read where it lies, so a body is usually copied
// only once, into the delivered chunks; once less than half of it is left
// to read, the rest is copied, so that the fed object need not be kept
// alive for a small tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/byte_buf.hpp"
#include "core/base/expected.hpp"
#include "core/http/header_map.hpp"

namespace wendrel::core::http1 {

enum class BodyErrorKind : std::uint8_t {
  IncompleteBody,
  ChunkSizeEof,
  MissingSizeDigit,
  SizeOverflow,
  InvalidSize,
  InvalidSizeLws,
  ExtensionNewline,
  ExtensionsOverLimit,
  InvalidSizeLf,
  InvalidBodyCr,
  InvalidBodyLf,
  TrailersBytesOverLimit,
  TrailersCountOverflow,
  InvalidTrailerEndLf,
  InvalidChunkEndLf,
  PartialHeader,
  // The trailer section failed to tokenize: `detail` holds the tokenizer's
  // own category text.
  TrailerTokenizer,
  // `detail` holds the debug form of the offending field.
  InvalidHeaderName,
  InvalidHeaderValue,
};

struct BodyError {
  BodyErrorKind kind;
  std::string detail;
  // The full text after "malformed HTTP/1 body: ".
  std::string text() const;
};

// "IncompleteBody" / "end of file before message length reached".
inline constexpr std::string_view kIncompleteBodyDebug = "IncompleteBody";
std::string_view incomplete_body_display() noexcept;

// Header { name: "x", value: "y" }: how a refused trailer field is shown.
std::string trailer_field_debug(std::string_view name, std::string_view value);

enum class ChunkedState : std::uint8_t {
  Start,
  Size,
  SizeLws,
  Extension,
  SizeLf,
  Body,
  BodyCr,
  BodyLf,
  Trailer,
  TrailerLf,
  EndCr,
  EndLf,
  End,
};

class BodyDecoder {
 public:
  // Chunk extensions are read and dropped: the bound stops a peer from
  // making us scan an endless extension that delivers nothing.
  static constexpr std::uint64_t kMaxExtensionBytes = 16384;
  // The trailer section is buffered whole before it is parsed, so its size
  // is bounded like a head's; its line count matches the head limit
  // (HeadTokenizer::kMaxHeaders), and so fits the trailer map.
  static constexpr std::size_t kMaxTrailerBytes = 16384;
  static constexpr std::uint64_t kMaxTrailerLines = 100;
  // A close-delimited body is handed out in pieces of at most this size, so
  // that one step never hands over an unbounded slice of the buffer.
  static constexpr std::size_t kCloseDelimitedStep = 8192;

  enum class Kind : std::uint8_t { Length, Chunked, Eof };

  static BodyDecoder length(std::uint64_t n) noexcept { return BodyDecoder(Kind::Length, n); }
  static BodyDecoder chunked() noexcept { return BodyDecoder(Kind::Chunked, 0); }
  static BodyDecoder close_delimited() noexcept { return BodyDecoder(Kind::Eof, 0); }
  // By body_kind word: "length", "chunked", "close"; anything else is an
  // empty body.
  static BodyDecoder from_kind(std::string_view kind, std::uint64_t length) noexcept;

  BodyDecoder(BodyDecoder&&) noexcept = default;
  BodyDecoder& operator=(BodyDecoder&&) noexcept = default;

  struct Step {
    enum class Type : std::uint8_t { Data, End, Trailers, NeedMore, Done };
    Type type;
    std::string_view data;  // Data: a view into the read buffer
  };

  void feed(std::string_view bytes) { buf_.append(bytes); }
  // `feed` without a copy when nothing is buffered; see InputBuf.
  bool feed_borrowed(std::string_view bytes) { return buf_.append_borrowed(bytes); }
  void mark_eof() noexcept { eof_ = true; }
  // One decoding step (a data chunk, the end, stored trailers, or a need
  // for more bytes); an error leaves the decoder where it failed.
  Expected<Step, BodyError> decode();
  // `decode` in two steps: a data step of `next` is not consumed until
  // `consume_data` (with at most its size), so that its result can be made
  // before the decoder moves past it. The other steps take effect at once.
  Expected<Step, BodyError> next();
  void consume_data(std::size_t n) noexcept;
  bool is_complete() const noexcept { return done_; }
  std::optional<http::HeaderMap> take_trailers() noexcept { return std::exchange(trailers_, {}); }
  // Undoes `take_trailers` (whose result could not be handed on), unless
  // new trailers arrived meanwhile.
  void put_back_trailers(http::HeaderMap&& map) noexcept {
    if (!trailers_) trailers_ = std::move(map);
  }
  // The bytes fed and not consumed (after the end: what follows the body).
  InputBuf& buffer() noexcept { return buf_; }

  Kind kind() const noexcept { return kind_; }
  ChunkedState chunked_state() const noexcept { return state_; }

 private:
  BodyDecoder(Kind kind, std::uint64_t n) noexcept
      : kind_(kind), remaining_(n), done_(kind == Kind::Length && n == 0) {}

  // Drops the first `n` buffered bytes; a view of a fed object is kept
  // only while what is left of it is at least half of it (InputBuf).
  void consume(std::size_t n) noexcept {
    buf_.consume(n);
    buf_.bound_view();
  }
  Expected<Step, BodyError> decode_length();
  Expected<Step, BodyError> decode_eof();
  Expected<Step, BodyError> decode_chunked();
  // Runs the framing bytes of `in` through the machine; `used` counts the
  // bytes read (the failing one included). The size lines and the trailer
  // section each have a step of their own, which returns when the machine
  // leaves its states.
  std::optional<BodyError> step_framing(std::string_view in, std::size_t& used);
  std::optional<BodyError> step_size_line(std::string_view in, std::size_t& used);
  std::optional<BodyError> step_trailers(std::string_view in, std::size_t& used);
  bool in_trailer_section() const noexcept;
  // The common framing at the start of `in`, read in one go; see the file.
  void take_size_line(std::string_view in, std::size_t& used) noexcept;
  std::optional<BodyError> append_trailer_byte(char c);
  Expected<http::HeaderMap, BodyError> parse_trailers();

  std::optional<http::HeaderMap> trailers_;
  Kind kind_;
  ChunkedState state_ = ChunkedState::Start;
  std::uint64_t remaining_;  // Length: bytes expected; Chunked: chunk_len
  std::uint64_t extensions_cnt_ = 0;
  std::uint64_t trailers_cnt_ = 0;
  std::optional<std::string> trailers_buf_;
  InputBuf buf_;
  bool eof_ = false;
  bool eof_seen_ = false;  // Eof kind: the close has been read
  bool done_;
};

}  // namespace wendrel::core::http1
