// `Method`: the request method of an HTTP request.
//
// The nine standard methods are recognised only in exact upper case, since
// method names are case-sensitive (RFC 9110, 9.1); every other token is an
// extension method that keeps its bytes ("get" is an extension method).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendrel::core::http {

enum class MethodKind : std::uint8_t {
  Options,
  Get,
  Post,
  Put,
  Delete,
  Head,
  Trace,
  Connect,
  Patch,
  Extension,
};

// The one failure of method parsing; its text is "invalid HTTP method".
enum class MethodError : std::uint8_t { Invalid };
std::string_view method_error_text(MethodError e) noexcept;
// What a serializer puts before that text: "invalid method: invalid HTTP method".
inline constexpr std::string_view kInvalidMethodContext = "invalid method: ";

class Method {
 public:
  // GET, the method a default request uses.
  Method() noexcept = default;
  explicit Method(MethodKind standard) noexcept : kind_(standard) {}

  // Parses one or more token characters (the header-name alphabet, letters
  // in either case). Returns nothing for the empty string or any other byte.
  static std::optional<Method> parse(std::string_view bytes);

  MethodKind kind() const noexcept { return kind_; }
  bool is_extension() const noexcept { return kind_ == MethodKind::Extension; }
  // The upper-case standard name, or the extension method's bytes as given.
  std::string_view name() const noexcept;

  friend bool operator==(const Method& a, const Method& b) noexcept {
    return a.kind_ == b.kind_ && (a.kind_ != MethodKind::Extension || a.ext_ == b.ext_);
  }
  friend bool operator==(const Method& a, MethodKind k) noexcept { return a.kind_ == k; }

 private:
  MethodKind kind_ = MethodKind::Get;
  std::string ext_;
};

// The upper-case name of a standard method; empty for `Extension`.
std::string_view standard_method_name(MethodKind kind) noexcept;

}  // namespace wendrel::core::http
