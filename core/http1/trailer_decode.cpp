// Trailer section decoding; see trailer_decode.hpp.
#include "core/http1/trailer_decode.hpp"

#include <vector>

#include "core/http/header.hpp"
#include "core/http1/tokenizer.hpp"

namespace wendrel::core::http1 {

using http::HeaderMap;
using http::HeaderName;
using http::HeaderValue;

// Turns a whole trailer section into a header map in two passes: the tokenizer first marks where
// each name and value lies, then the fields are checked and inserted in order, and the first
// failure returns a BodyError instead of the map.
Expected<HeaderMap, BodyError> decode_trailer_section(std::string_view section,
                                                      std::size_t max_fields) {
  // The tokenizer writes into these slots and keeps a pointer to them, so they must outlive it.
  // With max_fields of 2, a third header line fails as TooManyHeaders.
  std::vector<HeaderField> slots(max_fields);
  HeadTokenizer tok = HeadTokenizer::header_section(slots);
  switch (tok.feed(section)) {
    // The section is fed only once, so a missing final empty line ends here.
    case TokenizeStatus::Incomplete:
      return unexpected(BodyError{BodyErrorKind::PartialHeader, {}});
    case TokenizeStatus::Error:
      return unexpected(BodyError{BodyErrorKind::TrailerTokenizer,
                                  std::string(tokenize_error_text(tok.error()))});
    case TokenizeStatus::Complete:
      break;
  }
  HeaderMap map;
  map.reserve(tok.headers().size());
  for (const HeaderField& f : tok.headers()) {
    // Spans are offsets, valid only against the buffer that was fed.
    const std::string_view raw_name = f.name.in(section);
    const std::string_view raw_value = f.value.in(section);
    auto name = HeaderName::parse(raw_name);
    if (!name)
      return unexpected(
          BodyError{BodyErrorKind::InvalidHeaderName, trailer_field_debug(raw_name, raw_value)});
    if (!raw_value.empty() && !http::is_valid_header_value(raw_value))
      return unexpected(
          BodyError{BodyErrorKind::InvalidHeaderValue, trailer_field_debug(raw_name, raw_value)});
    // Fewer than 100 names: the map always has room.
    http::expect_room(map.insert(std::move(*name), HeaderValue::from_valid(Bytes(raw_value))));
  }
  return map;
}

}  // namespace wendrel::core::http1
