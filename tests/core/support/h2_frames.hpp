// HTTP/2 frames as wire bytes, for the tests that feed them to a codec.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/http2/frame/frame_encode.hpp"

namespace wendrel::test {

// A frame head announcing `payload`, then the payload.
inline std::string frame_bytes(core::http2::frame::FrameKind kind, std::uint8_t flags,
                               std::uint32_t stream, std::string_view payload) {
  namespace frame = core::http2::frame;
  std::string out(frame::kHeadSize, '\0');
  frame::frame_head_encode({static_cast<std::uint32_t>(payload.size()), kind, flags,
                            core::http2::StreamId::from_wire(stream)},
                           out.data());
  out += payload;
  return out;
}

}  // namespace wendrel::test
