// `FastWrite`: the text sink through which heads are printed into an output buffer.
//
// The output buffer is a caller-owned `std::string`; the HTTP/1 head
// writers reserve the expected size of a whole head up front, so every
// append below is a bounds check and a copy. Nothing here can fail except
// through `std::bad_alloc` when the buffer has to grow.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace wendrel::core {

class FastWrite {
 public:
  explicit FastWrite(std::string& out) noexcept : out_(&out) {}

  std::string& buffer() noexcept { return *out_; }

  // Appends the bytes of `s` unchanged (UTF-8 text stays UTF-8).
  void write_str(std::string_view s) { out_->append(s.data(), s.size()); }

  // Appends the UTF-8 encoding of `c` (1 to 4 bytes). A code point that has
  // no UTF-8 form (a surrogate or a value above U+10FFFF) is written as
  // U+FFFD, so the sink never reports an error.
  void write_char(char32_t c) {
    if (c < 0x80) {
      out_->push_back(static_cast<char>(c));
      return;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    char b[4];
    std::size_t n;
    if (c < 0x800) {
      b[0] = static_cast<char>(0xC0 | (c >> 6));
      n = 1;
    } else if (c < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (c >> 12));
      b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      n = 2;
    } else {
      b[0] = static_cast<char>(0xF0 | (c >> 18));
      b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      n = 3;
    }
    b[n] = static_cast<char>(0x80 | (c & 0x3F));
    out_->append(b, n + 1);
  }

  // Appends the decimal digits of `v`.
  template <std::integral T>
  void write_int(T v) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    out_->append(digits, static_cast<std::size_t>(r.ptr - digits));
  }

  // Appends each argument in turn: text as `write_str`, a `char32_t` as
  // `write_char`, a `char` as its byte, any other integer as decimal digits.
  // Formatting is by position, not by a format string, so there is nothing
  // to mis-parse at run time.
  template <class... Args>
  void write_fmt(const Args&... args) {
    (write_one(args), ...);
  }

 private:
  void write_one(std::string_view s) { write_str(s); }
  void write_one(const char* s) { write_str(s); }
  void write_one(const std::string& s) { write_str(s); }
  void write_one(char c) { out_->push_back(c); }
  void write_one(char32_t c) { write_char(c); }
  template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, char32_t> &&
           !std::same_as<T, bool>) void write_one(T v) {
    write_int(v);
  }

  std::string* out_;
};

}  // namespace wendrel::core
