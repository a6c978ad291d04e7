// Response head serialization; see response_encode.hpp.
//
// The caller's fields are written in map order, and the framing fields
// among them are checked as they are met: the first content-length or
// transfer-encoding line fixes the body framing (`framing_written`), and a
// later framing field that disagrees with it fails the call instead of
// reaching the wire. When the caller wrote none, the framing line follows
// the caller's fields, and the `date` line ends the head.
#include "core/http1/response_encode.hpp"

#include "core/base/fast_write.hpp"
#include "core/http/status.hpp"
#include "core/http1/date.hpp"
#include "core/http1/value_rules.hpp"

namespace wendrel::core::http1 {

using http::HeaderMap;
using http::HeaderName;
using http::HeaderToken;
using http::HeaderValue;
using http::MethodKind;

namespace {

// Builds one head in call order: status_line, then field for each map entry, then finish once,
// since finish moves the declared trailer names out. A content-length, transfer-encoding,
// connection or trailer line may stay open, without its CRLF, so that further values of the same
// entry can join it or be checked against it.
class HeadWriter {
 public:
  HeadWriter(std::uint16_t status, RecordedMethod method, bool http10, BodyLength length)
      : method_(method), http10_(http10), length_(length) {
    const bool connect_2xx = method == RecordedMethod::Connect && status >= 200 && status <= 299;
    const bool informational = status >= 100 && status <= 199;
    const bool no_content = status == 204 || status == 304;
    // A 204 may not declare a length and has no body, while a 200 to HEAD may declare one but
    // still has no body; that is why there are two flags.
    may_declare_length_ = !(informational || connect_2xx || no_content);
    has_body_ = may_declare_length_ && method != RecordedMethod::Head;
    // Starting as true for a 2xx answer to CONNECT makes any content-length or transfer-encoding
    // from the caller fail, and keeps finish from adding a framing line.
    framing_written_ = connect_2xx;
  }

  std::string& out() noexcept { return out_; }

  void status_line(std::uint16_t status) {
    if (status == 200 && !http10_) {
      out_.append("HTTP/1.1 200 OK\r\n");
      return;
    }
    out_.append(http10_ ? "HTTP/1.0 " : "HTTP/1.1 ");
    out_.append(http::status_digits(status));
    out_.push_back(' ');
    const std::string_view reason = http::reason_phrase(status);
    out_.append(reason.empty() ? std::string_view("<none>") : reason);
    out_.append("\r\n");
  }

  // One field of the caller's map, all its values. False: a value conflicts
  // with the framing.
  bool field(const HeaderMap::Entry& e) {
    // Closes the line of the previous entry, so values join only within one entry. A framing value
    // that then finds `framing_written_` set and no line open comes from a second framing field
    // and is refused.
    if (line_open_) end_line();
    for (std::size_t i = 0; i < e.value_count(); ++i)
      if (!value(e.name.token(), e.name.view(), e.value(i).view())) return false;
    return true;
  }

  // After the caller's fields: the framing line, the date line, the end of
  // the head; the encoder.
  Encoder finish() {
    if (line_open_) end_line();
    if (!framing_written_) automatic_framing();
    if (!date_given_) {
      // The automatic date line carries the empty line that ends the head in the same append; the
      // other branch adds only that empty line.
      out_.append("date: ");
      extend_cached_date(out_);
      out_.append("\r\n\r\n");
    } else {
      out_.append("\r\n");
    }
    // Tested after the lines are written: a HEAD answer can announce a length of 5 and still get
    // an encoder that sends nothing.
    if (!has_body_) return Encoder::no_body();
    switch (kind_) {
      case Encoder::Kind::Length:
        return Encoder::length(n_, Encoder::Message::Response);
      case Encoder::Kind::CloseDelimited:
        return Encoder::close_delimited();
      case Encoder::Kind::Chunked:
        break;
    }
    return Encoder::chunked(std::move(declared_));
  }

 private:
  using K = BodyLength::Kind;

  bool value(HeaderToken kind, std::string_view name, std::string_view v) {
    switch (kind) {
      case HeaderToken::ContentLength:
        return content_length(name, v);
      case HeaderToken::TransferEncoding:
        return transfer_encoding(name, v);
      case HeaderToken::Connection:
        open_or_append(name, v);
        return true;
      case HeaderToken::Trailer:
        // Trailers need a chunked body, so without one possible the field is dropped and the call
        // goes on.
        if (http10_ || !has_body_) return true;
        open_or_append(name, v);
        declare_trailers(v);
        return true;
      case HeaderToken::Date:
        date_given_ = true;
        own_line(name, v);
        return true;
      default:
        own_line(name, v);
        return true;
    }
  }

  bool content_length(std::string_view name, std::string_view v) {
    // An open line here is this entry's own content-length line, so a repeated value gets through
    // to the checks below.
    if (framing_written_ && !line_open_) return false;
    switch (length_.kind) {
      case K::Absent:
        // A HEAD answer may announce the length a GET would have had.
        if (method_ != RecordedMethod::Head) return true;
        // Keeps finish from adding a second length. No line is left open, so another value in this
        // entry fails at the test above.
        framing_written_ = true;
        own_line(name, v);
        return true;
      case K::Known:
        // The line already announces the length, so further values of the entry are dropped
        // without being compared.
        if (line_open_) return true;
        if (has_body_) {
          // The line must announce the length the encoder frames.
          const auto n = parse_decimal_u64(v);
          if (!n || *n != length_.n) return false;
        }
        open_line(name, v, false);
        set_length(length_.n);
        return true;
      case K::Unknown: {
        // The caller's field supplies the length that the argument lacks, and the body is framed
        // by it instead of chunked. Values "10" and "10" give one line, while "10" and "11" fail
        // the call.
        const auto n = parse_decimal_u64(v);
        if (!n) return false;
        if (first_length_) return *n == *first_length_;  // a repeat is dropped
        open_line(name, v, false);
        first_length_ = n;
        set_length(*n);
        return true;
      }
    }
    return true;
  }

  bool transfer_encoding(std::string_view name, std::string_view v) {
    if (framing_written_ && !line_open_) return false;
    if (http10_ || !has_body_) return true;
    // Recomputed for each value, so the last one decides: "gzip" alone is closed as "gzip,
    // chunked", while "gzip" followed by "chunked" gets nothing more.
    append_chunked_ = !is_chunked(v);
    if (line_open_) {
      append(v);
      return true;
    }
    open_line(name, v, true);
    kind_ = Encoder::Kind::Chunked;
    framing_written_ = true;
    return true;
  }

  // Splits "a, b" at the commas and keeps the names that parse, skipping the others without
  // failing the call. They are collected whatever the framing turns out to be; finish hands them
  // on only for a chunked body.
  void declare_trailers(std::string_view v) {
    if (!is_value_text(v)) return;
    for (;;) {
      const std::size_t comma = v.find(',');
      if (auto name = HeaderName::parse(trim_ows(v.substr(0, comma))))
        declared_.push_back(std::move(*name));
      if (comma == std::string_view::npos) return;
      v.remove_prefix(comma + 1);
    }
  }

  // Runs only when no framing field of the caller was accepted. An unknown length becomes chunked
  // on HTTP/1.1 and ends with the connection on HTTP/1.0.
  void automatic_framing() {
    switch (length_.kind) {
      case K::Unknown:
        if (http10_ || !has_body_) {
          kind_ = Encoder::Kind::CloseDelimited;
          return;
        }
        out_.append("transfer-encoding: chunked\r\n");
        kind_ = Encoder::Kind::Chunked;
        return;
      case K::Absent:
      case K::Known:
        if (length_.kind == K::Known && length_.n > 0) {
          // A status such as 204 gets no length line even when the caller asked for 5 bytes.
          if (!may_declare_length_) return set_length(0);
          out_.append("content-length: ");
          FastWrite(out_).write_int(length_.n);
          out_.append("\r\n");
          return set_length(length_.n);
        }
        // A HEAD answer without a positive length gets no line, so it does not claim that a GET
        // would return an empty body.
        if (may_declare_length_ && method_ != RecordedMethod::Head)
          out_.append("content-length: 0\r\n");
        return set_length(0);
    }
  }

  void set_length(std::uint64_t n) noexcept {
    kind_ = Encoder::Kind::Length;
    n_ = n;
    framing_written_ = true;
  }

  void own_line(std::string_view name, std::string_view v) { write_header_line(out_, name, v); }
  void open_line(std::string_view name, std::string_view v, bool is_te) {
    write_header_open(out_, name, v);
    line_open_ = true;
    open_is_te_ = is_te;
  }
  void open_or_append(std::string_view name, std::string_view v) {
    if (line_open_)
      append(v);
    else
      open_line(name, v, false);
  }
  void append(std::string_view v) {
    out_.append(", ");
    out_.append(v);
  }
  void end_line() {
    // `append_chunked_` keeps its value after the transfer-encoding line is closed, so
    // `open_is_te_` is what stops a later connection line from gaining ", chunked".
    if (open_is_te_ && append_chunked_) out_.append(", chunked");
    out_.append("\r\n");
    line_open_ = false;
  }

  RecordedMethod method_;
  bool http10_;
  BodyLength length_;
  bool may_declare_length_;
  bool has_body_;
  bool framing_written_;
  bool line_open_ = false;
  bool open_is_te_ = false;
  bool append_chunked_ = false;
  bool date_given_ = false;
  // The first content-length value accepted while the length was unknown; repeats are compared
  // with it.
  std::optional<std::uint64_t> first_length_;
  std::vector<HeaderName> declared_;
  Encoder::Kind kind_ = Encoder::Kind::Length;
  std::uint64_t n_ = 0;
  std::string out_;
};

}  // namespace

// A missing method counts as Other, so the response is framed as for an ordinary request.
RecordedMethod recorded_method(const std::optional<http::Method>& m) noexcept {
  if (!m) return RecordedMethod::Other;
  if (*m == MethodKind::Head) return RecordedMethod::Head;
  if (*m == MethodKind::Connect) return RecordedMethod::Connect;
  return RecordedMethod::Other;
}

std::string_view ResponseError::text() const noexcept {
  return error_ ? h1_error_display(*error_) : http::status_error_text(http::StatusError::Invalid);
}

Expected<EncodedResponse, ResponseError> encode_response(std::uint16_t status,
                                                         const HeaderMap& headers,
                                                         RecordedMethod method, bool http10,
                                                         BodyLength length) {
  if (!http::is_valid_status(status)) return unexpected(ResponseError::invalid_status());
  // Of the 1xx codes only 101 can be encoded here, as it is a final answer and not an interim one.
  if (status >= 100 && status <= 199 && status != 101)
    return unexpected(ResponseError::user(H1UserErrorKind::UnsupportedStatusCode));
  HeadWriter w(status, method, http10, length);
  // Room for the automatic date line is made up front with the rest.
  w.out().reserve(30 + 30 * headers.size() + 37);
  w.status_line(status);
  // On a conflict the partly written head is discarded together with `w`, so the caller gets only
  // the error.
  for (const HeaderMap::Entry& e : headers.entries())
    if (!w.field(e)) return unexpected(ResponseError::user(H1UserErrorKind::UnexpectedHeader));
  Encoder encoder = w.finish();
  return EncodedResponse{std::move(w.out()), std::move(encoder)};
}

}  // namespace wendrel::core::http1
