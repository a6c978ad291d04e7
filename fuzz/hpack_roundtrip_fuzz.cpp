// Fuzzes the HPACK encoder against the decoder: random header lists, with
// random table-size changes between them, are encoded by our encoder and
// decoded by our decoder; every list comes back equal, and after every
// block the two dynamic tables hold the same entries.
//
// Input: a program of steps. A step byte below 32 changes the table size
// (to the next two bytes, scaled), one up to 40 encodes an empty list, and
// any other encodes a list whose headers are cut from the following bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/http/header_map.hpp"
#include "core/http2/frame/headers.hpp"
#include "core/http2/hpack/decoder.hpp"
#include "core/http2/hpack/encoder.hpp"

namespace http = wendrel::core::http;
namespace frame = wendrel::core::http2::frame;
using wendrel::core::Bytes;
using wendrel::core::http2::StreamId;
using wendrel::core::http2::hpack::Decoder;
using wendrel::core::http2::hpack::Encoder;
using wendrel::core::http2::hpack::Header;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// A few names that the lists keep coming back to, so that the tables fill
// with repeats, static names and never-indexed names.
constexpr std::string_view kNames[] = {
    "x-a",    "x-b",  "cookie",          "cache-control", "content-type",
    "accept", "etag", "accept-encoding", "user-agent",    "x-long-header-name-for-the-table"};
constexpr std::string_view kNameBytes = "abcdefghijklmnopqrstuvwxyz0123456789-_!#$%&'*+.^`|~";
constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "PURGE", "M-SEARCH"};
constexpr std::string_view kPaths[] = {"/", "/index.html", "/a", "/a/b?c=d"};

std::string text(Reader& in, size_t max_len, bool value) {
  const size_t len = in.byte() % (max_len + 1);
  std::string s;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t b = in.byte();
    if (value)
      s.push_back(b == 0x7F || (b < 0x20 && b != '\t') ? static_cast<char>('a' + b % 26)
                                                       : static_cast<char>(b));
    else
      s.push_back(kNameBytes[b % kNameBytes.size()]);
  }
  return s;
}

using List = std::vector<std::pair<std::string, std::string>>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  Encoder enc;
  Decoder dec;
  for (int steps = 0; in.n > 0 && steps < 64; ++steps) {
    const uint8_t op = in.byte();
    if (op < 32) {
      // The peer's new SETTINGS_HEADER_TABLE_SIZE, acknowledged: our encoder
      // may use it, and the peer's decoder allows it.
      const std::size_t val = ((in.byte() << 8) | in.byte()) % 9000;
      enc.set_table_size(val);
      dec.queue_size_update(val);
      continue;
    }
    frame::PseudoHeaders ps;
    http::HeaderMap map;
    List want;
    if (op > 40) {
      const uint8_t mask = in.byte();
      if (mask & 1) ps.method = *http::Method::parse(kMethods[in.byte() % 5]);
      if (mask & 2) ps.scheme = Bytes(in.byte() & 1 ? "https" : "http");
      if (mask & 4) ps.authority = Bytes(text(in, 20, false));
      if (mask & 8)
        ps.path = Bytes(in.byte() & 1 ? kPaths[in.byte() % 4] : "/" + text(in, 40, false));
      if (mask & 16) ps.protocol = Bytes(text(in, 10, false));
      if (mask & 32)
        ps.status = static_cast<std::uint16_t>(100 + (in.byte() * 7 + in.byte()) % 900);
      const size_t fields = in.byte() % 12;
      for (size_t i = 0; i < fields; ++i) {
        const uint8_t pick = in.byte();
        std::string name =
            pick < 200 ? std::string(kNames[pick % std::size(kNames)]) : text(in, 12, false);
        if (name.empty()) name = "e";
        const uint8_t vb = in.byte();
        std::string value = vb & 0x80 ? std::string(vb % 300 * 16, 'v') : text(in, 30, true);
        auto v = http::HeaderValue::parse(value);
        check(v.has_value());
        v->set_sensitive((vb & 0x60) == 0x60);
        if (!map.append(*http::HeaderName::parse(name), std::move(*v)).ok()) break;
      }
    }
    if (ps.method) want.emplace_back(":method", std::string(ps.method->name()));
    if (ps.scheme) want.emplace_back(":scheme", std::string(ps.scheme->view()));
    if (ps.authority) want.emplace_back(":authority", std::string(ps.authority->view()));
    if (ps.path) want.emplace_back(":path", std::string(ps.path->view()));
    if (ps.protocol) want.emplace_back(":protocol", std::string(ps.protocol->view()));
    if (ps.status) want.emplace_back(":status", std::to_string(*ps.status));
    map.for_each([&](const http::HeaderName& n, const http::HeaderValue& v) {
      want.emplace_back(std::string(n.view()), std::string(v.view()));
    });

    const frame::Headers h =
        frame::headers_frame_new(StreamId::from_wire(1), std::move(ps), std::move(map));
    std::string block;
    wendrel::core::http2::hpack::hpack_encode_block(enc, h, block);
    List got;
    std::string_view src = block;
    auto r = hpack_decode_block(dec, src, [&](const Header& hd) {
      got.emplace_back(std::string(hd.name), std::string(hd.value));
      return true;
    });
    check(r.ok());
    check(src.empty());
    check(got == want);
    check(enc.index_consistent());
    check(enc.table_size() <= enc.table_max());
    check(enc.table_len() == dec.table_len() && enc.table_size() == dec.table_size());
    check(enc.table_max() == dec.table_max());
    for (std::size_t i = 0; i < enc.table_len(); ++i) {
      check(enc.entry_name(i) == dec.table_entry(i).name);
      check(enc.entry_value(i) == dec.table_entry(i).value);
    }
  }
  return 0;
}
