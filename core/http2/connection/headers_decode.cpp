// Header-list rules and limits over decoded headers.
//
// A list that breaks a rule is still decoded to its end, so that the
// connection's dynamic table stays in step with the peer; the mark it gets
// is reported once the block is complete. Only a list far past the size
// limit stops the decoder at once: that is the one case where going on
// would let a peer make us work and hold memory without bound. What a pass
// learns is kept in the record, so a block cut into frames anywhere ends
// as it would in one.
#include "core/http2/connection/headers_decode.hpp"

#include <limits>

namespace wendrel::core::http2 {
namespace {

using frame::Error;
using frame::HeaderBlock;
using frame::PseudoHeaders;
using hpack::HeaderKind;

constexpr std::size_t kUsualFields = 8;

// Puts the header's value into the pseudo-header slot of its kind, which the
// caller has found empty.
void fill_slot(PseudoHeaders& p, const hpack::Header& h) {
  switch (h.kind) {
    case HeaderKind::Method:
      p.method.emplace(h.method());
      break;
    case HeaderKind::Scheme:
      p.scheme.emplace(h.kept_value());
      break;
    case HeaderKind::Authority:
      p.authority.emplace(h.kept_value());
      break;
    case HeaderKind::Path:
      p.path.emplace(h.kept_value());
      break;
    case HeaderKind::Protocol:
      p.protocol.emplace(h.kept_value());
      break;
    case HeaderKind::Status:
      p.status = h.status;
      break;
    case HeaderKind::Field:
      break;
  }
}

bool slot_filled(const PseudoHeaders& p, HeaderKind kind) noexcept {
  switch (kind) {
    case HeaderKind::Method:
      return p.method.has_value();
    case HeaderKind::Scheme:
      return p.scheme.has_value();
    case HeaderKind::Authority:
      return p.authority.has_value();
    case HeaderKind::Path:
      return p.path.has_value();
    case HeaderKind::Protocol:
      return p.protocol.has_value();
    case HeaderKind::Status:
      return p.status.has_value();
    case HeaderKind::Field:
      break;
  }
  return false;
}

// One decoding pass over the block's record.
struct Pass {
  HeaderBlock& block;
  const std::uint64_t max_list;
  const std::uint64_t way_too_large_limit;
  bool way_too_large = false;

  Pass(HeaderBlock& b, std::uint64_t max)
      : block(b),
        max_list(max),
        way_too_large_limit(max > std::numeric_limits<std::uint64_t>::max() / 4
                                ? std::numeric_limits<std::uint64_t>::max()
                                : max * 4) {}

  enum class Admit { Keep, Drop, Stop };

  // Counts a header's size against the limits.
  Admit admit(std::uint64_t size) noexcept {
    std::uint64_t& measured = block.measured_size;
    measured += size;
    if (measured > way_too_large_limit) {
      way_too_large = true;
      return Admit::Stop;
    }
    if (measured >= max_list) {
      block.is_over_size = true;
      return Admit::Drop;
    }
    return block.is_over_size ? Admit::Drop : Admit::Keep;
  }

  bool on_header(const hpack::Header& h) {
    if (h.kind == HeaderKind::Field) {
      // The decoder knows the name's token; a name outside the vocabulary
      // that came from a table entry shares the entry's bytes, as a value does.
      http::HeaderName name = h.token != http::HeaderToken::Other
                                  ? http::HeaderName::from_classified(h.token, h.name)
                                  : http::HeaderName::from_other_lower(h.kept_name());
      if (frame::is_connection_specific(name, h.value)) {
        block.is_malformed = true;
        return true;
      }
      block.regular_seen = true;
      const Admit a = admit(h.size());
      if (a != Admit::Keep) return a != Admit::Stop;
      block.field_size += h.size();
      // Most lists hold a handful of fields: one allocation for them.
      if (block.fields.empty()) block.fields.reserve(kUsualFields);
      if (!block.fields.append(std::move(name),
                               http::HeaderValue::from_valid(h.kept_value(), h.never_indexed)))
        block.is_over_size = true;
      return true;
    }
    if (block.regular_seen || slot_filled(block.pseudo, h.kind)) {
      block.is_malformed = true;
      return true;
    }
    const Admit a = admit(h.size());
    if (a == Admit::Keep) fill_slot(block.pseudo, h);
    return a != Admit::Stop;
  }
};

}  // namespace

Error decode_header_block(frame::Headers& frame, std::string_view& src,
                          std::uint64_t max_header_list_size, hpack::Decoder& decoder) {
  Pass pass(frame.header_block, max_header_list_size);
  auto r = hpack::hpack_decode_block(decoder, src,
                                     [&pass](const hpack::Header& h) { return pass.on_header(h); });
  if (!r) return frame::hpack_error(static_cast<std::uint8_t>(r.error()));
  if (pass.way_too_large) return Error::HeaderListWayTooLarge;
  return Error::None;
}

}  // namespace wendrel::core::http2
