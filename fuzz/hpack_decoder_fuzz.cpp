// Fuzzes the HPACK decoder on arbitrary blocks, and checks it against itself:
// the block decoded in one piece and the same block fed in fragments (the
// undecoded rest of each pass put in front of the next fragment) give the
// same headers, the same result and the same table.
//
// Input: byte 0 picks a queued table size (0: none), byte 1 the number of
// cuts, byte 2 seeds their positions; the rest is the block, decoded twice
// in a row on one decoder so that the second decoding meets a filled table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/http2/hpack/decoder.hpp"

using wendrel::core::http2::hpack::Decoder;
using wendrel::core::http2::hpack::DecoderError;
using wendrel::core::http2::hpack::Header;
using wendrel::core::http2::hpack::hpack_decode_block;
using wendrel::core::http2::hpack::is_need_more;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

using List = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  List headers;
  bool ok = true;
  DecoderError error = DecoderError::InvalidRepresentation;
};

Outcome decode_whole(Decoder& d, std::string_view block) {
  Outcome out;
  auto r = hpack_decode_block(d, block, [&](const Header& h) {
    check(h.name.size() + h.value.size() + 32 == h.size());
    out.headers.emplace_back(std::string(h.name), std::string(h.value));
    return true;
  });
  if (!r.ok()) {
    out.ok = false;
    out.error = r.error();
  }
  return out;
}

Outcome decode_split(Decoder& d, std::string_view block, const std::vector<std::size_t>& cuts) {
  Outcome out;
  std::string pending;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : block.size();
    pending.append(block.substr(from, to - from));
    from = to;
    std::string_view src = pending;
    auto r = hpack_decode_block(d, src, [&](const Header& h) {
      out.headers.emplace_back(std::string(h.name), std::string(h.value));
      return true;
    });
    out.ok = r.ok();
    if (!r.ok()) {
      out.error = r.error();
      if (!is_need_more(r.error())) return out;
    }
    pending = std::string(src);
  }
  return out;
}

void check_same_table(const Decoder& a, const Decoder& b) {
  check(a.table_len() == b.table_len());
  check(a.table_size() == b.table_size());
  check(a.table_max() == b.table_max());
  check(a.table_size() <= a.table_max());
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.table_len(); ++i) {
    const Header x = a.table_entry(i), y = b.table_entry(i);
    check(x.kind == y.kind && x.name == y.name && x.value == y.value);
    sum += x.size();
  }
  check(sum == a.table_size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::uint64_t queued = data[0] * 64u;
  const std::size_t ncuts = data[1] % 8;
  std::uint32_t seed = data[2] * 2654435761u + 1;
  const std::string_view block(reinterpret_cast<const char*>(data + 3), size - 3);

  std::vector<std::size_t> cuts;
  for (std::size_t i = 0; i < ncuts; ++i) {
    seed = seed * 1103515245u + 12345u;
    cuts.push_back(block.empty() ? 0 : (seed >> 8) % (block.size() + 1));
  }
  std::sort(cuts.begin(), cuts.end());

  Decoder whole, split;
  if (queued) {
    whole.queue_size_update(queued);
    split.queue_size_update(queued);
  }
  for (int round = 0; round < 2; ++round) {
    const Outcome a = decode_whole(whole, block);
    const Outcome b = decode_split(split, block, cuts);
    if (!a.ok && a.error == DecoderError::InvalidMaxDynamicSize) {
      // A size update is allowed at the start of every fragment, so a cut
      // right before a misplaced one lets the fragments go further.
      check(b.headers.size() >= a.headers.size());
      check(std::equal(a.headers.begin(), a.headers.end(), b.headers.begin()));
      return 0;
    }
    check(a.ok == b.ok);
    if (!a.ok) check(a.error == b.error);
    check(a.headers == b.headers);
    check_same_table(whole, split);
  }
  return 0;
}
