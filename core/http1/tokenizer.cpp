// The HTTP/1 head tokenizer: see tokenizer.hpp for the grammar and the rules
// of feeding.
//
// Theory of operation: `feed` walks the buffer one line at a time. For the
// line that starts at `line_begin_` it searches for the first stop byte
// (line_scan.hpp), continuing from `scanned_`, where the previous call gave
// up. Once that byte and, for a CR, the byte after it are in the buffer, the
// line is complete (or known to be broken at that byte) and is tokenized
// whole; only then does the walk move to the next line. A line is therefore
// tokenized exactly once, whatever the split of the input.
#include "core/http1/tokenizer.hpp"

#include "core/base/utf8.hpp"

#include "core/http/token.hpp"
#include "core/http1/line_scan.hpp"

namespace wendrel::core::http1 {

std::string_view tokenize_error_text(TokenizeError e) noexcept {
  switch (e) {
    case TokenizeError::HeaderName:
      return "invalid header name";
    case TokenizeError::HeaderValue:
      return "invalid header value";
    case TokenizeError::NewLine:
      return "invalid new line";
    case TokenizeError::Status:
      return "invalid response status";
    case TokenizeError::Token:
      return "invalid token";
    case TokenizeError::TooManyHeaders:
      return "too many headers";
    case TokenizeError::Version:
      return "invalid HTTP version";
  }
  return "invalid token";
}

namespace {

using http::kTokenChar;

inline unsigned char byte_at(std::string_view s, std::size_t i) noexcept {
  return static_cast<unsigned char>(s[i]);
}

// request-target bytes: VCHAR and obs-text, no SP.
consteval std::array<bool, 256> make_target_table() {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kTargetChar = make_target_table();

bool version_at(std::string_view buf, std::size_t at, std::size_t stop, HttpVersion& v) noexcept {
  if (stop - at < 8 || buf.substr(at, 7) != "HTTP/1.") return false;
  char minor = buf[at + 7];
  if (minor != '0' && minor != '1') return false;
  v = minor == '0' ? HttpVersion::Http10 : HttpVersion::Http11;
  return true;
}

inline bool is_digit(unsigned char c) noexcept {
  return c >= '0' && c <= '9';
}

}  // namespace

HeadTokenizer::HeadTokenizer(Mode mode) noexcept
    : mode_(mode), phase_(mode == Mode::HeaderSection ? Phase::Headers : Phase::Leading) {
  if (mode == Mode::HeaderSection) capacity_ = 0;
}

HeadTokenizer::HeadTokenizer(Mode mode, std::span<HeaderField> slots) noexcept
    : mode_(mode), phase_(Phase::Headers), ext_slots_(slots.data()), capacity_(slots.size()) {}

HeadTokenizer HeadTokenizer::header_section(std::span<HeaderField> slots) noexcept {
  return HeadTokenizer(Mode::HeaderSection, slots);
}

void HeadTokenizer::reset() noexcept {
  phase_ = mode_ == Mode::HeaderSection ? Phase::Headers : Phase::Leading;
  status_ = TokenizeStatus::Incomplete;
  error_ = TokenizeError::Token;
  failed_in_method_ = false;
  version_ = HttpVersion::Http11;
  status_code_ = 0;
  line_begin_ = scanned_ = head_size_ = error_offset_ = count_ = 0;
  method_ = target_ = reason_ = Span{};
}

TokenizeStatus HeadTokenizer::feed(std::string_view buf) noexcept {
  if (status_ != TokenizeStatus::Incomplete) return status_;
  const char* base = buf.data();
  const std::size_t size = buf.size();
  while (true) {
    std::size_t from = scanned_ > line_begin_ ? scanned_ : line_begin_;
    if (from > size) return status_;  // the caller shrank the buffer: nothing to add
    std::size_t stop = static_cast<std::size_t>(find_line_stop(base + from, base + size) - base);
    std::size_t next = 0;
    bool ends = false;
    if (stop == size) {
      scanned_ = size;
      return status_;
    }
    if (buf[stop] == '\r') {
      if (stop + 1 == size) {
        scanned_ = stop;  // the byte after the CR decides; look at the CR again then
        return status_;
      }
      ends = buf[stop + 1] == '\n';
      next = stop + 2;
    } else if (buf[stop] == '\n') {
      ends = true;
      next = stop + 1;
    }
    Step step = on_line(buf, Line{line_begin_, stop, ends});
    if (step == Step::Failed) {
      status_ = TokenizeStatus::Error;
      return status_;
    }
    if (step == Step::Done) {
      head_size_ = next;
      status_ = TokenizeStatus::Complete;
      return status_;
    }
    line_begin_ = scanned_ = next;
  }
}

HeadTokenizer::Step HeadTokenizer::fail(TokenizeError e, std::size_t at, bool in_method) noexcept {
  error_ = e;
  error_offset_ = at;
  failed_in_method_ = in_method;
  return Step::Failed;
}

HeadTokenizer::Step HeadTokenizer::on_line(std::string_view buf, const Line& line) noexcept {
  switch (phase_) {
    case Phase::Leading:
      if (line.stop == line.begin) {
        if (line.ends) return Step::Next;  // an empty line before the start line
        if (buf[line.stop] == '\r') return fail(TokenizeError::NewLine, line.stop);
      }
      phase_ = Phase::StartLine;
      [[fallthrough]];
    case Phase::StartLine: {
      Step s = mode_ == Mode::Request ? request_line(buf, line) : status_line(buf, line);
      if (s == Step::Next) phase_ = Phase::Headers;
      return s;
    }
    case Phase::Headers:
      return header_line(buf, line);
  }
  return fail(TokenizeError::Token, line.begin);
}

HeadTokenizer::Step HeadTokenizer::request_line(std::string_view buf, const Line& line) noexcept {
  const std::size_t stop = line.stop;
  std::size_t i = line.begin;
  while (i < stop && kTokenChar[byte_at(buf, i)]) ++i;
  if (i == line.begin || i == stop || buf[i] != ' ') return fail(TokenizeError::Token, i, true);
  method_ = Span{line.begin, i - line.begin};

  std::size_t t = i + 1;
  std::size_t k = t;
  while (k < stop && kTargetChar[byte_at(buf, k)]) ++k;
  if (k == t || k == stop || buf[k] != ' ') return fail(TokenizeError::Token, k);
  if (!is_valid_utf8(buf.substr(t, k - t))) return fail(TokenizeError::Token, t);
  target_ = Span{t, k - t};

  std::size_t v = k + 1;
  if (!version_at(buf, v, stop, version_)) return fail(TokenizeError::Version, v);
  if (v + 8 != stop || !line.ends) return fail(TokenizeError::NewLine, v + 8);
  return Step::Next;
}

HeadTokenizer::Step HeadTokenizer::status_line(std::string_view buf, const Line& line) noexcept {
  const std::size_t stop = line.stop;
  const std::size_t b = line.begin;
  if (!version_at(buf, b, stop, version_) || stop - b < 9 || buf[b + 8] != ' ')
    return fail(TokenizeError::Version, b);

  std::size_t c = b + 9;
  if (stop - c < 3 || !is_digit(byte_at(buf, c)) || !is_digit(byte_at(buf, c + 1)) ||
      !is_digit(byte_at(buf, c + 2)))
    return fail(TokenizeError::Status, c);
  status_code_ = static_cast<std::uint16_t>((buf[c] - '0') * 100 + (buf[c + 1] - '0') * 10 +
                                            (buf[c + 2] - '0'));

  std::size_t r = c + 3;
  if (r == stop) {
    reason_ = Span{r, 0};
  } else {
    if (buf[r] != ' ') return fail(TokenizeError::Status, r);
    // Every byte before the stop byte is a valid reason byte.
    reason_ = Span{r + 1, stop - r - 1};
  }
  if (!line.ends) return fail(TokenizeError::Status, stop);
  return Step::Next;
}

HeadTokenizer::Step HeadTokenizer::header_line(std::string_view buf, const Line& line) noexcept {
  const std::size_t stop = line.stop;
  const std::size_t b = line.begin;
  if (stop == b) {
    if (line.ends) return Step::Done;
    return fail(buf[stop] == '\r' ? TokenizeError::NewLine : TokenizeError::HeaderName, stop);
  }
  if (count_ == capacity_) return fail(TokenizeError::TooManyHeaders, b);

  // A leading SP or HTAB (obsolete line folding) is no token byte, so it
  // fails here as an empty name.
  std::size_t i = b;
  while (i < stop && kTokenChar[byte_at(buf, i)]) ++i;
  if (i == b || i == stop || buf[i] != ':') return fail(TokenizeError::HeaderName, i);

  std::size_t v = i + 1;
  while (v < stop && (buf[v] == ' ' || buf[v] == '\t')) ++v;
  if (!line.ends)
    return fail(buf[stop] == '\r' ? TokenizeError::NewLine : TokenizeError::HeaderValue, stop);
  std::size_t e = stop;
  while (e > v && (buf[e - 1] == ' ' || buf[e - 1] == '\t')) --e;
  // The stop-byte scan has already checked every byte before `stop`.
  slots()[count_++] = HeaderField{Span{b, i - b}, Span{v, e - v},
                                  http::header_token_of_any_case(buf.substr(b, i - b))};
  return Step::Next;
}

}  // namespace wendrel::core::http1
