// Fuzzes request head parsing on a codec, and response serialization with
// the parsed fields.
//
// Input: one byte that seeds the feed splits, one byte that picks the
// response's status and framing arguments, then the received bytes. The
// bytes fed in random pieces must give the head (or the failure) of one
// feed, whether the codec copies the bytes it keeps or keeps views of them.
// A parsed head's header map is then serialized as a response to it,
// which must either fail or give a head ending with its empty line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/http1/request_decode.hpp"
#include "core/http1/response_encode.hpp"

using namespace wendrel::core;
using namespace wendrel::core::http1;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Summary {
  std::string method, target;
  std::uint64_t length;
  bool keep_alive, expect_continue, upgrade, http10;
  std::vector<std::pair<std::string, std::string>> headers;
  friend bool operator==(const Summary&, const Summary&) = default;
};

struct Outcome {
  std::optional<Summary> head;
  std::optional<RequestHead> parsed;
  std::string error;
  std::size_t buffered = 0;
};

Outcome run(const std::vector<std::string_view>& pieces, Leftover leftover = Leftover::Copy) {
  Codec codec;
  Outcome out;
  for (std::string_view piece : pieces) {
    auto r = decode_request_head(codec, piece, leftover);
    if (!r) {
      out.error = parse_debug(r.error());
      check(!codec.req_method);
      return out;
    }
    if (!*r) continue;
    const RequestHead& h = **r;
    check(h.length.body_kind() != "close");
    check(codec.req_method && *codec.req_method == h.method);
    Summary s{std::string(h.method.name()),
              std::string(h.target.view()),
              h.length.raw(),
              h.keep_alive,
              h.expect_continue,
              h.is_upgrade,
              h.http10,
              {}};
    h.headers.for_each(
        [&](const auto& n, const auto& v) { s.headers.emplace_back(n.view(), v.view()); });
    out.head = std::move(s);
    out.parsed = std::move(**r);
    out.buffered = codec.read_buf.size();
    return out;
  }
  return out;
}

void respond(const RequestHead& req, std::uint8_t pick) {
  static constexpr std::uint16_t kStatuses[] = {200, 101, 204, 304, 404, 102, 299, 999};
  const std::uint16_t status = kStatuses[pick & 7];
  const std::uint64_t n = 5;
  BodyLength length;
  switch ((pick >> 3) & 3) {
    case 0:
      length = BodyLength::from_args(false, nullptr);
      break;
    case 1:
      length = BodyLength::from_args(false, &n);
      break;
    default:
      length = BodyLength::from_args(true, nullptr);
      break;
  }
  const bool http10 = (pick >> 5) & 1;
  auto r = encode_response(status, req.headers, recorded_method(req.method), http10, length);
  if (!r) return;
  const std::string& head = r->head;
  check(head.size() >= 19 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0);
  check(head.compare(0, 5, "HTTP/") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint32_t seed = data[0] * 2654435761u + 1;
  const std::uint8_t pick = data[1];
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

  const Outcome whole = run({input});
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < input.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = 1 + (seed >> 16) % 17;
    pieces.push_back(input.substr(at, n));
    at += n;
  }
  const Outcome split = run(pieces);
  check(whole.head == split.head);
  check(whole.error == split.error);
  // Keeping views of the pieces (they live as long as the input) instead of
  // copies changes nothing.
  const Outcome borrowed = run(pieces, Leftover::Borrow);
  check(borrowed.head == split.head && borrowed.error == split.error &&
        borrowed.buffered == split.buffered);
  // The split feed stopped at the piece that completed the head; what it
  // holds then is a prefix of what one feed leaves.
  if (whole.head) check(split.buffered <= whole.buffered);
  if (whole.parsed) respond(*whole.parsed, pick);
  return 0;
}
