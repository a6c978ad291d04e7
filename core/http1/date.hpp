// The `date` value of HTTP/1 response heads: the IMF-fixdate formatter and
// the per-thread cached value that response serialization copies.
//
// Rendering a date costs a calendar conversion; a server writes thousands of
// heads per second, all of which show the same second. So each thread keeps
// one rendered value, good until the next whole second of wall-clock time,
// and a head costs one clock reading and a 29-byte copy.
//
// IMF-fixdate (RFC 9110, 5.6.7) exists for 1970-01-01T00:00:00Z up to
// 9999-12-31T23:59:59Z only. A clock outside that range is clamped to the
// nearest end of it: before 1970 the value shows the first second of 1970,
// from the year 10000 on the last second of 9999. The head stays well
// formed and the value stays exactly 29 bytes, which is all a peer can use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wendrel::core::http1 {

// A wall-clock instant: seconds and nanoseconds (0..999999999) since
// 1970-01-01T00:00:00Z. Seconds may be negative.
struct Instant {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;

  friend constexpr bool operator==(Instant, Instant) noexcept = default;
  friend constexpr auto operator<=>(Instant, Instant) noexcept = default;
};

// The wall clock, real time in UTC.
Instant wall_clock_now() noexcept;

inline constexpr std::size_t kHttpDateSize = 29;
// The representable range, as seconds since 1970.
inline constexpr std::int64_t kHttpDateMinSecs = 0;
inline constexpr std::int64_t kHttpDateMaxSecs = 253402300799;  // 9999-12-31T23:59:59Z

// Writes the IMF-fixdate text of the whole second `secs` (clamped into the
// representable range) through `sink`, which offers write_str(string_view):
// exactly kHttpDateSize bytes.
template <class Sink>
void write_http_date(Sink& sink, std::int64_t secs);

// "Sun, 06 Nov 1994 08:49:37 GMT" for 784111777.
std::string format_http_date(std::int64_t secs);

// One thread's rendered date value.
class CachedDate {
 public:
  // Renders `now` and sets the next update to the following whole second.
  explicit CachedDate(Instant now) { update(now); }

  // The value to copy at `now`: rendered again first when `now` has
  // reached the next update.
  std::string_view value_at(Instant now) {
    if (now >= next_update_) update(now);
    return view();
  }
  std::string_view view() const noexcept { return {date_bytes_, kHttpDateSize}; }
  Instant next_update() const noexcept { return next_update_; }

  void update(Instant now);
  void render(Instant now);

  // The text sink the formatter writes through; a write past the 29 bytes
  // is a broken invariant (panic).
  void write_str(std::string_view s);

 private:
  char date_bytes_[kHttpDateSize];
  std::size_t pos_ = 0;
  Instant next_update_;
};

// The calling thread's record, made from the wall clock on first use.
CachedDate& init_cached_date();
// Appends the calling thread's current date value: exactly 29 bytes.
void extend_cached_date(std::string& out);

// --- the formatter ---------------------------------------------------------------------

namespace date_detail {

struct Civil {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// The proleptic Gregorian date of a day count since 1970-01-01, by eras of
// 400 years (146097 days), which repeat exactly.
constexpr Civil civil_from_days(std::int64_t days) noexcept {
  days += 719468;  // from 0000-03-01, so that a leap day ends each year
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);                 // 0..146096
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0..399
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0..365
  const unsigned mp = (5 * doy + 2) / 153;                                     // 0..11 from March
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
  return {year, month, day};
}

inline constexpr std::string_view kWeekdays[7] = {"Thu", "Fri", "Sat", "Sun",
                                                  "Mon", "Tue", "Wed"};  // from 1970-01-01
inline constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace date_detail

template <class Sink>
void write_http_date(Sink& sink, std::int64_t secs) {
  using namespace date_detail;
  if (secs < kHttpDateMinSecs) secs = kHttpDateMinSecs;
  if (secs > kHttpDateMaxSecs) secs = kHttpDateMaxSecs;
  const std::int64_t days = secs / 86400;
  const auto tod = static_cast<unsigned>(secs % 86400);
  const Civil c = civil_from_days(days);
  const auto year = static_cast<unsigned>(c.year);
  char text[kHttpDateSize - 4];
  auto two = [](char* at, unsigned v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  sink.write_str(kWeekdays[days % 7]);
  text[0] = ',';
  text[1] = ' ';
  two(text + 2, c.day);
  text[4] = ' ';
  sink.write_str(std::string_view(text, 5));
  sink.write_str(kMonths[c.month - 1]);
  text[0] = ' ';
  two(text + 1, year / 100);
  two(text + 3, year % 100);
  text[5] = ' ';
  two(text + 6, tod / 3600);
  text[8] = ':';
  two(text + 9, tod / 60 % 60);
  text[11] = ':';
  two(text + 12, tod % 60);
  sink.write_str(std::string_view(text, 14));
  sink.write_str(" GMT");
}

}  // namespace wendrel::core::http1
