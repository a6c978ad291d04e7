// The IMF-fixdate formatter and the per-thread cached date value.
#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <thread>

#include "core/base/panic.hpp"
#include "core/http1/date.hpp"

namespace wendrel::core::http1 {
namespace {

TEST(HttpDate, KnownInstants) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {1707116589, "Mon, 05 Feb 2024 07:03:09 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},   // a leap day of a century year
      {4107542399, "Sun, 28 Feb 2100 23:59:59 GMT"},  // 2100 is no leap year
      {4107542400, "Mon, 01 Mar 2100 00:00:00 GMT"},
      {kHttpDateMaxSecs, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  for (auto [secs, text] : cases) EXPECT_EQ(format_http_date(secs), text) << secs;
}

// The calendar arithmetic against the C library's, over the whole range.
TEST(HttpDate, AgreesWithGmtime) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<std::int64_t> any(kHttpDateMinSecs, kHttpDateMaxSecs);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t secs = i < 10000 ? any(rng) : 86400LL * (i - 10000) * 36 + i;
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    char expected[64];
    const std::size_t n =
        std::strftime(expected, sizeof expected, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    ASSERT_EQ(format_http_date(secs), std::string_view(expected, n)) << secs;
  }
}

// Outside the range there is no IMF-fixdate: the nearest end is shown.
TEST(HttpDate, ClockOutsideTheRangeIsClamped) {
  EXPECT_EQ(format_http_date(-1), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(format_http_date(INT64_MIN), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(format_http_date(kHttpDateMaxSecs + 1), "Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(format_http_date(INT64_MAX - 1), "Fri, 31 Dec 9999 23:59:59 GMT");
  CachedDate before(Instant{-5, 300});
  EXPECT_EQ(before.view(), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(before.next_update(), (Instant{-4, 0}));
  CachedDate after(Instant{kHttpDateMaxSecs + 100, 5});
  EXPECT_EQ(after.view(), "Fri, 31 Dec 9999 23:59:59 GMT");
  EXPECT_EQ(after.value_at(Instant{kHttpDateMaxSecs + 101, 0}), "Fri, 31 Dec 9999 23:59:59 GMT");
}

TEST(CachedDate, RendersAgainAtTheNextWholeSecond) {
  const std::int64_t noon = 1707134400;  // 2024-02-05T12:00:00Z
  CachedDate d(Instant{noon, 250'000'000});
  EXPECT_EQ(d.view(), "Mon, 05 Feb 2024 12:00:00 GMT");
  EXPECT_EQ(d.next_update(), (Instant{noon + 1, 0}));
  // One nanosecond before the next update the old value is still good.
  EXPECT_EQ(d.value_at(Instant{noon, 999'999'999}), "Mon, 05 Feb 2024 12:00:00 GMT");
  EXPECT_EQ(d.next_update(), (Instant{noon + 1, 0}));
  EXPECT_EQ(d.value_at(Instant{noon + 1, 0}), "Mon, 05 Feb 2024 12:00:01 GMT");
  EXPECT_EQ(d.next_update(), (Instant{noon + 2, 0}));
  // A render at an exact whole second is good for that whole second.
  CachedDate exact(Instant{noon, 0});
  EXPECT_EQ(exact.next_update(), (Instant{noon + 1, 0}));
  // A clock that jumps ahead renders its own second.
  EXPECT_EQ(d.value_at(Instant{noon + 3600, 7}), "Mon, 05 Feb 2024 13:00:00 GMT");
}

TEST(CachedDate, WriteSinkRefusesMoreThan29Bytes) {
  CachedDate d(Instant{0, 0});
  d.render(Instant{0, 0});
  EXPECT_THROW(d.write_str("x"), Panic);
}

TEST(CachedDate, ExtendAppendsTheCurrentSecond) {
  std::string out = "date: ";
  const Instant before = wall_clock_now();
  extend_cached_date(out);
  const Instant after = wall_clock_now();
  ASSERT_EQ(out.size(), 6 + kHttpDateSize);
  const std::string_view value = std::string_view(out).substr(6);
  EXPECT_TRUE(value == format_http_date(before.secs) || value == format_http_date(after.secs))
      << value;
  // Each thread has its own record, made on its first use.
  std::string other;
  std::thread([&] { extend_cached_date(other); }).join();
  EXPECT_EQ(other.size(), kHttpDateSize);
  EXPECT_EQ(&init_cached_date(), &init_cached_date());
}

}  // namespace
}  // namespace wendrel::core::http1
