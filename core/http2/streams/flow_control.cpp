/*
 * Does the arithmetic of one flow-control window and of the capacity available against it. The
 * Window type computes each checked result in 64 bits, and a shared helper either stores it or
 * reports an overflow. The two fields move separately, except when data is sent or received, which
 * lowers both. Either one may go negative.
 */
#include "core/http2/streams/flow_control.hpp"

namespace wendrel::core::http2 {

std::string Window::debug_text() const {
  return "Window(" + std::to_string(value_) + ")";
}

// Writes `field` only when there is a result, which is what leaves it intact on failure.
FlowControl::Status FlowControl::update(Window& field, std::optional<Window> result) noexcept {
  if (!result) return unexpected(WindowOverflow{});
  field = *result;
  return Ok{};
}

std::uint32_t FlowControl::window_size() const noexcept {
  const std::int32_t w = window_size_.value();
  return w > 0 ? static_cast<std::uint32_t>(w) : 0;
}

// A negative window reports false even when the available capacity is lower still.
bool FlowControl::has_unavailable() const noexcept {
  return window_size_.value() >= 0 && window_size_.value() > available_.value();
}

std::optional<std::uint32_t> FlowControl::unclaimed_capacity() const noexcept {
  const std::int32_t w = window_size_.value();
  const std::int32_t a = available_.value();
  if (a <= w) return std::nullopt;
  // The difference in 32-bit two's complement: it wraps past 2147483647, and
  // then reads as negative against the threshold.
  const std::uint32_t d = static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(w);
  // With a window of 100, an available capacity of 149 gives 49, below 50, and reports nothing;
  // 150 gives 50 and is reported.
  if (static_cast<std::int32_t>(d) < w / 2) return std::nullopt;
  return d;
}

FlowControl::Status FlowControl::claim_capacity(std::uint32_t capacity) {
  return update(available_, available_.checked_sub(as_signed(capacity)));
}

FlowControl::Status FlowControl::assign_capacity(std::uint32_t capacity) {
  return update(available_, available_.checked_add(as_signed(capacity)));
}

FlowControl::Status FlowControl::inc_window(std::uint32_t sz) {
  return update(window_size_, window_size_.checked_add(as_signed(sz)));
}

FlowControl::Status FlowControl::dec_send_window(std::uint32_t sz) {
  return update(window_size_, window_size_.checked_sub(as_signed(sz)));
}

FlowControl::Status FlowControl::dec_recv_window(std::uint32_t sz) {
  // Stops at the first failure, so the available capacity is not touched when the window could not
  // be lowered.
  if (auto s = update(window_size_, window_size_.checked_sub(as_signed(sz))); !s) return s;
  return update(available_, available_.checked_sub(as_signed(sz)));
}

FlowControl::Status FlowControl::send_data(std::uint32_t sz) {
  if (sz == 0) return Ok{};
  // The unsigned comparison refuses every size of 2^31 or more, and any
  // size at all while the window is 0 or negative.
  if (sz > window_size()) return unexpected(WindowOverflow{});
  // The check above bounds `sz` by a positive window, so neither the cast nor the subtraction can
  // overflow. The available capacity has no such bound and still needs the checked form.
  window_size_ = Window(window_size_.value() - static_cast<std::int32_t>(sz));
  return update(available_, available_.checked_sub(static_cast<std::int32_t>(sz)));
}

std::string FlowControl::debug_text() const {
  return "FlowControl { window_size: " + window_size_.debug_text() +
         ", available: " + available_.debug_text() + " }";
}

}  // namespace wendrel::core::http2
