// Construction and sizes of HEADERS records, and the pseudo-header fields
// of the send side.
#include "core/http2/frame/headers.hpp"

#include <string>
#include <utility>

namespace wendrel::core::http2::frame {
namespace {

// Builds HEADERS records and measures their fields by the header list rule of name, value and 32
// octets of overhead. The send path first derives the pseudo-header slots from a URL or a status,
// then wraps them with the regular fields, whose size is measured on the way. The
// connection-specific checks are separate: the constructors here do not call them, so a caller
// that needs the rule enforced has to ask. An absent slot counts 0, while one holding an empty
// value still counts its name and overhead.
std::uint64_t slot_size(std::string_view name, const std::optional<Bytes>& value) noexcept {
  return value ? field_size(name.size(), value->size()) : 0;
}

}  // namespace

// GET, "https", "a" and "/" count 42 + 44 + 43 + 38 = 167.
std::uint64_t PseudoHeaders::counted_size() const noexcept {
  std::uint64_t n = 0;
  if (method) n += field_size(kPseudoMethod.size(), method->name().size());
  n += slot_size(kPseudoScheme, scheme);
  n += slot_size(kPseudoAuthority, authority);
  n += slot_size(kPseudoPath, path);
  if (status) n += kStatusFieldSize;
  return n;
}

bool is_connection_specific(const http::HeaderName& name, std::string_view value) noexcept {
  // The comparison is exact, so "Trailers" or "trailers, gzip" is refused too. For other names the
  // value plays no part.
  if (name.token() == http::HeaderToken::Te) return value != "trailers";
  return name.has(http::kConnectionSpecific);
}

const http::HeaderMap::Entry* find_connection_specific(const http::HeaderMap& fields) noexcept {
  for (const http::HeaderMap::Entry& e : fields.entries()) {
    if (e.name.has(http::kConnectionSpecific)) return &e;
    if (e.name.token() != http::HeaderToken::Te) continue;
    bool found = false;
    // A name may hold several values, and one bad `te` value condemns the entry. `found` keeps an
    // earlier hit when a later value is "trailers".
    e.for_each_value([&](const http::HeaderValue& v) {
      found = found || is_connection_specific(e.name, v.view());
    });
    if (found) return &e;
  }
  return nullptr;
}

std::uint64_t header_map_field_size(const http::HeaderMap& fields) noexcept {
  std::uint64_t n = 0;
  for (const http::HeaderMap::Entry& e : fields.entries()) {
    const std::uint64_t name_len = e.name.size();
    // The name is counted again for each value: a 10-octet name with values of 3 and 5 octets
    // gives 45 + 47 = 92.
    e.for_each_value(
        [&](const http::HeaderValue& v) { n += field_size(name_len, v.view().size()); });
  }
  return n;
}

PseudoHeaders request_pseudo_headers(http::Method method, const http::Uri& url) {
  PseudoHeaders p;
  // Both tests must come before `method` is moved from below.
  const bool is_connect = method == http::MethodKind::Connect;
  const bool is_options = method == http::MethodKind::Options;
  p.method = std::move(method);
  if (url.has_authority()) p.authority = Bytes(url.host_port());
  if (is_connect) return p;
  if (url.has_scheme()) p.scheme = Bytes(url.scheme());
  if (!url.has_path_and_query()) {
    p.path = Bytes(is_options ? "*" : "/");
  } else if (url.path().empty()) {
    // An absolute URL without a path ("http://a" or "http://a?q"): the path
    // is "/", as a request target must begin with one.
    std::string path = "/";
    path += url.path_and_query();
    p.path = Bytes(path);
  } else {
    p.path = Bytes(url.path_and_query());
  }
  return p;
}

PseudoHeaders response_pseudo_headers(std::uint16_t status) {
  PseudoHeaders p;
  p.status = status;
  return p;
}

Headers headers_frame_new(StreamId stream_id, PseudoHeaders pseudo, http::HeaderMap fields) {
  Headers h;
  h.stream_id = stream_id;
  h.flags = flags::kEndHeaders;
  // Measured before the map is moved into the record. Pseudo-header fields are not included;
  // counted_size() gives theirs.
  h.header_block.field_size = header_map_field_size(fields);
  h.header_block.fields = std::move(fields);
  h.header_block.pseudo = std::move(pseudo);
  return h;
}

Headers trailers_frame_new(StreamId stream_id, http::HeaderMap fields) {
  Headers h = headers_frame_new(stream_id, PseudoHeaders{}, std::move(fields));
  // Replaces the flags set by headers_frame_new, because trailers end the stream.
  h.flags = flags::kEndStream | flags::kEndHeaders;
  return h;
}

Headers headers_frame_received(StreamId stream_id, std::uint8_t flags,
                               std::optional<StreamDependency> dependency) {
  Headers h;
  h.stream_id = stream_id;
  h.flags = flags;
  h.stream_dependency = dependency;
  return h;
}

}  // namespace wendrel::core::http2::frame
