// The HTTP/1 header value rules; see value_rules.hpp.
#include "core/http1/value_rules.hpp"

#include "core/base/ascii.hpp"
#include "core/http/token.hpp"

namespace wendrel::core::http1 {

using http::HeaderMap;
using http::HeaderName;

namespace {

// True when one trimmed list element of `value` is token-equal to `token`.
// With `value_text`, only a value-text value is read at all. One pass: the
// bytes are checked and the elements cut as the scan goes.
bool lists_token(std::string_view value, std::string_view token, bool value_text) noexcept {
  // The usual value is the one element itself ("close"); a value no longer
  // than the token can list it only that way.
  if (value.size() <= token.size()) return ascii_iequals(value, token);
  // A match may not end the scan when value_text is set: a bad byte further on still voids the
  // whole value, so "keep-alive, " followed by byte 0x80 gives false.
  bool found = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == ',') {
      found = found || ascii_iequals(trim_ows(value.substr(start, i - start)), token);
      // Without value_text nothing later can undo a match, so "close, x" is answered at its first
      // comma.
      if (found && !value_text) return true;
      start = i + 1;
    } else if (value_text && c != '\t' && (c < 0x20 || c > 0x7e)) {
      return false;  // not value text: no element is read
    }
  }
  // No comma follows the last element, so it is compared here; in "x, close" this is where "close"
  // is found.
  return found || ascii_iequals(trim_ows(value.substr(start)), token);
}

}  // namespace

bool is_value_text(std::string_view value) noexcept {
  // Reading the bytes as unsigned char makes 0x80 and above compare greater than 0x7e even where
  // char is signed. An empty value passes.
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

std::string_view trim_ows(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool connection_keep_alive(std::string_view value) noexcept {
  return lists_token(value, "keep-alive", true);
}

bool connection_close(std::string_view value) noexcept {
  return lists_token(value, "close", false);
}

bool is_chunked(std::string_view value) noexcept {
  // The whole value is checked, not just the last element, so a bad byte before the final comma
  // also gives false.
  if (!is_value_text(value)) return false;
  const std::size_t comma = value.rfind(',');
  // Only the text after the last comma counts: "gzip, chunked" is true, while "chunked, gzip" and
  // "chunked," are false.
  const std::string_view last = comma == std::string_view::npos ? value : value.substr(comma + 1);
  return ascii_iequals(trim_ows(last), "chunked");
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since n * 10 + d would wrap silently. With n at
    // 1844674407370955161 a final 5 still fits and gives 2^64 - 1; a final 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool fold_content_length(std::optional<std::uint64_t>& length, std::string_view value) noexcept {
  if (!is_value_text(value)) return false;
  for (;;) {
    const std::size_t comma = value.find(',');
    const auto n = parse_decimal_u64(trim_ows(value.substr(0, comma)));
    // An empty element fails too, so "5," is refused. On failure `length` keeps what was folded
    // before: "5, 6" returns false with 5 stored, so a caller must drop it.
    if (!n || (length && *length != *n)) return false;
    length = n;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

std::optional<std::uint64_t> content_length_parse_all(const HeaderMap& map) noexcept {
  const HeaderMap::Entry* e = map.find("content-length");
  // No field and a field whose elements are bad or disagree both end in nullopt; a caller that
  // must tell them apart has to look the field up itself.
  if (!e) return std::nullopt;
  std::optional<std::uint64_t> length;
  for (std::size_t i = 0; i < e->value_count(); ++i)
    if (!fold_content_length(length, e->value(i).view())) return std::nullopt;
  return length;
}

// Keeps a pointer into the map, and later views of its values, so the map must outlive this object
// and stay unchanged while names are pulled.
TrailerFieldNames::TrailerFieldNames(const HeaderMap& map) noexcept : entry_(map.find("trailer")) {}

bool TrailerFieldNames::next_value() noexcept {
  // A null entry_, from a map without the field, ends the search at once. Values that are not
  // value text are passed over whole.
  while (entry_ && value_index_ < entry_->value_count()) {
    const std::string_view v = entry_->value(value_index_++).view();
    if (is_value_text(v)) {
      rest_ = v;
      in_value_ = true;
      return true;
    }
  }
  return false;
}

std::optional<HeaderName> TrailerFieldNames::next() {
  for (;;) {
    if (!in_value_ && !next_value()) return std::nullopt;
    const std::size_t comma = rest_.find(',');
    const std::string_view element = trim_ows(rest_.substr(0, comma));
    if (comma == std::string_view::npos) {
      // The last element of a value was just cut; clearing the flag makes the following round
      // fetch the next value instead of reading this one again.
      in_value_ = false;
    } else {
      rest_.remove_prefix(comma + 1);
    }
    if (auto name = HeaderName::parse(element)) return name;
  }
}

std::size_t headers_wire_size(const HeaderMap& map) noexcept {
  std::size_t n = 0;
  // The 4 is ": " plus CR LF: name "host" with value "a" takes 4 + 4 + 1 = 9 bytes. Keep it in
  // step with write_header_line.
  for (const HeaderMap::Entry& e : map.entries())
    e.for_each_value([&](const http::HeaderValue& v) { n += e.name.size() + 4 + v.view().size(); });
  return n;
}

void write_headers(const HeaderMap& map, std::string& out) {
  for (const HeaderMap::Entry& e : map.entries()) {
    e.for_each_value(
        [&](const http::HeaderValue& v) { write_header_line(out, e.name.view(), v.view()); });
  }
}

}  // namespace wendrel::core::http1
