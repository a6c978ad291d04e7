// Fuzzes header blocks through `decode_frames` against a decoder that applies
// every block. Random header lists are encoded by our encoder and sent as
// HEADERS frames, some depending on their own stream, some padded, some
// with a field a request must not have or a second :path, cut into
// CONTINUATION frames anywhere and fed in random pieces, among PINGs and
// table-size changes. Whatever fails a block's stream, the codec's table
// must stay in step with the reference decoder's; a failing block ends in
// one stream error once it is complete, and every other block's event
// holds what the reference decoded, never-indexed values marked sensitive.
//
// Input: a program of steps. A step byte below 16 changes the table size
// (to the next two bytes, scaled); any other sends one block, with the next
// byte for its frame's form, the next for how many cuts, and a seed byte
// for the cuts and the pieces, then the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/http2/connection/codec.hpp"
#include "core/http2/connection/frame_decode.hpp"
#include "core/http2/connection/headers_encode.hpp"
#include "core/http2/frame/frame_encode.hpp"
#include "core/http2/hpack/decoder.hpp"
#include "core/http2/hpack/encoder.hpp"
#include "fuzz/header_lists.hpp"

using namespace wendrel::core::http2;
using namespace wendrel::fuzz;
using wendrel::core::http2::frame::Received;

namespace {

constexpr int kMaxSteps = 16;
constexpr std::size_t kLongBytes = 8 * 1024;

// The frame's form, one bit each.
constexpr std::uint8_t kSelfDependent = 1;
constexpr std::uint8_t kOtherDependency = 2;
constexpr std::uint8_t kPadded = 4;
constexpr std::uint8_t kForbiddenFields = 8;
constexpr std::uint8_t kSecondPath = 16;
constexpr std::uint8_t kEndStream = 32;
constexpr std::uint8_t kPingBefore = 64;

struct Decoded {
  std::string name;
  std::string value;
  bool never_indexed;
};

// What the rules of HTTP/2 make of a decoded list: whether the request is
// malformed, and the regular fields an event keeps.
struct Judged {
  bool malformed = false;
  List pseudo;
  std::vector<Decoded> fields;
};

bool is_connection_specific(const Decoded& d) {
  if (d.name == "te") return d.value != "trailers";
  return d.name == "connection" || d.name == "transfer-encoding" || d.name == "upgrade" ||
         d.name == "keep-alive" || d.name == "proxy-connection";
}

Judged judge(const std::vector<Decoded>& list) {
  Judged j;
  for (const Decoded& d : list) {
    if (d.name.front() == ':') {
      bool repeated = false;
      for (const auto& [n, v] : j.pseudo) repeated |= n == d.name;
      if (!j.fields.empty() || repeated)
        j.malformed = true;
      else
        j.pseudo.emplace_back(d.name, d.value);
    } else if (is_connection_specific(d)) {
      j.malformed = true;
    } else {
      j.fields.push_back(d);
    }
  }
  return j;
}

std::string frame_of(frame::FrameKind kind, std::uint8_t flags, std::uint32_t stream,
                     std::string_view payload) {
  std::string out(frame::kHeadSize, '\0');
  frame::frame_head_encode(
      {static_cast<std::uint32_t>(payload.size()), kind, flags, StreamId::from_wire(stream)},
      out.data());
  out += payload;
  return out;
}

// The HEADERS frame and its CONTINUATION frames for `block`, cut at
// `cuts` places (and wherever a frame would pass the default size).
std::string frames_of(std::string_view block, std::uint32_t stream, std::uint8_t form,
                      std::size_t cuts, std::uint32_t& seed) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < cuts; ++i) {
    seed = seed * 1103515245u + 12345u;
    at.push_back(block.empty() ? 0 : (seed >> 8) % (block.size() + 1));
  }
  std::sort(at.begin(), at.end());
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  at.push_back(block.size());
  for (std::size_t to : at) {
    for (; to - from > 16000; from += 16000) parts.push_back(block.substr(from, 16000));
    parts.push_back(block.substr(from, to - from));
    from = to;
  }
  std::uint8_t flags = form & kEndStream ? frame::flags::kEndStream : 0;
  if (parts.size() == 1) flags |= frame::flags::kEndHeaders;
  std::string payload;
  const std::size_t pad = form & kPadded ? seed % 7 : 0;
  if (form & kPadded) {
    flags |= frame::flags::kPadded;
    payload.push_back(static_cast<char>(pad));
  }
  if (form & (kSelfDependent | kOtherDependency)) {
    flags |= frame::flags::kPriority;
    const std::uint32_t on = form & kSelfDependent ? stream : stream + 2;
    payload.push_back(static_cast<char>(on >> 24));
    payload.push_back(static_cast<char>(on >> 16));
    payload.push_back(static_cast<char>(on >> 8));
    payload.push_back(static_cast<char>(on));
    payload.push_back(static_cast<char>(seed));
  }
  payload += parts[0];
  payload.append(pad, '\0');
  std::string out = frame_of(frame::FrameKind::Headers, flags, stream, payload);
  for (std::size_t i = 1; i < parts.size(); ++i)
    out += frame_of(frame::FrameKind::Continuation,
                    i + 1 == parts.size() ? frame::flags::kEndHeaders : 0, stream, parts[i]);
  return out;
}

// Feeds `wire` in random pieces; returns the events, which must come
// without a connection error.
std::vector<std::string> feed(Codec& codec, std::string_view wire, std::uint32_t& seed) {
  std::vector<std::string> seen;
  for (std::size_t at = 0; at < wire.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::string_view piece = wire.substr(at, 1 + (seed >> 16) % 200);
    at += piece.size();
    Received r;
    check(decode_frames(codec, piece, r).ok());
    for (const frame::Event& ev : r.events) {
      if (const auto* e = std::get_if<frame::StreamErrorEvent>(&ev)) {
        seen.push_back("E" + std::to_string(e->stream_id.value()));
      } else if (std::holds_alternative<frame::PingEvent>(ev)) {
        seen.push_back("P");
      } else {
        const frame::Headers& h = r.headers[std::get<frame::HeadersEvent>(ev).index];
        std::string s = "H" + std::to_string(h.stream_id.value());
        s += h.is_end_stream() ? "e" : "";
        const frame::PseudoHeaders& p = h.header_block.pseudo;
        if (p.method) s += "|:method=" + std::string(p.method->name());
        if (p.scheme) s += "|:scheme=" + std::string(p.scheme->view());
        if (p.authority) s += "|:authority=" + std::string(p.authority->view());
        if (p.path) s += "|:path=" + std::string(p.path->view());
        if (p.protocol) s += "|:protocol=" + std::string(p.protocol->view());
        if (p.status) s += "|:status=" + std::to_string(*p.status);
        h.header_block.fields.for_each([&](const http::HeaderName& n, const http::HeaderValue& v) {
          s += "|" + std::string(n.view()) + "=" + std::string(v.view()) +
               (v.is_sensitive() ? "!" : "");
        });
        seen.push_back(std::move(s));
      }
    }
  }
  return seen;
}

std::string expected_event(const Judged& j, std::uint32_t stream, std::uint8_t form) {
  if (j.malformed || (form & kSelfDependent)) return "E" + std::to_string(stream);
  std::string s = "H" + std::to_string(stream) + (form & kEndStream ? "e" : "");
  // The event's slots come in the encoder's order, whatever the wire's.
  for (const char* name : {":method", ":scheme", ":authority", ":path", ":protocol", ":status"})
    for (const auto& [n, v] : j.pseudo)
      if (n == name) s += "|" + n + "=" + v;
  for (const Decoded& d : j.fields)
    s += "|" + d.name + "=" + d.value + (d.never_indexed ? "!" : "");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  Codec codec(false);
  hpack::Encoder enc;
  hpack::Decoder ref;
  std::size_t long_budget = kLongBytes;
  std::uint32_t stream = 1;
  for (int steps = 0; in.n > 0 && steps < kMaxSteps; ++steps) {
    const std::uint8_t op = in.byte();
    if (op < 16) {
      const std::uint32_t val = ((in.byte() << 8) | in.byte()) % 9000;
      enc.set_table_size(val);
      codec.set_recv_header_table_size(val);
      ref.queue_size_update(val);
      continue;
    }
    const std::uint8_t form = in.byte();
    const std::size_t cuts = in.byte() % 6;
    std::uint32_t seed = in.byte() * 2654435761u + 1;
    GeneratedList list = generate_list(in, long_budget, form & kForbiddenFields);
    const frame::Headers record = frame::headers_frame_new(
        StreamId::from_wire(stream), std::move(list.pseudo), std::move(list.fields));
    std::string block;
    hpack::hpack_encode_block(enc, header_list(record), block);
    // A second :path, without indexing, that no table sees.
    if (form & kSecondPath) block += "\x04\x02/x";

    std::vector<Decoded> decoded;
    std::string_view src = block;
    check(hpack::hpack_decode_block(ref, src, [&](const hpack::Header& h) {
            decoded.push_back({std::string(h.name), std::string(h.value), h.never_indexed});
            return true;
          }).ok());
    check(src.empty());

    std::string wire = form & kPingBefore ? frame_of(frame::FrameKind::Ping, 0, 0, "12345678") : "";
    wire += frames_of(block, stream, form, cuts, seed);
    std::vector<std::string> want;
    if (form & kPingBefore) want.push_back("P");
    want.push_back(expected_event(judge(decoded), stream, form));
    check(feed(codec, wire, seed) == want);

    const hpack::Decoder& ours = codec.hpack_decoder;
    check(ours.table_len() == ref.table_len() && ours.table_size() == ref.table_size());
    check(ours.table_max() == ref.table_max());
    for (std::size_t i = 0; i < ref.table_len(); ++i) {
      check(ours.table_entry(i).name == ref.table_entry(i).name);
      check(ours.table_entry(i).value == ref.table_entry(i).value);
    }
    stream += 2;
  }
  return 0;
}
