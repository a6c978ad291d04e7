// Validation of header names and values, and the well-known name table.
#include "core/http/header.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/http/token.hpp"

namespace wendrel::core::http {
namespace {

// Names common enough on the wire that storing them should not allocate:
// the HPACK static table's names plus the frequent ones it lacks. Ordered by
// length, then bytes, for the binary search below.
consteval auto make_known_names() {
  std::array<std::string_view, 72> names = {
      "te",
      "age",
      "dnt",
      "via",
      "date",
      "etag",
      "from",
      "host",
      "link",
      "vary",
      "allow",
      "range",
      "accept",
      "cookie",
      "expect",
      "origin",
      "pragma",
      "referer",
      "refresh",
      "server",
      "trailer",
      "upgrade",
      "expires",
      "location",
      "if-match",
      "if-range",
      "alt-svc",
      "priority",
      "x-request-id",
      "keep-alive",
      "set-cookie",
      "user-agent",
      "connection",
      "retry-after",
      "content-type",
      "max-forwards",
      "cache-control",
      "authorization",
      "content-range",
      "if-none-match",
      "last-modified",
      "accept-ranges",
      "accept-charset",
      "content-length",
      "x-forwarded-for",
      "accept-encoding",
      "accept-language",
      "content-encoding",
      "content-language",
      "content-location",
      "www-authenticate",
      "proxy-connection",
      "x-forwarded-proto",
      "x-forwarded-host",
      "x-content-type-options",
      "transfer-encoding",
      "if-modified-since",
      "proxy-authenticate",
      "proxy-authorization",
      "content-disposition",
      "if-unmodified-since",
      "sec-fetch-mode",
      "sec-fetch-site",
      "sec-fetch-dest",
      "sec-fetch-user",
      "x-frame-options",
      "content-security-policy",
      "strict-transport-security",
      "upgrade-insecure-requests",
      "access-control-allow-origin",
      "access-control-allow-headers",
      "access-control-allow-methods",
  };
  std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}
constexpr auto kKnownNames = make_known_names();
static_assert(!kKnownNames.front().empty(), "the table above lists fewer names than its size");

}  // namespace

const char* well_known_header_name(std::string_view lower) noexcept {
  auto it = std::lower_bound(kKnownNames.begin(), kKnownNames.end(), lower,
                             [](std::string_view a, std::string_view b) {
                               return a.size() != b.size() ? a.size() < b.size() : a < b;
                             });
  return (it != kKnownNames.end() && *it == lower) ? it->data() : nullptr;
}

bool fold_header_name(std::string_view raw, char* out) noexcept {
  if (raw.empty() || raw.size() > HeaderName::kMaxSize) return false;
  // Fold everything, then test once: a 0 in the output marks a non-token byte.
  char bad = 1;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = kNameFold[static_cast<unsigned char>(raw[i])];
    out[i] = c;
    bad &= static_cast<char>(c != 0);
  }
  return bad != 0;
}

HeaderName HeaderName::from_lower(std::string_view lower) {
  HeaderName name;
  if (const char* known = well_known_header_name(lower)) {
    name.known_ = known;
    name.known_size_ = static_cast<std::uint32_t>(lower.size());
  } else {
    name.owned_.assign(lower);
  }
  return name;
}

std::optional<HeaderName> HeaderName::parse(std::string_view raw) {
  if (raw.empty() || raw.size() > kMaxSize) return std::nullopt;
  char stack[64];
  std::string heap;
  char* out = stack;
  if (raw.size() > sizeof stack) {
    heap.resize(raw.size());
    out = heap.data();
  }
  if (!fold_header_name(raw, out)) return std::nullopt;
  return from_lower(std::string_view(out, raw.size()));
}

bool is_valid_header_value(std::string_view raw) noexcept {
  bool ok = true;
  for (unsigned char c : raw) ok &= kValueChar[c];
  return ok;
}

std::optional<HeaderValue> HeaderValue::parse(std::string_view raw) {
  if (!is_valid_header_value(raw)) return std::nullopt;
  return from_valid(Bytes(raw));
}

}  // namespace wendrel::core::http
