// The HTTP/1 body decoder; see body_decoder.hpp.
#include "core/http1/body_decoder.hpp"

#include <array>

#include "core/base/debug_quote.hpp"
#include "core/base/utf8.hpp"

#include "core/http/token.hpp"
#include "core/http1/trailer_decode.hpp"

namespace wendrel::core::http1 {

using http::HeaderMap;
using Type = BodyDecoder::Step::Type;

namespace {

constexpr std::array<std::string_view, 19> kBodyErrorText = {
    "end of file before message length reached",
    "unexpected EOF during chunk size line",
    "Invalid chunk size line: missing size digit",
    "invalid chunk size: overflow",
    "Invalid chunk size line: Invalid Size",
    "Invalid chunk size linear white space",
    "invalid chunk extension contains newline",
    "chunk extensions over limit",
    "Invalid chunk size LF",
    "Invalid chunk body CR",
    "Invalid chunk body LF",
    "chunk trailers bytes over limit",
    "chunk trailers count overflow",
    "Invalid trailer end LF",
    "Invalid chunk end LF",
    "Partial header",
    "",
    "Invalid header name: ",
    "Invalid header value: ",
};

BodyError error(BodyErrorKind kind) {
  return BodyError{kind, {}};
}

}  // namespace

std::string BodyError::text() const {
  std::string out(kBodyErrorText[static_cast<std::size_t>(kind)]);
  out += detail;
  return out;
}

std::string_view incomplete_body_display() noexcept {
  return kBodyErrorText[static_cast<std::size_t>(BodyErrorKind::IncompleteBody)];
}

std::string trailer_field_debug(std::string_view name, std::string_view value) {
  std::string out = "Header { name: ";
  append_debug_quoted(out, name);
  out += ", value: ";
  if (is_valid_utf8(value)) {
    append_debug_quoted(out, value);
  } else {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ", ";
      out += std::to_string(static_cast<unsigned char>(value[i]));
    }
    out += ']';
  }
  out += " }";
  return out;
}

BodyDecoder BodyDecoder::from_kind(std::string_view kind, std::uint64_t length) noexcept {
  if (kind == "length") return BodyDecoder::length(length);
  if (kind == "chunked") return BodyDecoder::chunked();
  if (kind == "close") return BodyDecoder::close_delimited();
  return BodyDecoder::length(0);
}

Expected<BodyDecoder::Step, BodyError> BodyDecoder::decode() {
  auto step = next();
  if (step && step->type == Type::Data) consume_data(step->data.size());
  return step;
}

Expected<BodyDecoder::Step, BodyError> BodyDecoder::next() {
  if (done_) return Step{Type::Done, {}};
  auto step = kind_ == Kind::Length ? decode_length()
              : kind_ == Kind::Eof  ? decode_eof()
                                    : decode_chunked();
  if (step && (step->type == Type::End || step->type == Type::Trailers)) done_ = true;
  return step;
}

void BodyDecoder::consume_data(std::size_t n) noexcept {
  consume(n);
  switch (kind_) {
    case Kind::Length:
      remaining_ -= n;
      if (remaining_ == 0) done_ = true;
      break;
    case Kind::Chunked:
      remaining_ -= n;
      if (remaining_ == 0) state_ = ChunkedState::BodyCr;
      break;
    case Kind::Eof:
      break;
  }
}

Expected<BodyDecoder::Step, BodyError> BodyDecoder::decode_length() {
  if (remaining_ == 0) return Step{Type::End, {}};
  if (buf_.empty()) {
    if (eof_) return unexpected(error(BodyErrorKind::IncompleteBody));
    return Step{Type::NeedMore, {}};
  }
  const std::size_t n =
      buf_.size() < remaining_ ? buf_.size() : static_cast<std::size_t>(remaining_);
  return Step{Type::Data, std::string_view(buf_.view().data(), n)};
}

Expected<BodyDecoder::Step, BodyError> BodyDecoder::decode_eof() {
  if (eof_seen_) return Step{Type::End, {}};
  if (buf_.empty()) {
    if (!eof_) return Step{Type::NeedMore, {}};
    eof_seen_ = true;
    return Step{Type::End, {}};
  }
  const std::size_t n = buf_.size() < kCloseDelimitedStep ? buf_.size() : kCloseDelimitedStep;
  return Step{Type::Data, std::string_view(buf_.view().data(), n)};
}

std::optional<BodyError> BodyDecoder::append_trailer_byte(char c) {
  trailers_buf_->push_back(c);
  if (trailers_buf_->size() >= kMaxTrailerBytes)
    return error(BodyErrorKind::TrailersBytesOverLimit);
  return std::nullopt;
}

// The framing between two chunks is almost always the CR LF that ends the
// data and a size line of a few hex digits without extensions. When all of
// it is in the buffer it is taken here at once, leaving exactly the state
// the byte-by-byte machine would reach; anything else (a line cut short, an
// extension, white space, too many digits to rule out an overflow, an
// error) is left to that machine.
void BodyDecoder::take_size_line(std::string_view in, std::size_t& used) noexcept {
  using S = ChunkedState;
  std::size_t i = used;
  if (state_ == S::BodyCr) {
    if (in.size() - i < 2 || in[i] != '\r' || in[i + 1] != '\n') return;
    i += 2;
  } else if (state_ != S::Start) {
    return;
  }
  // At most 15 digits: their value stays below 2^60, where the machine's
  // overflow check begins.
  std::uint64_t size = 0;
  std::size_t digits = 0;
  for (; i < in.size() && digits < 15; ++i, ++digits) {
    const int d = hex_value(in[i]);
    if (d < 0) break;
    size = size * 16 + static_cast<std::uint64_t>(d);
  }
  if (digits == 0 || in.size() - i < 2 || in[i] != '\r' || in[i + 1] != '\n') {
    // Only the CR LF after the data is certain: take that much.
    if (state_ == S::BodyCr) {
      used += 2;
      state_ = S::Start;
    }
    return;
  }
  remaining_ = size;
  state_ = size > 0 ? S::Body : S::EndCr;
  used = i + 2;
}

std::optional<BodyError> BodyDecoder::step_framing(std::string_view in, std::size_t& used) {
  take_size_line(in, used);
  while (used < in.size() && state_ != ChunkedState::Body && state_ != ChunkedState::End) {
    auto failure = in_trailer_section() ? step_trailers(in, used) : step_size_line(in, used);
    if (failure) return failure;
  }
  return std::nullopt;
}

bool BodyDecoder::in_trailer_section() const noexcept {
  switch (state_) {
    case ChunkedState::Trailer:
    case ChunkedState::TrailerLf:
    case ChunkedState::EndCr:
    case ChunkedState::EndLf:
      return true;
    default:
      return false;
  }
}

// The line end after a chunk's data and the size line of the next chunk, up
// to its data (Body) or, after the last chunk's line, the trailer section
// (EndCr).
std::optional<BodyError> BodyDecoder::step_size_line(std::string_view in, std::size_t& used) {
  using S = ChunkedState;
  while (used < in.size()) {
    const char c = in[used++];
    switch (state_) {
      case S::Start: {
        const int d = hex_value(c);
        if (d < 0) return error(BodyErrorKind::MissingSizeDigit);
        remaining_ = static_cast<std::uint64_t>(d);
        state_ = S::Size;
        break;
      }
      case S::Size: {
        const int d = hex_value(c);
        if (d >= 0) {
          if (remaining_ >= (std::uint64_t{1} << 60)) return error(BodyErrorKind::SizeOverflow);
          remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(d);
        } else if (c == ' ' || c == '\t') {
          state_ = S::SizeLws;
        } else if (c == ';') {
          state_ = S::Extension;
        } else if (c == '\r') {
          state_ = S::SizeLf;
        } else {
          return error(BodyErrorKind::InvalidSize);
        }
        break;
      }
      case S::SizeLws:
        if (c == ' ' || c == '\t') break;
        if (c == ';') {
          state_ = S::Extension;
        } else if (c == '\r') {
          state_ = S::SizeLf;
        } else {
          return error(BodyErrorKind::InvalidSizeLws);
        }
        break;
      case S::Extension:
        if (c == '\r') {
          state_ = S::SizeLf;
        } else if (c == '\n') {
          return error(BodyErrorKind::ExtensionNewline);
        } else if (++extensions_cnt_ >= kMaxExtensionBytes) {
          return error(BodyErrorKind::ExtensionsOverLimit);
        }
        break;
      case S::SizeLf:
        if (c != '\n') return error(BodyErrorKind::InvalidSizeLf);
        state_ = remaining_ > 0 ? S::Body : S::EndCr;
        return std::nullopt;
      case S::BodyCr:
        if (c != '\r') return error(BodyErrorKind::InvalidBodyCr);
        state_ = S::BodyLf;
        break;
      case S::BodyLf:
        if (c != '\n') return error(BodyErrorKind::InvalidBodyLf);
        state_ = S::Start;
        break;
      default:  // a state of the other step: the byte is not ours
        --used;
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// The trailer section after the last chunk, each byte kept for the map
// (none when the section is empty), up to the CR LF that ends it (End).
std::optional<BodyError> BodyDecoder::step_trailers(std::string_view in, std::size_t& used) {
  using S = ChunkedState;
  while (used < in.size()) {
    const char c = in[used++];
    switch (state_) {
      case S::EndCr:
        if (c == '\r') {
          if (trailers_buf_) {
            if (auto e = append_trailer_byte(c)) return e;
          }
          state_ = S::EndLf;
        } else {
          if (!trailers_buf_) {
            trailers_buf_.emplace();
            trailers_buf_->reserve(64);
          }
          if (auto e = append_trailer_byte(c)) return e;
          state_ = S::Trailer;
        }
        break;
      case S::Trailer:
        if (auto e = append_trailer_byte(c)) return e;
        if (c == '\r') state_ = S::TrailerLf;
        break;
      case S::TrailerLf:
        if (c != '\n') return error(BodyErrorKind::InvalidTrailerEndLf);
        if (trailers_cnt_ >= kMaxTrailerLines) return error(BodyErrorKind::TrailersCountOverflow);
        if (auto e = append_trailer_byte(c)) return e;
        ++trailers_cnt_;
        state_ = S::EndCr;
        break;
      case S::EndLf:
        if (c != '\n') return error(BodyErrorKind::InvalidChunkEndLf);
        if (trailers_buf_) {
          if (auto e = append_trailer_byte(c)) return e;
        }
        state_ = S::End;
        return std::nullopt;
      default:  // a state of the other step: the byte is not ours
        --used;
        return std::nullopt;
    }
  }
  return std::nullopt;
}

Expected<BodyDecoder::Step, BodyError> BodyDecoder::decode_chunked() {
  for (;;) {
    if (state_ == ChunkedState::End) {
      if (!trailers_buf_) return Step{Type::End, {}};
      auto map = parse_trailers();
      if (!map) return unexpected(std::move(map).error());
      trailers_ = std::move(map).value();
      return Step{Type::Trailers, {}};
    }
    if (buf_.empty()) {
      if (!eof_) return Step{Type::NeedMore, {}};
      return unexpected(error(state_ == ChunkedState::Body ? BodyErrorKind::IncompleteBody
                                                           : BodyErrorKind::ChunkSizeEof));
    }
    if (state_ == ChunkedState::Body) {
      const std::size_t n =
          buf_.size() < remaining_ ? buf_.size() : static_cast<std::size_t>(remaining_);
      return Step{Type::Data, std::string_view(buf_.view().data(), n)};
    }
    std::size_t used = 0;
    std::optional<BodyError> failure;
    try {
      failure = step_framing(buf_.view(), used);
    } catch (...) {
      // Out of memory on a trailer byte: the bytes before it were read and
      // the machine moved past them; that byte is read again next time.
      buf_.consume(used - 1);
      throw;
    }
    consume(used);
    if (failure) return unexpected(std::move(*failure));
  }
}

Expected<HeaderMap, BodyError> BodyDecoder::parse_trailers() {
  if (trailers_cnt_ >= kMaxTrailerLines)
    return unexpected(error(BodyErrorKind::TrailersCountOverflow));
  // The section stays until its map is made: running out of memory here
  // leaves it to be parsed again.
  auto map = decode_trailer_section(*trailers_buf_, static_cast<std::size_t>(trailers_cnt_));
  trailers_buf_.reset();
  return map;
}

}  // namespace wendrel::core::http1
