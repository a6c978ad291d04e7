// ASCII folding and hex digits, Base64, percent-decoding, UTF-8 repair and trimming, debug
// quoting, environment reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/ascii.hpp"
#include "core/base/base64.hpp"
#include "core/base/debug_quote.hpp"
#include "core/base/env.hpp"
#include "core/base/percent.hpp"
#include "core/base/printable.hpp"
#include "core/base/utf8.hpp"

namespace wendrel::core {
namespace {

TEST(Ascii, WordFoldingAgreesWithByteFolding) {
  // Every byte value at every position of names up to three words long,
  // so each byte is met in a whole word and in the overlapping tail.
  for (std::size_t len = 1; len <= 24; ++len) {
    for (int b = 0; b < 256; ++b) {
      std::string in(len, 'Q');
      in[static_cast<std::size_t>(b) % len] = static_cast<char>(b);
      std::string out(len, '\0');
      ascii_lower_copy(in.data(), out.data(), len);
      for (std::size_t i = 0; i < len; ++i)
        ASSERT_EQ(out[i], ascii_lower(in[i])) << len << ' ' << b;
    }
  }
  EXPECT_EQ(ascii_lower('A'), 'a');
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_lower('['), '[');
  EXPECT_EQ(ascii_lower('\xC1'), '\xC1');
}

TEST(Ascii, CaseInsensitiveEqualityFoldsLettersOnly) {
  EXPECT_TRUE(ascii_iequals("Keep-Alive", "keep-ALIVE"));
  EXPECT_FALSE(ascii_iequals("keep-alive", "keep-alivE "));
  EXPECT_FALSE(ascii_iequals("@", "`"));  // 0x40 and 0x60 differ by the case bit
  EXPECT_FALSE(ascii_iequals("\xC9", "\xE9"));
  EXPECT_TRUE(ascii_iequals("", ""));
}

TEST(Ascii, HexDigits) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(hex_value(kHexDigitsUpper[i]), i);
    EXPECT_EQ(hex_value(kHexDigitsLower[i]), i);
  }
  for (char c : std::string_view("gG/:@`\x00 ")) EXPECT_EQ(hex_value(c), -1) << static_cast<int>(c);
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(base64_encode(in), out) << in;
}

TEST(Base64, HighBytesUseBothExtraSymbols) {
  EXPECT_EQ(base64_encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(base64_encode(std::string("\0\0", 2)), "AAA=");
  std::string out = "Basic ";
  base64_append(out, "user:pass");
  EXPECT_EQ(out, "Basic dXNlcjpwYXNz");
}

TEST(PercentDecode, EscapesAndStrays) {
  const std::pair<const char*, std::string> cases[] = {
      {"a%40b%3Ac", "a@b:c"},
      {"%3a%3A", "::"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%00", std::string(1, '\0')},
      {"%ff%FE", "\xff\xfe"},
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80"));
  EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf"));  // U+10FFFF
  for (const char* bad : {"\x80", "\xc0\xaf", "\xc3", "\xe0\x80\xaf", "\xed\xa0\x80",
                          "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xff"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
  const std::string r = "\xef\xbf\xbd";
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xc3\xa9", "ok \xc3\xa9"},
      {"a\xffz", "a" + r + "z"},
      // A truncated three-byte sequence is one subpart, one replacement.
      {"\xe2\x82z", r + "z"},
      // An over-long lead and a surrogate: every byte is its own subpart.
      {"\xc0\xaf", r + r},
      {"\xed\xa0\x80", r + r + r},
      {"\xf0\x9f\x98", r},
      {"\xf0\x9f\x98\xf0\x9f\x98\x80", r + "\xf0\x9f\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_lossy(in), out);
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode_white_space(" \t\r\n a b \v\f"), "a b");
  // NBSP, ideographic space, line separator, NEL.
  EXPECT_EQ(trim_unicode_white_space("\xc2\xa0\xe3\x80\x80x\xe2\x80\xa8\xc2\x85"), "x");
  EXPECT_EQ(trim_unicode_white_space("   "), "");
  // U+200B ZERO WIDTH SPACE is not White_Space.
  EXPECT_EQ(trim_unicode_white_space("\xe2\x80\x8bx"), "\xe2\x80\x8bx");
  // A stray continuation byte stops the trim instead of being cut into.
  EXPECT_EQ(trim_unicode_white_space(" \xa0 "), "\xa0");
}

TEST(DebugQuote, EscapesWhatIsNotPrintable) {
  const std::pair<std::string, std::string> cases[] = {
      {"User", "\"User\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {"'", "\"'\""},
      {" ", "\" \""},  // the one space separator shown as it is
      {std::string("\0\x01\x1f\x7f", 4), "\"\\u{0}\\u{1}\\u{1f}\\u{7f}\""},
      {"\xc2\x85", "\"\\u{85}\""},                             // Cc: C1 control
      {"\xc2\xa0", "\"\\u{a0}\""},                             // Zs: no-break space
      {"\xc2\xad", "\"\\u{ad}\""},                             // Cf: soft hyphen
      {"\xe2\x80\x8b", "\"\\u{200b}\""},                       // Cf: zero width space
      {"\xef\xbb\xbf", "\"\\u{feff}\""},                       // Cf: byte order mark
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u{2028}\\u{2029}\""},  // Zl, Zp
      {"\xe3\x80\x80", "\"\\u{3000}\""},                       // Zs: ideographic space
      {"\xee\x80\x80", "\"\\u{e000}\""},                       // Co: private use
      {"\xf4\x8f\xbf\xbd", "\"\\u{10fffd}\""},                 // Co, plane 16
      {"\xcd\xb8", "\"\\u{378}\""},                            // Cn: unassigned
      {"\xf3\xa0\x82\x80", "\"\\u{e0080}\""},                  // Cn, above the BMP
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},  // printable
      {"\xcc\x81", "\"\xcc\x81\""},                  // Mn: a combining mark is shown
      {"a\xff"
       "b\xc3",
       "\"a\\xffb\\xc3\""},  // bytes of no well-formed UTF-8
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(debug_quoted(in), out) << in;
}

TEST(DebugQuote, PrintableFollowsTheUnicodeCategories) {
  const std::pair<char32_t, bool> cases[] = {
      {0x20, true},     {0x7e, true},      {0x7f, false},   {0x9f, false},   {0xa0, false},
      {0xa1, true},     {0xad, false},     {0x300, true},   {0x378, false},  {0x1680, false},
      {0x2000, false},  {0x200a, false},   {0x200b, false}, {0x200d, false}, {0x2028, false},
      {0x2029, false},  {0x202f, false},   {0x205f, false}, {0x4e00, true},  {0x9fff, true},
      {0xd800, false},  {0xdfff, false},   {0xe000, false}, {0xf8ff, false}, {0xfeff, false},
      {0xfffd, true},   {0xfffe, false},   {0x1f600, true}, {0x20000, true}, {0xe0001, false},
      {0xf0000, false}, {0x10ffff, false},
  };
  for (auto [cp, printable] : cases)
    EXPECT_EQ(is_printable(cp), printable) << std::hex << static_cast<std::uint32_t>(cp);
}

TEST(Env, PresenceAndText) {
  ::setenv("WENDREL_TEST_ENV_EMPTY", "", 1);
  ::setenv("WENDREL_TEST_ENV_TEXT", "proxy:1", 1);
  ::setenv("WENDREL_TEST_ENV_BAD", "a\xff", 1);
  ::unsetenv("WENDREL_TEST_ENV_UNSET");
  EXPECT_TRUE(env_is_present("WENDREL_TEST_ENV_EMPTY"));
  EXPECT_EQ(env_text("WENDREL_TEST_ENV_EMPTY"), "");
  EXPECT_EQ(env_text("WENDREL_TEST_ENV_TEXT"), "proxy:1");
  EXPECT_TRUE(env_is_present("WENDREL_TEST_ENV_BAD"));
  EXPECT_EQ(env_text("WENDREL_TEST_ENV_BAD"), std::nullopt);
  EXPECT_FALSE(env_is_present("WENDREL_TEST_ENV_UNSET"));
  EXPECT_EQ(env_text("WENDREL_TEST_ENV_UNSET"), std::nullopt);
  for (const char* n : {"WENDREL_TEST_ENV_EMPTY", "WENDREL_TEST_ENV_TEXT", "WENDREL_TEST_ENV_BAD"})
    ::unsetenv(n);
}

}  // namespace
}  // namespace wendrel::core
