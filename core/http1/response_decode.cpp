// Response head parsing; see response_decode.hpp.
#include "core/http1/response_decode.hpp"

#include <new>

#include "core/http1/head_storage.hpp"
#include "core/http1/tokenizer.hpp"
#include "core/http1/value_rules.hpp"

namespace wendrel::core::http1 {

using http::HeaderMap;
using http::HeaderName;
using http::HeaderToken;
using http::HeaderValue;
using http::MethodKind;

namespace {

struct Built {
  HeaderMap map;
  ConnectionOptions connection;
  bool has_transfer_encoding = false;
  bool has_content_length = false;
  // The length every content-length element agrees on, when they all do.
  bool content_length_agrees = true;
  std::optional<std::uint64_t> content_length = std::nullopt;
  // Whether the last transfer-encoding value ends in chunked.
  bool chunked = false;
};

// The header map of a tokenized head, what its connection values ask for,
// and which framing fields it has.
Expected<Built, Parse> build_headers(const HeadTokenizer& tok, std::string_view head) {
  Built out;
  HeadStorage storage(head, out.map, tok.headers().size());
  for (const HeaderField& f : tok.headers()) {
    const std::string_view value = f.value.in(head);
    switch (f.token) {
      case HeaderToken::Connection:
        out.connection.add(value);
        break;
      case HeaderToken::TransferEncoding:
        out.has_transfer_encoding = true;
        out.chunked = is_chunked(value);
        break;
      case HeaderToken::ContentLength:
        out.has_content_length = true;
        if (out.content_length_agrees)
          out.content_length_agrees = fold_content_length(out.content_length, value);
        break;
      default:
        break;
    }
    // The tokenizer let only token bytes into the name and classified it,
    // and its length was checked: folding an unknown name is all that is left.
    out.map.append_parsed(storage.name(f.token, f.name.in(head)),
                          HeaderValue::from_valid(storage.value(value)));
  }
  return out;
}

// The body framing of a final head (status 101 and 200..999).
// `conflicting`: the framing came from Transfer-Encoding while a
// Content-Length was present too.
Expected<DecodedLength, Parse> decide_length(const ResponseHead& r, const Built& built,
                                             const std::optional<http::Method>& method,
                                             bool& upgrade, bool& conflicting) {
  const std::uint16_t status = r.status;
  if (status == 101) {
    upgrade = true;
    return DecodedLength::zero();
  }
  if (status == 204 || status == 304) return DecodedLength::zero();
  if (method && *method == MethodKind::Head) return DecodedLength::zero();
  if (method && *method == MethodKind::Connect && status >= 200 && status <= 299) {
    upgrade = true;
    return DecodedLength::zero();
  }
  if (built.has_transfer_encoding) {
    if (r.http10) return unexpected(Parse::header(HeaderParseKind::TransferEncodingUnexpected));
    conflicting = built.has_content_length;
    return built.chunked ? DecodedLength::chunked() : DecodedLength::close_delimited();
  }
  if (built.has_content_length) {
    if (!built.content_length_agrees)
      return unexpected(Parse::header(HeaderParseKind::ContentLengthInvalid));
    if (*built.content_length > DecodedLength::kMaxLength)
      return unexpected(Parse(Parse::Kind::TooLarge));
    return DecodedLength::exact(*built.content_length);
  }
  return DecodedLength::close_delimited();
}

}  // namespace

namespace {

Expected<std::optional<ResponseHead>, Parse> decode_response_head_from(Codec& codec,
                                                                       HeadSource& src) {
  for (;;) {
    if (src.view().empty()) return std::optional<ResponseHead>();
    HeadTokenizer& tok = src.tokenizer(HeadTokenizer::Mode::Response);
    const std::string_view buf = src.view();
    switch (tok.feed(buf)) {
      case TokenizeStatus::Incomplete:
        return std::optional<ResponseHead>();
      case TokenizeStatus::Error:
        return unexpected(response_parse_error(tok.error(), tok.error_offset()));
      case TokenizeStatus::Complete:
        break;
    }
    // Failures up to here leave the head in the buffer, and the tokenizer
    // keeps its verdict, so a later call fails the same way.
    if (tok.status_code() < 100) return unexpected(Parse(Parse::Kind::Status));
    for (const HeaderField& f : tok.headers())
      if (f.name.size > HeaderName::kMaxSize) return unexpected(Parse(Parse::Kind::TooLarge));

    const std::string_view head = buf.substr(0, tok.head_size());
    std::optional<ResponseHead> out(std::in_place);  // built where it is returned
    ResponseHead& r = *out;
    r.status = tok.status_code();
    r.http10 = tok.version() == HttpVersion::Http10;
    auto built = build_headers(tok, head);
    // The last allocation before the head is consumed: running out of
    // memory leaves it in the buffer to be parsed again.
    if (built) src.reserve_rest(head.size());
    src.consume_head(head.size());  // from here on the head is gone
    if (!built) return unexpected(built.error());
    if (r.status < 200 && r.status != 101) continue;  // interim: skip it

    r.headers = std::move(built->map);
    bool conflicting = false;
    auto length = decide_length(r, *built, codec.req_method, r.is_upgrade, conflicting);
    if (!length) return unexpected(length.error());
    r.length = *length;
    // The connection is not reused after a tunnel, after a body that ends
    // only with the connection (RFC 9112, section 6.3), or when both
    // framing fields came, Transfer-Encoding deciding: a possible response
    // splitting attempt (section 6.1).
    r.keep_alive = built->connection.keep_alive(!r.http10) && !r.is_upgrade && !conflicting &&
                   r.length != DecodedLength::close_delimited();
    return out;
  }
}

}  // namespace

Expected<std::optional<ResponseHead>, Parse> decode_response_head(Codec& codec,
                                                                  std::string_view data,
                                                                  Leftover leftover) {
  return HeadSource::run(codec, data, leftover,
                         [&](HeadSource& src) { return decode_response_head_from(codec, src); });
}

}  // namespace wendrel::core::http1
