// `hpack::Header`: one header as the decoder hands it on, and the pseudo-header
// names both directions of HPACK share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/http/method.hpp"

namespace wendrel::core::http2::hpack {

// Which header it is: a regular field or one of the six pseudo-header fields.
enum class HeaderKind : std::uint8_t { Field, Authority, Method, Scheme, Path, Protocol, Status };

// ":authority" and so on; empty for Field.
constexpr std::string_view pseudo_header_name(HeaderKind kind) noexcept {
  switch (kind) {
    case HeaderKind::Field:
      return {};
    case HeaderKind::Authority:
      return ":authority";
    case HeaderKind::Method:
      return ":method";
    case HeaderKind::Scheme:
      return ":scheme";
    case HeaderKind::Path:
      return ":path";
    case HeaderKind::Protocol:
      return ":protocol";
    case HeaderKind::Status:
      return ":status";
  }
  return {};
}

// The kind of a name that begins with a colon; Field when it is none of the six.
constexpr HeaderKind pseudo_header_kind(std::string_view name) noexcept {
  switch (name.size()) {
    case 5:
      if (name == ":path") return HeaderKind::Path;
      break;
    case 7:
      if (name == ":method") return HeaderKind::Method;
      if (name == ":scheme") return HeaderKind::Scheme;
      if (name == ":status") return HeaderKind::Status;
      break;
    case 9:
      if (name == ":protocol") return HeaderKind::Protocol;
      break;
    case 10:
      if (name == ":authority") return HeaderKind::Authority;
      break;
  }
  return HeaderKind::Field;
}

// A decoded header. Its strings are views into the block being decoded, the
// decoder's table or its scratch buffer: they stay valid until the step that
// received the header returns, so a step that keeps one copies it, or, when
// they lie in a table entry (`storage`), shares that entry's bytes.
//
// Every header has passed the decoder's checks: a Field has a lower-case
// name of the narrow received-name alphabet and a valid header value; a
// Method holds a token; a Status three digits (also in `status`); the
// other pseudo-header values are valid UTF-8.
struct Header {
  HeaderKind kind = HeaderKind::Field;
  std::uint16_t status = 0;  // Status only
  std::string_view name;     // as on the wire, with the colon for a pseudo-header field
  std::string_view value;    // Method: the method's text; Status: its three digits
  // The bytes of the dynamic table entry that the name (and, unless a
  // literal brought its own, the value) lies in; null for a static entry
  // and a literal name.
  const Bytes* storage = nullptr;
  // Sent in the never-indexed form: the peer asks every hop to keep the
  // value out of its tables.
  bool never_indexed = false;

  // A lasting copy of `part` (the name or the value): a share of the
  // entry's bytes where it lies in them, else a copy.
  Bytes keep(std::string_view part) const {
    if (storage) {
      const std::string_view all = storage->view();
      const std::less_equal<const char*> le;
      if (le(all.data(), part.data()) && le(part.data() + part.size(), all.data() + all.size()))
        return storage->share(part);
    }
    return Bytes(part);
  }

  // Its size as a table entry or header-list member: name + value + 32.
  std::size_t size() const noexcept { return name.size() + value.size() + 32; }
  // Method only: the method the value names.
  http::Method method() const { return *http::Method::parse(value); }
};

}  // namespace wendrel::core::http2::hpack
