// The send side of header blocks; see headers_encode.hpp.
#include "core/http2/connection/headers_encode.hpp"

#include <string>
#include <utility>

#include "core/http/status.hpp"
#include "core/http2/frame/frame_encode.hpp"

namespace wendrel::core::http2 {

using namespace frame;

hpack::HeaderList header_list(const Headers& frame) {
  using hpack::HeaderKind;
  const PseudoHeaders& p = frame.header_block.pseudo;
  hpack::HeaderList list(frame.header_block.fields);
  if (p.method) list.add_pseudo(HeaderKind::Method, p.method->name());
  if (p.scheme) list.add_pseudo(HeaderKind::Scheme, p.scheme->view());
  if (p.authority) list.add_pseudo(HeaderKind::Authority, p.authority->view());
  if (p.path) list.add_pseudo(HeaderKind::Path, p.path->view());
  if (p.protocol) list.add_pseudo(HeaderKind::Protocol, p.protocol->view());
  if (p.status) list.add_pseudo(HeaderKind::Status, http::status_digits(*p.status));
  return list;
}

std::size_t header_frames_len_guess(const Headers& frame) noexcept {
  // Per value: the name (or its index), the value, and up to four octets of
  // representation and lengths; for the block: two size updates.
  constexpr std::size_t kPerValue = 4;
  constexpr std::size_t kSizeUpdates = 12;
  std::size_t raw = kSizeUpdates;
  const PseudoHeaders& p = frame.header_block.pseudo;
  if (p.method) raw += kPseudoMethod.size() + p.method->name().size() + kPerValue;
  for (const auto& [name, slot] :
       {std::pair{kPseudoScheme, &p.scheme}, std::pair{kPseudoAuthority, &p.authority},
        std::pair{kPseudoPath, &p.path}, std::pair{kPseudoProtocol, &p.protocol}})
    if (*slot) raw += name.size() + (*slot)->size() + kPerValue;
  if (p.status) raw += kPseudoStatus.size() + 3 + kPerValue;
  // field_size counts 32 octets a value beside its name and value.
  const http::HeaderMap& fields = frame.header_block.fields;
  raw += frame.header_block.field_size - (kFieldOverhead - kPerValue) * fields.size();
  const std::size_t block = raw + raw / 4;
  return block + kHeadSize * (1 + block / kMinMaxFrameSize);
}

void encode_headers_frame(const Headers& frame, hpack::Encoder& encoder,
                          std::uint64_t max_send_frame_size, std::string& out) {
  // The block is encoded where a single HEADERS frame carries it, after
  // room for its head; only a block that needs CONTINUATION frames is
  // copied out again to be cut.
  const std::size_t head_at =
      frame_head_encode(frame.stream_id, FrameKind::Headers, frame.flags, out);
  hpack::hpack_encode_block(encoder, header_list(frame), out);
  const std::size_t block_len = out.size() - head_at - kHeadSize;
  const std::uint32_t budget = header_frame_budget(max_send_frame_size);
  if (block_len <= budget) {
    frame_length_fill(out, head_at);
    return;
  }
  const std::string block = out.substr(head_at + kHeadSize);
  out.resize(head_at);
  header_frames_encode(frame.stream_id, frame.flags, block, budget, out);
}

}  // namespace wendrel::core::http2
