// Percent-decoding (RFC 3986, section 2.1) of URI components such as the
// user name and password of a proxy URL.
#pragma once

#include <string>
#include <string_view>

namespace wendrel::core {

// Every "%" followed by two hexadecimal digits (either case) becomes the byte
// they spell; any other "%" is kept as it is. The result is raw bytes and may
// not be valid UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace wendrel::core
