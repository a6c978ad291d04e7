// FastWrite: text, characters and numbers appended to a caller's buffer.
#include "core/base/fast_write.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace wendrel::core {
namespace {

TEST(FastWrite, AppendsToTheCallersBuffer) {
  std::string out = "GET ";
  FastWrite w(out);
  w.write_str("/a");
  w.write_char('?');
  w.write_fmt(std::string_view("x="), 42, ' ', std::numeric_limits<std::uint64_t>::max(), " ", -7);
  EXPECT_EQ(out, "GET /a?x=42 18446744073709551615 -7");
  EXPECT_EQ(&w.buffer(), &out);
}

TEST(FastWrite, WriteCharEncodesUtf8) {
  const std::pair<char32_t, const char*> cases[] = {
      {U'a', "a"},
      {0x7F, "\x7f"},
      {0x80, "\xc2\x80"},
      {0xE9, "\xc3\xa9"},
      {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0xFFFD, "\xef\xbf\xbd"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
      // No UTF-8 form: written as U+FFFD rather than failing.
      {0xD800, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (auto [c, utf8] : cases) {
    std::string out;
    FastWrite(out).write_char(c);
    EXPECT_EQ(out, utf8) << static_cast<std::uint32_t>(c);
  }
}

}  // namespace
}  // namespace wendrel::core
