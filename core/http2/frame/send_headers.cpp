// Pseudo-header fields of the send side; see send_headers.hpp.
#include "core/http2/frame/send_headers.hpp"

#include <string>
#include <utility>

#include "core/http/status.hpp"
#include "core/http2/frame/write.hpp"

namespace wendrel::core::http2::frame {

PseudoHeaders request_pseudo_headers(http::Method method, const http::Uri& url) {
  PseudoHeaders p;
  const bool is_connect = method == http::MethodKind::Connect;
  const bool is_options = method == http::MethodKind::Options;
  p.method = std::move(method);
  if (url.has_authority()) p.authority = Bytes(url.host_port());
  if (is_connect) return p;
  if (url.has_scheme()) p.scheme = Bytes(url.scheme());
  if (!url.has_path_and_query()) {
    p.path = Bytes(is_options ? "*" : "/");
  } else if (url.path().empty()) {
    // An absolute URL without a path ("http://a" or "http://a?q"): the path
    // is "/", as a request target must begin with one.
    std::string path = "/";
    path += url.path_and_query();
    p.path = Bytes(path);
  } else {
    p.path = Bytes(url.path_and_query());
  }
  return p;
}

PseudoHeaders response_pseudo_headers(std::uint16_t status) {
  PseudoHeaders p;
  p.status = status;
  return p;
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
  using hpack::HeaderKind;
  const PseudoHeaders& p = frame.header_block.pseudo;
  hpack::Encoder::Pseudo pseudo[6];
  std::size_t n = 0;
  if (p.method) pseudo[n++] = {HeaderKind::Method, p.method->name()};
  if (p.scheme) pseudo[n++] = {HeaderKind::Scheme, p.scheme->view()};
  if (p.authority) pseudo[n++] = {HeaderKind::Authority, p.authority->view()};
  if (p.path) pseudo[n++] = {HeaderKind::Path, p.path->view()};
  if (p.protocol) pseudo[n++] = {HeaderKind::Protocol, p.protocol->view()};
  if (p.status) pseudo[n++] = {HeaderKind::Status, http::status_digits(*p.status)};

  // The block is encoded where a single HEADERS frame carries it, after
  // room for its head; only a block that needs CONTINUATION frames is
  // copied out again to be cut.
  const std::size_t head_at =
      frame_head_encode(frame.stream_id, FrameKind::Headers, frame.flags, out);
  encoder.encode_block(pseudo, n, frame.header_block.fields, out);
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

}  // namespace wendrel::core::http2::frame
