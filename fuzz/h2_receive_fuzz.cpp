// Fuzzes HTTP/2 frame reception, header blocks included.
//
// Input: one byte that picks the limits (a small header list and frame size,
// or the defaults), one byte that seeds the feed splits, then the bytes of
// the connection. Fed in random pieces, a codec must report the events of
// one feed, or fail with the same connection error; it must never crash or
// read out of bounds; what it buffers stays below one frame, and a header
// block waiting for CONTINUATION below what its frames carried. A large
// DATA frame that asks for a store of its own gets one, mostly the one it
// asked for, sometimes one that does not fit and must come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "core/http2/connection/codec.hpp"
#include "core/http2/connection/frame_decode.hpp"

using namespace wendrel::core::http2;
using namespace wendrel::core::http2::frame;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string optional_text(const std::optional<std::uint32_t>& v) {
  return v ? std::to_string(*v) : "-";
}

void describe_bytes(std::string& out, std::string_view s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

// One text per event, with every value it carries.
struct Describe {
  std::string& out;
  const Received& from;

  void operator()(const HeadersEvent& e) const {
    const Headers& h = from.headers[e.index];
    out += "H" + std::to_string(h.stream_id.value()) + "/" + std::to_string(h.flags);
    const PseudoHeaders& p = h.header_block.pseudo;
    out += p.method ? std::string(p.method->name()) : "-";
    for (const auto* slot : {&p.scheme, &p.authority, &p.path, &p.protocol}) {
      out += '|';
      if (*slot) describe_bytes(out, (*slot)->view());
    }
    out += p.status ? std::to_string(*p.status) : "-";
    h.header_block.fields.for_each([&](const auto& name, const auto& value) {
      describe_bytes(out, name.view());
      describe_bytes(out, value.view());
    });
  }
  void operator()(const DataEvent& e) const {
    out += "D" + std::to_string(e.stream_id.value()) + (e.end_stream ? "e" : "") +
           std::to_string(e.flow_controlled_len);
    describe_bytes(out, from.data(e));
  }
  void operator()(const SettingsEvent& e) const {
    out += std::string("S") + (e.ack ? "a" : "");
    for (const auto* v : {&e.header_table_size, &e.max_concurrent_streams, &e.initial_window_size,
                          &e.max_frame_size, &e.max_header_list_size})
      out += optional_text(*v) + ",";
    out += e.enable_push ? (*e.enable_push ? "1" : "0") : "-";
  }
  void operator()(const WindowUpdateEvent& e) const {
    out += "W" + std::to_string(e.stream_id.value()) + "+" + std::to_string(e.increment);
  }
  void operator()(const PingEvent& e) const {
    out += std::string("P") + (e.ack ? "a" : "");
    describe_bytes(out, from.bytes(e.data));
  }
  void operator()(const GoAwayEvent& e) const {
    out += "G" + std::to_string(e.last_stream_id.value()) + "/" + std::to_string(e.error_code);
    describe_bytes(out, from.bytes(e.debug_data));
  }
  void operator()(const RstStreamEvent& e) const {
    out += "R" + std::to_string(e.stream_id.value()) + "/" + std::to_string(e.error_code);
  }
  void operator()(const PriorityEvent& e) const {
    out += "Y" + std::to_string(e.stream_id.value());
  }
  void operator()(const StreamErrorEvent& e) const {
    out += "E" + std::to_string(e.stream_id.value()) + "/" + std::to_string(e.error_code);
  }
};

struct Outcome {
  std::string events;
  std::string error;
};

void release_store(void* owner) noexcept {
  delete[] static_cast<char*>(owner);
}

// Gives a DATA frame the store it asked for, as a driver does. A store of
// the wrong size, or one for a frame that is not at the front, comes back.
void offer_store(Codec& codec, const PayloadWanted& wanted, std::uint32_t seed) {
  const bool stale = seed % 7 == 0;
  const std::size_t size = seed % 11 == 0 ? wanted.size + 1 : wanted.size;
  char* bytes = new char[size];
  PayloadStore offered(bytes, size, bytes, &release_store);
  const std::uint64_t at = stale ? wanted.frame_at + 1 : wanted.frame_at;
  PayloadStore back = store_payload(codec, {at, wanted.size}, std::move(offered));
  check(!back == (!stale && size == wanted.size));
  check(!back || back.data() == bytes);
}

// Feeds `data`; returns false once a connection error ended the feed.
bool feed(Codec& codec, std::string_view data, Outcome& out, std::uint32_t seed = 1) {
  Received received;
  auto status = decode_frames(codec, data, received);
  if (!status) {
    out.error = std::to_string(status.error().reason) + " " + status.error().message;
    return false;
  }
  if (received.payload_wanted) offer_store(codec, *received.payload_wanted, seed);
  for (const Event& ev : received.events) {
    std::visit(Describe{out.events, received}, ev);
    out.events += '\n';
  }
  check(codec.buffered() < kHeadSize + codec.max_recv_frame_size);
  // A waiting block holds at most what its CONTINUATION frames could carry.
  if (codec.partial_headers)
    check(codec.partial_headers->buf.size() <=
          (codec.partial_headers->continuation_frames_count + 1) * codec.max_recv_frame_size);
  return true;
}

Codec make(std::uint8_t mode) {
  Codec codec(true);
  if (mode & 1) codec.set_max_header_list_size(mode & 2 ? 200 : 0);
  if (mode & 4) codec.set_max_recv_frame_size(mode & 8 ? 64 : 0);
  if (mode & 16) codec.set_recv_header_table_size(mode & 32 ? 0 : 100000);
  return codec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = bytes[0];
  std::uint32_t seed = bytes[1] * 2654435761u + 1;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 2, size - 2);

  Outcome whole;
  Codec one = make(mode);
  if (feed(one, data, whole)) check(one.buffered() <= data.size());

  Outcome split;
  Codec pieces = make(mode);
  for (std::size_t at = 0; at < data.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = 1 + (seed >> 16) % 64;
    const std::string_view piece = data.substr(at, n);
    at += piece.size();
    if (!feed(pieces, piece, split, seed >> 8)) break;
  }
  check(split.error == whole.error);
  if (whole.error.empty()) {
    check(split.events == whole.events);
    check(pieces.buffered() == one.buffered());
  }
  return 0;
}
