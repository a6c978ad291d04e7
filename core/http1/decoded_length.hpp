// `DecodedLength`: the body framing decided for a received HTTP/1 head, and
// its `body_kind` words ("empty", "length", "chunked", "close").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace wendrel::core::http1 {

class DecodedLength {
 public:
  // Two values are reserved; a content length that would fall on one of
  // them is refused by the head parsers.
  static constexpr std::uint64_t kCloseDelimited = UINT64_MAX;
  static constexpr std::uint64_t kChunked = UINT64_MAX - 1;
  static constexpr std::uint64_t kMaxLength = UINT64_MAX - 2;

  static constexpr DecodedLength zero() noexcept { return DecodedLength(0); }
  static constexpr DecodedLength chunked() noexcept { return DecodedLength(kChunked); }
  static constexpr DecodedLength close_delimited() noexcept {
    return DecodedLength(kCloseDelimited);
  }
  // n must be at most kMaxLength.
  static constexpr DecodedLength exact(std::uint64_t n) noexcept { return DecodedLength(n); }

  constexpr std::uint64_t raw() const noexcept { return v_; }
  std::string_view body_kind() const noexcept {
    if (v_ == 0) return "empty";
    if (v_ == kChunked) return "chunked";
    if (v_ == kCloseDelimited) return "close";
    return "length";
  }
  // The byte count for "empty" and "length"; none otherwise.
  std::optional<std::uint64_t> content_length() const noexcept {
    if (v_ >= kChunked) return std::nullopt;
    return v_;
  }
  friend constexpr bool operator==(DecodedLength a, DecodedLength b) noexcept {
    return a.v_ == b.v_;
  }

 private:
  constexpr explicit DecodedLength(std::uint64_t v) noexcept : v_(v) {}
  std::uint64_t v_;
};

}  // namespace wendrel::core::http1
