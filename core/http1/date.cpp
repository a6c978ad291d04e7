// The per-thread cached date value; see date.hpp.
#include "core/http1/date.hpp"

#include <ctime>
#include <optional>

#include "core/base/panic.hpp"

namespace wendrel::core::http1 {

Instant wall_clock_now() noexcept {
  timespec ts{};
  // CLOCK_REALTIME cannot fail with a valid clock id and a valid pointer;
  // should it ever, the zero instant renders the first second of 1970.
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return {};
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::string format_http_date(std::int64_t secs) {
  struct StringSink {
    std::string out;
    void write_str(std::string_view s) { out.append(s); }
  } sink;
  sink.out.reserve(kHttpDateSize);
  write_http_date(sink, secs);
  return std::move(sink.out);
}

void CachedDate::render(Instant now) {
  pos_ = 0;
  write_http_date(*this, now.secs);
  expect(pos_ == kHttpDateSize, "date value not fully rendered");
}

void CachedDate::update(Instant now) {
  render(now);
  // The next whole second; a clock far past the representable range keeps
  // rendering the clamped value once per second, which costs nothing extra.
  next_update_ = {now.secs + 1, 0};
}

void CachedDate::write_str(std::string_view s) {
  expect(s.size() <= kHttpDateSize - pos_, "date value overflows its 29 bytes");
  for (char c : s) date_bytes_[pos_++] = c;
}

namespace {
thread_local std::optional<CachedDate> t_cached_date;
}

CachedDate& init_cached_date() {
  if (!t_cached_date) t_cached_date.emplace(wall_clock_now());
  return *t_cached_date;
}

void extend_cached_date(std::string& out) {
  if (!t_cached_date) {
    out.append(init_cached_date().view());
    return;
  }
  out.append(t_cached_date->value_at(wall_clock_now()));
}

}  // namespace wendrel::core::http1
