// Header lists cut from fuzz input, shared by the targets that encode them
// with our HPACK encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http/header_map.hpp"
#include "core/http2/frame/headers.hpp"

namespace wendrel::fuzz {

namespace http = core::http;
namespace frame = core::http2::frame;

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The input, read a byte at a time; past its end every byte is 0.
struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// A few names that the lists keep coming back to, so that the tables fill
// with repeats, static names and never-indexed names.
inline constexpr std::string_view kNames[] = {
    "x-a",    "x-b",  "cookie",          "cache-control", "content-type",
    "accept", "etag", "accept-encoding", "user-agent",    "x-long-header-name-for-the-table"};
// Fields a request must not carry, or carry only with one value.
inline constexpr std::pair<std::string_view, std::string_view> kForbidden[] = {
    {"connection", "close"},  {"te", "gzip"},     {"te", "trailers"},
    {"keep-alive", "5"},      {"upgrade", "h2c"}, {"transfer-encoding", "chunked"},
    {"proxy-connection", "x"}};
inline constexpr std::string_view kNameBytes =
    "abcdefghijklmnopqrstuvwxyz0123456789-_!#$%&'*+.^`|~";
inline constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "PURGE", "M-SEARCH"};
inline constexpr std::string_view kPaths[] = {"/", "/index.html", "/a", "/a/b?c=d"};

// Up to `max_len` bytes of a name (`value` false) or of a value.
inline std::string text(Reader& in, std::size_t max_len, bool value) {
  const std::size_t len = in.byte() % (max_len + 1);
  std::string s;
  for (std::size_t i = 0; i < len; ++i) {
    const std::uint8_t b = in.byte();
    if (value)
      s.push_back(b == 0x7F || (b < 0x20 && b != '\t') ? static_cast<char>('a' + b % 26)
                                                       : static_cast<char>(b));
    else
      s.push_back(kNameBytes[b % kNameBytes.size()]);
  }
  return s;
}

struct GeneratedList {
  frame::PseudoHeaders pseudo;
  http::HeaderMap fields;
};

// A header list cut from the input: some pseudo-header fields, then up to
// 11 values of repeated, static, never-indexed or new names, some of them
// sensitive, a few long enough to meet the table's limits (as long as
// `long_budget`, the long bytes left for the whole input, lasts), and with
// `forbidden` now and then a field that makes a request malformed.
inline GeneratedList generate_list(Reader& in, std::size_t& long_budget, bool forbidden) {
  GeneratedList g;
  frame::PseudoHeaders& ps = g.pseudo;
  const std::uint8_t mask = in.byte();
  if (mask & 1) ps.method = *http::Method::parse(kMethods[in.byte() % std::size(kMethods)]);
  if (mask & 2) ps.scheme = core::Bytes(in.byte() & 1 ? "https" : "http");
  if (mask & 4) ps.authority = core::Bytes(text(in, 20, false));
  if (mask & 8)
    ps.path = core::Bytes(in.byte() & 1 ? std::string(kPaths[in.byte() % std::size(kPaths)])
                                        : "/" + text(in, 40, false));
  if (mask & 16) ps.protocol = core::Bytes(text(in, 10, false));
  if (mask & 32) ps.status = static_cast<std::uint16_t>(100 + (in.byte() * 7 + in.byte()) % 900);
  const std::size_t count = in.byte() % 12;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t pick = in.byte();
    std::string name, value;
    const std::uint8_t vb = in.byte();
    if (forbidden && pick >= 240) {
      name = kForbidden[pick % std::size(kForbidden)].first;
      value = kForbidden[pick % std::size(kForbidden)].second;
    } else {
      name = pick < 200 ? std::string(kNames[pick % std::size(kNames)]) : text(in, 12, false);
      if (name.empty()) name = "e";
      // One value in eight is long: up to 6727 bytes, mostly short ones,
      // around three quarters of the usual table and of the sizes set.
      const std::size_t long_len = (vb & 0x1Fu) * (vb & 0x1Fu) * 7u;
      if ((vb & 0xE0) == 0xE0 && long_len <= long_budget) {
        long_budget -= long_len;
        value.assign(long_len, static_cast<char>('a' + vb % 26));
      } else {
        value = text(in, 30, true);
      }
    }
    auto v = http::HeaderValue::parse(value);
    check(v.has_value());
    v->set_sensitive((vb & 0x60) == 0x60);
    if (!g.fields.append(*http::HeaderName::parse(name), std::move(*v)).ok()) break;
  }
  return g;
}

using List = std::vector<std::pair<std::string, std::string>>;

// The list in the order the encoder writes it.
inline List list_of(const GeneratedList& g) {
  List want;
  const frame::PseudoHeaders& ps = g.pseudo;
  if (ps.method) want.emplace_back(":method", std::string(ps.method->name()));
  if (ps.scheme) want.emplace_back(":scheme", std::string(ps.scheme->view()));
  if (ps.authority) want.emplace_back(":authority", std::string(ps.authority->view()));
  if (ps.path) want.emplace_back(":path", std::string(ps.path->view()));
  if (ps.protocol) want.emplace_back(":protocol", std::string(ps.protocol->view()));
  if (ps.status) want.emplace_back(":status", std::to_string(*ps.status));
  g.fields.for_each([&](const http::HeaderName& n, const http::HeaderValue& v) {
    want.emplace_back(std::string(n.view()), std::string(v.view()));
  });
  return want;
}

}  // namespace wendrel::fuzz
