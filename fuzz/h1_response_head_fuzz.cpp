// Fuzzes response head parsing on a codec.
//
// Input: one byte for the recorded request method (none, GET, HEAD or
// CONNECT), one byte that seeds the feed splits, then the received bytes.
// The bytes fed in random pieces must give the heads (and the failure) of
// one feed, whether the codec copies the bytes it keeps or keeps views of
// them; after each head the body bytes are taken, as a driver does, and
// parsing goes on with what follows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/http1/response_decode.hpp"

using namespace wendrel::core;
using namespace wendrel::core::http1;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Summary {
  std::uint16_t status;
  std::uint64_t length;
  bool keep_alive, upgrade, http10;
  std::vector<std::pair<std::string, std::string>> headers;
  friend bool operator==(const Summary&, const Summary&) = default;
};

struct Outcome {
  std::vector<Summary> heads;
  std::string error;
};

Codec make_codec(std::uint8_t method) {
  Codec c;
  static const std::string_view kMethods[] = {"GET", "HEAD", "CONNECT"};
  if (method % 4 != 0) c.req_method = http::Method::parse(kMethods[method % 4 - 1]);
  return c;
}

// Feeds `pieces` in order; a head hands its body bytes over at once, so
// the next head starts where that one's body would have.
Outcome run(std::uint8_t method, const std::vector<std::string_view>& pieces,
            Leftover leftover = Leftover::Copy) {
  Codec codec = make_codec(method);
  Outcome out;
  for (std::string_view piece : pieces) {
    std::string_view data = piece;
    for (;;) {
      auto r = decode_response_head(codec, data, leftover);
      data = {};
      if (!r) {
        out.error = parse_debug(r.error());
        return out;
      }
      if (!*r) break;
      const ResponseHead& h = **r;
      check(h.status >= 100 && h.status <= 999);
      Summary s{h.status, h.length.raw(), h.keep_alive, h.is_upgrade, h.http10, {}};
      h.headers.for_each(
          [&](const auto& n, const auto& v) { s.headers.emplace_back(n.view(), v.view()); });
      out.heads.push_back(std::move(s));
      if (out.heads.size() > 64) return out;
      codec.clear_read_buf();  // take_body: the rest is body, not a head
      break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t method = data[0];
  std::uint32_t seed = data[1] * 2654435761u + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);

  const Outcome whole = run(method, {input});
  check(whole.heads.size() <= 1);

  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < input.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = 1 + (seed >> 16) % 17;
    pieces.push_back(input.substr(at, n));
    at += n;
  }
  const Outcome split = run(method, pieces);
  // Keeping views of the pieces (they live as long as the input) instead of
  // copies changes nothing.
  const Outcome borrowed = run(method, pieces, Leftover::Borrow);
  check(borrowed.heads == split.heads && borrowed.error == split.error);
  // A split feed stops at the first head just like the whole one (its body
  // is taken), so the first head or failure must agree.
  if (!whole.heads.empty()) {
    check(!split.heads.empty() && split.heads[0] == whole.heads[0]);
  } else if (!whole.error.empty()) {
    check(split.heads.empty() && split.error == whole.error);
  } else {
    check(split.heads.empty() && split.error.empty());
  }
  return 0;
}
