// Fuzzes the HPACK encoder against the decoder: random header lists, with
// random table-size changes between them, are encoded by our encoder and
// decoded by our decoder; every list comes back equal, and after every
// block the two dynamic tables hold the same entries. Some blocks are
// encoded and taken back: the decoder never sees them, and the encoder must
// go on as if they never were.
//
// Input: a program of steps. A step byte below 32 changes the table size
// (to the next two bytes, scaled), one below 48 encodes a list and takes it
// back, any other encodes a list, cut from the following bytes. The long
// values of one input are bounded, so that each input costs little.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/http2/connection/headers_encode.hpp"
#include "core/http2/hpack/decoder.hpp"
#include "core/http2/hpack/encoder.hpp"
#include "fuzz/header_lists.hpp"

namespace frame = wendrel::core::http2::frame;
using wendrel::core::http2::header_list;
using wendrel::core::http2::StreamId;
using wendrel::core::http2::hpack::Decoder;
using wendrel::core::http2::hpack::Encoder;
using wendrel::core::http2::hpack::EncoderTransaction;
using wendrel::core::http2::hpack::Header;
using wendrel::core::http2::hpack::hpack_encode_block;
using namespace wendrel::fuzz;

namespace {

constexpr int kMaxSteps = 16;
constexpr std::size_t kLongBytes = 8 * 1024;

void check_tables(const Encoder& enc, const Decoder& dec) {
  check(enc.index_consistent());
  check(enc.table_size() <= enc.table_max());
  check(enc.table_len() == dec.table_len() && enc.table_size() == dec.table_size());
  check(enc.table_max() == dec.table_max());
  for (std::size_t i = 0; i < enc.table_len(); ++i) {
    check(enc.entry_name(i) == dec.table_entry(i).name);
    check(enc.entry_value(i) == dec.table_entry(i).value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  Encoder enc;
  Decoder dec;
  std::size_t long_budget = kLongBytes;
  for (int steps = 0; in.n > 0 && steps < kMaxSteps; ++steps) {
    const uint8_t op = in.byte();
    if (op < 32) {
      // The peer's new SETTINGS_HEADER_TABLE_SIZE, acknowledged: our encoder
      // may use it, and the peer's decoder allows it.
      const std::size_t val = ((in.byte() << 8) | in.byte()) % 9000;
      enc.set_table_size(val);
      dec.queue_size_update(val);
      continue;
    }
    GeneratedList list = generate_list(in, long_budget, false);
    const List want = list_of(list);
    const frame::Headers h = frame::headers_frame_new(
        StreamId::from_wire(1), std::move(list.pseudo), std::move(list.fields));
    std::string block;
    if (op < 48) {
      EncoderTransaction tx(enc);
      hpack_encode_block(enc, header_list(h), block);
    } else {
      hpack_encode_block(enc, header_list(h), block);
      List got;
      std::string_view src = block;
      auto r = hpack_decode_block(dec, src, [&](const Header& hd) {
        got.emplace_back(std::string(hd.name), std::string(hd.value));
        return true;
      });
      check(r.ok());
      check(src.empty());
      check(got == want);
    }
    check_tables(enc, dec);
  }
  return 0;
}
