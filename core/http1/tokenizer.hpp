// `HeadTokenizer`: cuts an HTTP/1 message head into its tokens, in place.
//
// It reads a request line or a status line and the header lines after it
// (or, in header-section mode, header lines alone, as in chunked trailers)
// from a byte buffer and records where each token lies; it copies nothing
// and interprets no field, but classifies each header name (the name's
// token in the header vocabulary comes with its field, so that no later
// step looks at the name again). What the tokens mean (methods,
// targets, framing, limits on sizes) is the head parsers' business.
//
// Grammar (RFC 9112, 2-5, strict where it matters for framing):
//   - Every line ends with CR LF or a bare LF. A CR not followed by LF, or any
//     other control byte or DEL outside a header value's TAB, fails the line.
//   - Request and response heads: empty lines before the start line are
//     skipped (header-section mode skips none: an empty first line ends it).
//   - request-line = method SP request-target SP version line-end, where the
//     method is one or more token characters, the target one or more bytes of
//     0x21..0x7E / 0x80..0xFF forming valid UTF-8, and the version exactly
//     "HTTP/1.0" or "HTTP/1.1".
//   - status-line = version SP 3DIGIT [ SP reason ] line-end; the reason is
//     TAB, SP, 0x21..0x7E and 0x80..0xFF.
//   - header-line = name ":" *( SP / HTAB ) value line-end; the name is one or
//     more token characters with the colon right after it; the value is TAB,
//     SP, 0x21..0x7E and 0x80..0xFF, without its trailing SP and HTAB. A line
//     beginning with SP or HTAB (obsolete line folding) is refused.
//   - The first empty line ends the head. At most kMaxHeaders header lines in
//     request and response heads; the caller's slot count in header-section
//     mode. Nothing else is limited: not the size of a line, nor of the head.
//
// Failure categories, by where the tokenizer stands when it stops:
//   HeaderName      obs-fold, empty name, a non-token byte in the name or
//                   before the colon (a bare CR there included)
//   HeaderValue     a control byte or DEL in a value
//   NewLine         a CR not followed by LF between lines, after the colon of a
//                   header line or after a request line's version; any other
//                   byte after a request line's version
//   Status          a status code that is not three digits, a bad byte after it
//                   or in the reason, a CR not followed by LF in the status line
//   Token           a bad method, an empty or bad request-target, a target that
//                   is not UTF-8 (`failed_in_method()` tells the two apart)
//   TooManyHeaders  one header line more than there are slots
//   Version         a request or status line whose version is not exactly
//                   "HTTP/1.0" or "HTTP/1.1" (followed by SP in a status line)
//
// Feeding and resuming. `feed(buf)` takes the whole buffer from the first
// byte of the head each time; between calls the caller may only append bytes
// (moving the buffer in memory is fine: results are offsets). A line is
// tokenized once its end (or the byte that fails it) is in the buffer, and
// the search for a line's end never looks at a byte twice, so a head that
// arrives one byte per call costs time linear in its size, and any split of
// the input gives exactly the results of one feed. `Complete` and `Error` are
// final until `reset()`; cutting bytes off the front also needs a `reset()`.
//
// Where a head is all there, most of it never takes that line-by-line path:
// a fast path reads each plain, whole line in one pass (see tokenizer.cpp)
// and leaves anything else (a line cut short, an unusual name, any error)
// to the general path, which gives the result of the grammar above.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "core/http/header_token.hpp"

namespace wendrel::core::http1 {

enum class TokenizeError : std::uint8_t {
  HeaderName,
  HeaderValue,
  NewLine,
  Status,
  Token,
  TooManyHeaders,
  Version,
};

// "invalid header name", "invalid header value", "invalid new line",
// "invalid response status", "invalid token", "too many headers",
// "invalid HTTP version".
std::string_view tokenize_error_text(TokenizeError e) noexcept;

enum class TokenizeStatus : std::uint8_t { Complete, Incomplete, Error };

enum class HttpVersion : std::uint8_t { Http10, Http11 };

// A byte range of the fed buffer, as an offset from its first byte.
struct Span {
  std::size_t begin = 0;
  std::size_t size = 0;
  std::string_view in(std::string_view buf) const noexcept { return buf.substr(begin, size); }
};

struct HeaderField {
  Span name;
  Span value;  // without the whitespace around it
  // The name's token in the header vocabulary, or Other.
  http::HeaderToken token = http::HeaderToken::Other;
};

class HeadTokenizer {
 public:
  // Header lines of one request or response head. Real heads carry a few
  // dozen at most; the bound keeps the slots inside the tokenizer (no
  // allocation per head) and caps what a peer can make one head cost.
  static constexpr std::size_t kMaxHeaders = 100;

  enum class Mode : std::uint8_t { Request, Response, HeaderSection };

  // A request or response tokenizer with its own kMaxHeaders slots.
  explicit HeadTokenizer(Mode mode) noexcept;
  // A header-section tokenizer that fills the caller's `slots` (which must
  // outlive it); one line more than `slots.size()` is TooManyHeaders.
  static HeadTokenizer header_section(std::span<HeaderField> slots) noexcept;

  // Tokenizes as far as `buf` allows. See the file comment for what `buf`
  // must hold from one call to the next.
  TokenizeStatus feed(std::string_view buf) noexcept;
  // Forgets all progress; the next feed starts a new head.
  void reset() noexcept;

  TokenizeStatus status() const noexcept { return status_; }

  // After `Complete`:
  // Bytes from the buffer's first byte through the empty line ending the
  // head, leading empty lines included.
  std::size_t head_size() const noexcept { return head_size_; }
  HttpVersion version() const noexcept { return version_; }
  Span method() const noexcept { return method_; }                     // requests
  Span target() const noexcept { return target_; }                     // requests
  std::uint16_t status_code() const noexcept { return status_code_; }  // responses, 0..999
  Span reason() const noexcept { return reason_; }                     // responses
  std::span<const HeaderField> headers() const noexcept { return {slots(), count_}; }

  // After `Error`:
  TokenizeError error() const noexcept { return error_; }
  // Offset of the byte at which the head was found to be invalid.
  std::size_t error_offset() const noexcept { return error_offset_; }
  // True when a Token failure happened while the method was read (false
  // once the method and its space were read, and for every other category).
  bool failed_in_method() const noexcept { return failed_in_method_; }

  // The one-pass path reads header lines with 32-byte registers where the
  // CPU has them (AVX2), else with 16-byte ones. This pins a tokenizer to
  // 16, so that tests and fuzzing reach both ways on any machine; the
  // results are the same.
  void use_narrow_vectors() noexcept { wide_ = false; }

 private:
  enum class Phase : std::uint8_t { Leading, StartLine, Headers };
  struct Line {
    std::size_t begin;  // first byte
    std::size_t stop;   // first stop byte: the line end or the failing byte
    bool ends;          // `stop` is a proper line end (LF or CR LF)
  };
  enum class Step : std::uint8_t { Next, Done, Failed };
  // How the fast path left the line at `line_begin_`.
  enum class Fast : std::uint8_t { General, Incomplete, Done };

  HeadTokenizer(Mode mode, std::span<HeaderField> slots) noexcept;
  // The caller's slots in header-section mode, else our own: kept as a
  // pointer only for the caller's, so that a tokenizer can be moved.
  HeaderField* slots() noexcept { return ext_slots_ ? ext_slots_ : own_slots(); }
  const HeaderField* slots() const noexcept {
    return ext_slots_ ? ext_slots_ : const_cast<HeadTokenizer*>(this)->own_slots();
  }
  HeaderField* own_slots() noexcept {
    return std::launder(reinterpret_cast<HeaderField*>(own_storage_));
  }
  Step on_line(std::string_view buf, const Line& line) noexcept;
  Step request_line(std::string_view buf, const Line& line) noexcept;
  Step status_line(std::string_view buf, const Line& line) noexcept;
  Step header_line(std::string_view buf, const Line& line) noexcept;
  Step fail(TokenizeError e, std::size_t at, bool in_method = false) noexcept;
  bool fast_request_line(const char* base, std::size_t size) noexcept;
  bool fast_status_line(const char* base, std::size_t size) noexcept;
  Fast fast_header_lines(const char* base, std::size_t size) noexcept;
  template <class Isa>
  Fast header_lines(const char* base, std::size_t size) noexcept;

  Mode mode_;
  Phase phase_;
  TokenizeStatus status_ = TokenizeStatus::Incomplete;
  TokenizeError error_ = TokenizeError::Token;
  bool failed_in_method_ = false;
  bool wide_;
  HttpVersion version_ = HttpVersion::Http11;
  std::uint16_t status_code_ = 0;
  std::size_t line_begin_ = 0;  // start of the first line not yet tokenized
  std::size_t scanned_ = 0;     // bytes of that line already searched for its end
  std::size_t head_size_ = 0;
  std::size_t error_offset_ = 0;
  std::size_t count_ = 0;
  Span method_, target_, reason_;
  HeaderField* ext_slots_ = nullptr;
  std::size_t capacity_ = kMaxHeaders;
  // Raw storage for our own slots: only the first count_ are ever read, so
  // the 100 of them are not cleared each time a tokenizer is made.
  alignas(HeaderField) std::byte own_storage_[sizeof(HeaderField) * kMaxHeaders];
};

}  // namespace wendrel::core::http1
