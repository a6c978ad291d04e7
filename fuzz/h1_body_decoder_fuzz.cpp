// Fuzzes the HTTP/1 body decoder, all three kinds.
//
// Input: one mode byte (kind in the low two bits: length, chunked, close),
// for "length" eight bytes of the expected length, one byte that seeds the
// feed splits, one byte that places an early end of input, then the body.
// Fed in random pieces with the end at the end, the decoder must deliver the
// bytes, completion and failure of one feed; with the end placed early it
// must stop without crashing or hanging.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/http1/body_decoder.hpp"

using namespace wendrel::core::http1;
using Type = BodyDecoder::Step::Type;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Outcome {
  std::string body;
  std::string error;
  bool complete = false;
  std::size_t trailers = 0;
  std::string rest;
};

BodyDecoder make(std::uint8_t mode, std::uint64_t length) {
  switch (mode % 3) {
    case 0:
      return BodyDecoder::length(length);
    case 1:
      return BodyDecoder::chunked();
    default:
      return BodyDecoder::close_delimited();
  }
}

// Decodes what is buffered; false once the decoder failed or completed.
bool drain(BodyDecoder& d, Outcome& out) {
  for (int guard = 0; guard < 1 << 20; ++guard) {
    auto step = d.decode();
    if (!step) {
      out.error = step.error().text();
      check(!d.is_complete());
      return false;
    }
    switch (step->type) {
      case Type::Data:
        check(!step->data.empty());
        out.body.append(step->data);
        continue;
      case Type::Trailers:
        out.trailers = d.take_trailers()->size();
        check(out.trailers < BodyDecoder::kMaxTrailerLines);
        [[fallthrough]];
      case Type::End:
      case Type::Done:
        check(d.is_complete());
        return false;
      case Type::NeedMore:
        return true;
    }
  }
  std::abort();  // a decoder that never stops
}

// `borrow`: feed views of the pieces (which outlive the run) where the
// decoder takes them.
Outcome run(std::uint8_t mode, std::uint64_t length, const std::vector<std::string_view>& pieces,
            std::size_t eof_after, bool borrow = false) {
  BodyDecoder d = make(mode, length);
  Outcome out;
  bool going = true;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // After the end too: the start of the next message.
    if (borrow) {
      d.feed_borrowed(pieces[i]);
    } else {
      d.feed(pieces[i]);
    }
    if (i + 1 == eof_after) d.mark_eof();
    if (going) going = drain(d, out);
  }
  if (going && eof_after > pieces.size()) {
    d.mark_eof();
    drain(d, out);
  }
  out.complete = d.is_complete();
  out.rest = std::string(d.buffer().view());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::size_t at = 1;
  std::uint64_t length = 0;
  if (mode % 3 == 0) {
    if (size < at + 8) return 0;
    std::memcpy(&length, data + at, 8);
    at += 8;
  }
  if (size < at + 2) return 0;
  std::uint32_t seed = data[at] * 2654435761u + 1;
  const std::uint8_t eof_byte = data[at + 1];
  at += 2;
  const std::string_view input(reinterpret_cast<const char*>(data + at), size - at);

  const Outcome whole = run(mode, length, {input}, 2);
  std::vector<std::string_view> pieces;
  for (std::size_t p = 0; p < input.size();) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t n = 1 + (seed >> 16) % 23;
    pieces.push_back(input.substr(p, n));
    p += n;
  }
  const Outcome split = run(mode, length, pieces, pieces.size() + 1, seed & 1);
  check(split.body == whole.body);
  check(split.error == whole.error);
  check(split.complete == whole.complete);
  check(split.trailers == whole.trailers);
  // After completion the rest stays buffered whole.
  if (whole.complete) check(split.rest == whole.rest);

  // The end of input at a random piece: no crash, no hang, and what was
  // delivered is a prefix of the whole body.
  const Outcome early = run(mode, length, pieces, eof_byte % (pieces.size() + 1));
  check(whole.body.compare(0, early.body.size(), early.body) == 0 || !whole.error.empty());
  return 0;
}
