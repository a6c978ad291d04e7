// ASCII folding and hex digits, Base64, percent-decoding, UTF-8 repair and trimming, environment
// reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/ascii.hpp"
#include "core/base/base64.hpp"
#include "core/base/env.hpp"
#include "core/base/percent.hpp"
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
