// `hpack::Header`: one header as the decoder hands it on, and the pseudo-header
// names both directions of HPACK share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base/bytes.hpp"
#include "core/http/header_token.hpp"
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
// it comes from a dynamic table entry, shares that entry's bytes
// (`kept_name`, `kept_value`).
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
  // The name and the value as the dynamic table entry they came from keeps
  // them, sharing its bytes; null for a static entry, a literal name, and
  // the value a literal brought.
  const Bytes* entry_name = nullptr;
  const Bytes* entry_value = nullptr;
  // Sent in the never-indexed form: the peer asks every hop to keep the
  // value out of its tables.
  bool never_indexed = false;
  // A Field's name as a token of the vocabulary (Other for a name outside
  // it), looked up once: for the static table when it is compiled, for a
  // dynamic entry when it is inserted, for a literal name when it is read.
  http::HeaderToken token = http::HeaderToken::Other;

  // Lasting copies of the name and the value: shares of the entry's bytes
  // where they came from one, else copies.
  Bytes kept_name() const { return entry_name ? *entry_name : Bytes(name); }
  Bytes kept_value() const { return entry_value ? *entry_value : Bytes(value); }

  // Its size as a table entry or header-list member: name + value + 32.
  std::size_t size() const noexcept { return name.size() + value.size() + 32; }
  // Method only: the method the value names.
  http::Method method() const { return *http::Method::parse(value); }
};

}  // namespace wendrel::core::http2::hpack
