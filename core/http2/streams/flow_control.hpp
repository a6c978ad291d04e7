// One HTTP/2 flow-control window: the window the peer granted (or we
// granted) and the capacity available against it, both signed 32-bit.
//
// Every update is exact: a result outside the signed 32-bit range leaves the
// field as it was and fails, so a hostile WINDOW_UPDATE or an over-long DATA
// frame can never wrap a window around.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/expected.hpp"

namespace wendrel::core::http2 {

// A signed 32-bit window value.
class Window {
 public:
  constexpr Window() noexcept = default;
  constexpr explicit Window(std::int32_t v) noexcept : value_(v) {}

  constexpr std::int32_t value() const noexcept { return value_; }

  // The exact sum or difference, or nullopt outside the signed 32-bit range.
  constexpr std::optional<Window> checked_add(std::int32_t v) const noexcept {
    return from_wide(std::int64_t{value_} + v);
  }
  constexpr std::optional<Window> checked_sub(std::int32_t v) const noexcept {
    return from_wide(std::int64_t{value_} - v);
  }

  // "Window(-100)".
  std::string debug_text() const;

 private:
  static constexpr std::optional<Window> from_wide(std::int64_t v) noexcept {
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return Window(static_cast<std::int32_t>(v));
  }
  std::int32_t value_ = 0;
};

// The failure of every window update; it always means FLOW_CONTROL_ERROR.
struct WindowOverflow {};

class FlowControl {
 public:
  using Status = core::Status<WindowOverflow>;

  // A size as the caller gives it: 32 bits read as a signed value, so
  // 4294967295 acts as -1.
  static constexpr std::int32_t as_signed(std::uint32_t sz) noexcept {
    return static_cast<std::int32_t>(sz);
  }

  // The window if it is positive, else 0.
  std::uint32_t window_size() const noexcept;
  std::int32_t available() const noexcept { return available_.value(); }
  bool has_unavailable() const noexcept;
  // How far `available` runs ahead of the window, when that is at least half
  // the window.
  std::optional<std::uint32_t> unclaimed_capacity() const noexcept;

  Status claim_capacity(std::uint32_t capacity);
  Status assign_capacity(std::uint32_t capacity);
  Status inc_window(std::uint32_t sz);
  Status dec_send_window(std::uint32_t sz);
  // The window, then the available capacity; a failure of the second keeps
  // the first.
  Status dec_recv_window(std::uint32_t sz);
  // Data of `sz` bytes leaves on this window; more than the window fails and
  // changes nothing.
  Status send_data(std::uint32_t sz);

  Window raw_window_size() const noexcept { return window_size_; }
  Window raw_available() const noexcept { return available_; }
  // "FlowControl { window_size: Window(<w>), available: Window(<a>) }".
  std::string debug_text() const;

 private:
  static Status update(Window& field, std::optional<Window> result) noexcept;

  Window window_size_;
  Window available_;
};

}  // namespace wendrel::core::http2
