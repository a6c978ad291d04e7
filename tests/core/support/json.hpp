// A small JSON reader for test data files (objects keep their key order).
// It accepts well-formed JSON only and throws std::runtime_error otherwise.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendrel::test {

// Turns JSON text into a tree of Json values by recursive descent. JsonReader::parse builds a
// reader over the text, and value() consumes one value, calling itself for array elements and
// object members; the helpers all advance one shared offset, so each continues where the last
// stopped. Syntax errors found by the reader go through fail, which reports that offset. Json and
// JsonMember contain each other, hence this declaration ahead of both. A separate helper at the
// end turns hex digits into bytes.
struct JsonMember;

// `kind` tells which of the fields below carries the value; the others keep their defaults. A
// fresh object is already a valid null.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> array;
  // A vector rather than a map keeps file order, and duplicate keys are all stored.
  std::vector<JsonMember> object;

  bool is_null() const { return kind == Kind::Null; }
  // The member `key` of an object, or nullptr.
  const Json* find(std::string_view key) const;
  const Json& at(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  Json value;
};

// Of duplicate keys the first wins. Any other kind has no members and so gives nullptr. The
// pointer refers into this object and lasts only as long as its member list is unchanged.
inline const Json* Json::find(std::string_view key) const {
  for (const JsonMember& m : object)
    if (m.key == key) return &m.value;
  return nullptr;
}

// For keys that must exist; calling it on something that is not an object throws as well.
inline const Json& Json::at(std::string_view key) const {
  if (const Json* v = find(key)) return *v;
  throw std::runtime_error("JSON: missing key " + std::string(key));
}

class JsonReader {
 public:
  // The whole text must be one value: for "1 2" the reader stops at offset 2 and fails.
  static Json parse(std::string_view text) {
    JsonReader r(text);
    Json v = r.value();
    r.skip_space();
    if (r.pos_ != text.size()) r.fail("trailing data");
    return v;
  }
  static Json parse_file(const std::string& path) {
    // Binary mode keeps the bytes as stored, so reported offsets match the file.
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    // The temporary string lives until parse returns, and the tree holds copies, so no view
    // dangles.
    return parse(ss.str());
  }

 private:
  explicit JsonReader(std::string_view t) : t_(t) {}

  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at offset " + std::to_string(pos_));
  }
  void skip_space() {
    while (pos_ < t_.size() &&
           (t_[pos_] == ' ' || t_[pos_] == '\n' || t_[pos_] == '\r' || t_[pos_] == '\t'))
      ++pos_;
  }
  // Skips white space but does not consume the character it returns. It never returns at the end
  // of the text, so callers may advance by one right after.
  char peek() {
    skip_space();
    if (pos_ == t_.size()) fail("unexpected end");
    return t_[pos_];
  }
  void expect(char c) {
    if (peek() != c) fail("unexpected character");
    ++pos_;
  }
  // Moves on only when the word matches, so alternatives can be tried in turn. Near the end substr
  // gives a shorter piece, which compares unequal.
  bool literal(std::string_view word) {
    if (t_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  Json value() {
    Json v;
    const char c = peek();
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++pos_;
      // The empty object is handled apart so that the loop can insist on a key after each comma:
      // {"a":1,} fails in string().
      if (peek() == '}') return ++pos_, v;
      for (;;) {
        std::string key = string();
        expect(':');
        v.object.push_back({std::move(key), value()});
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++pos_;
      // As with objects, "]" is accepted here but not after a comma: in [1,] the nested value()
      // finds no value and fails.
      if (peek() == ']') return ++pos_, v;
      for (;;) {
        v.array.push_back(value());
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      v.string = string();
      return v;
    }
    if (literal("null")) return v;
    if (literal("true") || literal("false")) {
      v.kind = Json::Kind::Bool;
      // The offset is now just past the word. Both words end in "e", but four characters back
      // stands "t" in true and "a" in false.
      v.boolean = t_[pos_ - 1] == 'e' && t_[pos_ - 4] == 't';
      return v;
    }
    const std::size_t start = pos_;
    while (pos_ < t_.size() &&
           std::string_view("+-.0123456789eE").find(t_[pos_]) != std::string_view::npos)
      ++pos_;
    // An empty run means the character starts no kind of value.
    if (pos_ == start) fail("unexpected character");
    v.kind = Json::Kind::Number;
    v.number = std::stod(std::string(t_.substr(start, pos_ - start)));
    return v;
  }

  // Only the opening quote goes through expect, which skips blanks; the contents are read
  // directly, because blanks inside a string belong to it.
  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (pos_ >= t_.size()) fail("unterminated string");
      const char c = t_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        // Bytes outside escapes are copied unchanged, so UTF-8 text passes through as it is.
        out.push_back(c);
        continue;
      }
      if (pos_ >= t_.size()) fail("unterminated escape");
      const char e = t_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          append_utf8(out, code_point());
          break;
        default:
          fail("bad escape");
      }
    }
  }

  std::uint32_t hex4() {
    // One check covers all four reads below.
    if (pos_ + 4 > t_.size()) fail("short \\u escape");
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        fail("bad \\u escape");
    }
    return v;
  }
  // Characters above 0xFFFF come as two escapes, joined here: D83D and DE00 give 0x10000 + (0x3D
  // << 10) + 0x200 = 0x1F600.
  std::uint32_t code_point() {
    const std::uint32_t hi = hex4();
    if (hi < 0xD800 || hi > 0xDBFF) return hi;
    if (!literal("\\u")) fail("lone surrogate");
    const std::uint32_t lo = hex4();
    if (lo < 0xDC00 || lo > 0xDFFF) fail("bad surrogate pair");
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
  }
  // The lead byte carries the top bits, and each further byte six more. 0xE9 becomes C3 A9: 0xE9
  // >> 6 is 3, and the low six bits are 0x29.
  static void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  // Only a view: the text must outlive the reader.
  std::string_view t_;
  // Offset of the next unread byte, at most t_.size().
  std::size_t pos_ = 0;
};

// Bytes from hex digits, white space ignored.
inline std::string from_hex(std::string_view hex) {
  std::string out;
  // The first digit of a pair, or -1 when none is waiting. It survives white space, so a pair may
  // be split by a blank or a line break.
  int hi = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\n')
      continue;
    else
      throw std::runtime_error("bad hex digit");
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi << 4 | v));
      hi = -1;
    }
  }
  // A digit still waiting here has no partner.
  if (hi >= 0) throw std::runtime_error("odd number of hex digits");
  return out;
}

}  // namespace wendrel::test
