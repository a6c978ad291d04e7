// Request head serialization and the framing of its body; see request_encode.hpp.
#include "core/http1/request_encode.hpp"

#include "core/base/fast_write.hpp"
#include "core/http1/value_rules.hpp"

namespace wendrel::core::http1 {

using http::HeaderMap;
using http::HeaderName;
using http::HeaderValue;
using http::MethodKind;

namespace {

// Built on first use and then shared by reference, so set_content_length does not make the name
// again for each request.
const HeaderName& content_length_name() {
  static const HeaderName name = HeaderName::from_lower("content-length");
  return name;
}

const HeaderName& transfer_encoding_name() {
  static const HeaderName name = HeaderName::from_lower("transfer-encoding");
  return name;
}

// Compares the number of names, not of values, so a map with one name fewer than the limit still
// has room for a framing field.
bool is_full(const HeaderMap& m) noexcept {
  return m.name_count() >= HeaderMap::kMaxNames;
}

Status<http::HeaderMapFull> set_content_length(HeaderMap& m, std::uint64_t n) {
  std::string out;
  FastWrite(out).write_int(n);
  return m.insert(content_length_name(), HeaderValue::from_valid(Bytes(out)));
}

// The last transfer-encoding value followed by ", chunked"; the earlier
// values keep their places.
Status<http::HeaderMapFull> append_chunked_coding(HeaderMap& m, const HeaderMap::Entry& te) {
  // `te` refers to an entry inside `m`, so its values are copied out before insert changes that
  // entry. The caller passes an entry that find returned, and `values.back()` relies on it holding
  // at least one value. With values "gzip" and "br" the map ends up with "gzip" and "br, chunked".
  std::vector<HeaderValue> values;
  values.reserve(te.value_count());
  te.for_each_value([&](const HeaderValue& v) { values.push_back(v); });
  std::string last(values.back().view());
  last += ", chunked";
  values.back() = HeaderValue::from_valid(Bytes(last));
  if (auto s = m.insert(transfer_encoding_name(), std::move(values[0])); !s) return s;
  for (std::size_t i = 1; i < values.size(); ++i)
    if (auto s = m.append(transfer_encoding_name(), std::move(values[i])); !s) return s;
  return Ok{};
}

}  // namespace

// The cases are tried in a fixed order and the first that applies decides: no body, HTTP/1.0, a
// transfer-encoding field, a content-length field, and last the `length` argument. The returned
// encoder has to match the fields left in `headers`, so a change to one side needs the same change
// to the other.
Expected<Encoder, http::HeaderMapFull> set_length(HeaderMap& headers, bool http10,
                                                  BodyLength length, const http::Method& method) {
  using K = BodyLength::Kind;
  constexpr auto kRequest = Encoder::Message::Request;
  const std::optional<std::uint64_t> existing = content_length_parse_all(headers);
  // No content-length line is added for an absent body, and dropping transfer-encoding keeps the
  // head from announcing chunks that are not sent.
  if (length.kind == K::Absent) {
    headers.remove("transfer-encoding");
    return Encoder::length(0, kRequest);
  }
  if (http10) {
    headers.remove("transfer-encoding");
    // A length already in the map takes precedence over the argument: with a field of 5 and
    // `length.n` of 7 the encoder frames 5 bytes.
    if (existing) return Encoder::length(*existing, kRequest);
    // HTTP/1.0 has no framing for a body of unknown length.
    if (length.kind == K::Unknown) return Encoder::no_body();
    if (is_full(headers)) return unexpected(http::HeaderMapFull{});
    if (auto s = set_content_length(headers, length.n); !s) return unexpected(s.error());
    return Encoder::length(length.n, kRequest);
  }
  // HTTP/1.1 with a body: every case may have to make room in the map.
  if (is_full(headers)) return unexpected(http::HeaderMapFull{});
  if (const HeaderMap::Entry* te = headers.find("transfer-encoding")) {
    // Only the last value counts, because chunked has to be the final coding for the receiver to
    // find the end of the body.
    if (!is_chunked(te->value(te->value_count() - 1).view())) {
      if (auto s = append_chunked_coding(headers, *te); !s) return unexpected(s.error());
    }
    // Transfer-encoding decides here, and a message must not carry both framing fields.
    if (existing) headers.remove("content-length");
    return Encoder::chunked();
  }
  if (existing) return Encoder::length(*existing, kRequest);
  // With no length known, these three methods go out without a body or a framing field; others,
  // such as POST, switch to chunked.
  if (length.kind == K::Unknown) {
    const MethodKind m = method.kind();
    if (m == MethodKind::Get || m == MethodKind::Head || m == MethodKind::Connect)
      return Encoder::no_body();
    static const HeaderValue chunked = HeaderValue::from_valid(Bytes(std::string_view("chunked")));
    if (auto s = headers.append(transfer_encoding_name(), chunked); !s)
      return unexpected(s.error());
    return Encoder::chunked();
  }
  if (auto s = set_content_length(headers, length.n); !s) return unexpected(s.error());
  return Encoder::length(length.n, kRequest);
}

std::string encode_request_head(const http::Method& method, const http::Uri& url, bool http10,
                                const HeaderMap& headers) {
  std::string out;
  out.reserve(30 + 30 * headers.size());
  FastWrite w(out);
  w.write_str(method.name());
  w.write_char(U' ');
  url.print(w);
  w.write_str(http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  write_headers(headers, out);
  w.write_str("\r\n");
  return out;
}

Expected<EncodedRequest, http::HeaderMapFull> encode_request(
    const http::Method& method, const http::Uri& url, HeaderMap&& headers, bool http10,
    BodyLength length, std::vector<HeaderName>&& trailer_fields) {
  // Must run before the head is written, because it changes the fields that encode_request_head
  // prints.
  auto framing = set_length(headers, http10, length, method);
  if (!framing) return unexpected(framing.error());
  Encoder encoder = std::move(framing).value();
  if (encoder.kind() == Encoder::Kind::Chunked) {
    // Trailer names matter only to a chunked body. Names passed by the caller win, and the map's
    // trailer field is read only when there are none; the encoder is then rebuilt, since the one
    // from set_length carries no names.
    if (trailer_fields.empty()) {
      TrailerFieldNames declared(headers);
      while (auto name = declared.next()) trailer_fields.push_back(std::move(*name));
    }
    encoder = Encoder::chunked(std::move(trailer_fields));
  }
  return EncodedRequest{encode_request_head(method, url, http10, headers), std::move(encoder)};
}

}  // namespace wendrel::core::http1
