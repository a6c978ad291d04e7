// Request head parsing; see request_decode.hpp.
//
// The framing rules are the ones that keep a server and the proxies in
// front of it agreeing on where a request ends (RFC 9112, 6.1 and 6.3):
// Transfer-Encoding, which HTTP/1.0 does not have, must end in chunked and
// then overrides any Content-Length; Content-Length must be one plain
// number, repeated only with the same value. Obsolete line folding and bare
// CRs are already refused by the tokenizer.
#include "core/http1/request_decode.hpp"

#include <new>

#include "core/base/ascii.hpp"
#include "core/http/uri.hpp"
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

// Walks the header lines of a tokenized head into `r`: the header map, the
// flags and the decoded length.
Status<Parse> read_headers(const HeadTokenizer& tok, std::string_view head, HeadStorage& storage,
                           RequestHead& r) {
  bool te_seen = false, te_chunked = false, cl_seen = false;
  ConnectionOptions connection;
  std::optional<std::uint64_t> content_length;
  for (const HeaderField& f : tok.headers()) {
    const std::string_view value = f.value.in(head);
    switch (f.token) {
      case HeaderToken::ContentLength: {
        cl_seen = true;
        if (te_seen) continue;  // Transfer-Encoding decides; the line is dropped
        const auto n = parse_decimal_u64(value);
        if (!n) return unexpected(Parse::header(HeaderParseKind::ContentLengthInvalid));
        if (content_length) {
          if (*n != *content_length)
            return unexpected(Parse::header(HeaderParseKind::ContentLengthInvalid));
          continue;  // a repeat of the same length is kept once
        }
        if (*n > DecodedLength::kMaxLength) return unexpected(Parse(Parse::Kind::TooLarge));
        content_length = n;
        r.length = DecodedLength::exact(*n);
        break;
      }
      case HeaderToken::TransferEncoding:
        if (r.http10) return unexpected(Parse::header(HeaderParseKind::TransferEncodingUnexpected));
        te_seen = true;
        te_chunked = is_chunked(value);
        if (te_chunked) r.length = DecodedLength::chunked();
        break;
      case HeaderToken::Connection:
        connection.add(value);
        break;
      case HeaderToken::Expect:
        r.expect_continue = value.size() == 12 && ascii_iequals(value, "100-continue");
        break;
      case HeaderToken::Upgrade:
        r.is_upgrade = !r.http10;
        break;
      default:
        break;
    }
    // The tokenizer let only token bytes into the name and classified it,
    // and its length was checked: folding an unknown name is all that is left.
    r.headers.append_parsed(storage.name(f.token, f.name.in(head)),
                            HeaderValue::from_valid(storage.value(value)));
  }
  if (te_seen && !te_chunked)
    return unexpected(Parse::header(HeaderParseKind::TransferEncodingInvalid));
  // Both framing fields: the shape of a smuggling attempt. Transfer-Encoding
  // frames this request, and the connection must close after the response
  // (RFC 9112, section 6.1), so the driver is told not to keep it.
  r.keep_alive = connection.keep_alive(!r.http10) && !(te_seen && cl_seen);
  return Ok{};
}

// The request-target as the URI printer renders it. An origin-form target,
// the usual one, renders as itself up to any fragment (the tokenizer has
// checked its bytes, and nothing in a path or query is rewritten), so it is
// kept as a slice of the head; the other forms go through the URI parser.
std::optional<Bytes> request_target(std::string_view raw, HeadStorage& storage) {
  if (raw.front() == '/') return storage.value(raw.substr(0, raw.find('#')));
  auto uri = http::Uri::parse(raw);
  if (!uri) return std::nullopt;
  return Bytes(uri->to_string());
}

Expected<std::optional<RequestHead>, Parse> decode_request_head_from(Codec& codec,
                                                                     HeadSource& src) {
  if (src.view().empty()) return std::optional<RequestHead>();
  HeadTokenizer& tok = src.tokenizer(HeadTokenizer::Mode::Request);
  const std::string_view buf = src.view();
  switch (tok.feed(buf)) {
    case TokenizeStatus::Incomplete:
      return std::optional<RequestHead>();
    case TokenizeStatus::Error:
      return unexpected(
          request_parse_error(tok.error(), tok.failed_in_method(), tok.error_offset()));
    case TokenizeStatus::Complete:
      break;
  }
  // Failures up to the cut leave the head in the buffer, and the tokenizer
  // keeps its verdict, so a later call fails the same way.
  if (tok.target().size > http::Uri::kMaxSize) return unexpected(Parse(Parse::Kind::UriTooLong));
  auto method = http::Method::parse(tok.method().in(buf));
  if (!method) return unexpected(Parse(Parse::Kind::Method));
  for (const HeaderField& f : tok.headers())
    if (f.name.size > HeaderName::kMaxSize) return unexpected(Parse(Parse::Kind::TooLarge));

  const std::string_view head = buf.substr(0, tok.head_size());
  std::optional<RequestHead> out(std::in_place);  // built where it is returned
  RequestHead& r = *out;
  r.http10 = tok.version() == HttpVersion::Http10;
  r.is_upgrade = *method == MethodKind::Connect;
  HeadStorage storage(head, r.headers, tok.headers().size());
  auto target = request_target(tok.target().in(head), storage);
  Status<Parse> read = target ? read_headers(tok, head, storage, r) : Status<Parse>(Ok{});
  // Everything that allocates happens before the head is consumed: running
  // out of memory leaves it in the buffer to be parsed again.
  if (target && read) {
    r.target = std::move(*target);
    r.method = std::move(*method);
    std::optional<http::Method> recorded = r.method;
    src.reserve_rest(head.size());
    codec.req_method = std::move(recorded);
  }
  src.consume_head(head.size());  // from here on the head is gone
  if (!target) return unexpected(Parse(Parse::Kind::Uri));
  if (!read) return unexpected(read.error());
  return out;
}

}  // namespace

Expected<std::optional<RequestHead>, Parse> decode_request_head(Codec& codec, std::string_view data,
                                                                Leftover leftover) {
  return HeadSource::run(codec, data, leftover,
                         [&](HeadSource& src) { return decode_request_head_from(codec, src); });
}

}  // namespace wendrel::core::http1
