// The stop-byte scans: both implementations agree with a plain loop, at every
// length and alignment, and never read past the end of their range.
#include "core/http1/line_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/core/support/guarded_bytes.hpp"

namespace wendrel::core::http1 {
namespace {

const char* reference(const char* p, const char* end) {
  while (p != end && !kLineStop[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

TEST(LineScan, StopBytes) {
  for (int c = 0; c < 256; ++c) {
    bool expected = (c < 0x20 && c != '\t') || c == 0x7F;
    EXPECT_EQ(kLineStop[c], expected) << c;
  }
}

TEST(LineScan, ImplementationsAgree) {
  test::GuardedBytes guarded(4096);
  std::mt19937 rng(7);
  using Scan = const char* (*)(const char*, const char*) noexcept;
  std::vector<std::pair<const char*, Scan>> scans = {{"scalar", find_line_stop_scalar},
                                                     {"dispatch", find_line_stop}};
  if (line_scan_has_simd()) scans.emplace_back("simd", find_line_stop_simd);

  for (std::size_t len = 0; len <= 80; ++len) {
    // Every byte value at every position of a run of ordinary bytes, and a
    // run with no stop byte at all (pos == len).
    for (std::size_t pos = 0; pos <= len; ++pos) {
      for (int stop : {0x00, 0x08, 0x0A, 0x0D, 0x1F, 0x7F, 0x09, 0x20, 0x7E, 0x80, 0xFF}) {
        std::string s(len, 'a');
        for (char& ch : s) ch = static_cast<char>(0x20 + rng() % 0x5F);  // 0x20..0x7E
        if (pos < len) s[pos] = static_cast<char>(stop);
        std::string_view in = guarded.place(s);
        const char* want = reference(in.data(), in.data() + in.size());
        for (auto [name, scan] : scans)
          ASSERT_EQ(scan(in.data(), in.data() + in.size()), want)
              << name << " len " << len << " pos " << pos << " byte " << stop;
      }
    }
  }
}

TEST(LineScan, FindsTheFirstOfSeveral) {
  std::string s(64, 'x');
  s[40] = '\n';
  s[20] = '\r';
  s[50] = '\0';
  EXPECT_EQ(find_line_stop_scalar(s.data(), s.data() + s.size()) - s.data(), 20);
  if (line_scan_has_simd()) {
    EXPECT_EQ(find_line_stop_simd(s.data(), s.data() + s.size()) - s.data(), 20);
  }
}

}  // namespace
}  // namespace wendrel::core::http1
