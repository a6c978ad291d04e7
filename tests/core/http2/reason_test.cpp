// HTTP/2 error codes: names, descriptions and debug texts over the whole
// 32-bit range.
#include "core/http2/reason.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace wendrel::core::http2 {
namespace {

// Each row checks three lookups for one code. Codes 0 to 13 have a name. Above that the debug text
// falls back to the code in lowercase hex without a prefix, so 30 gives "Reason(1e)", and the
// description is the same "unknown reason" for each.
TEST(Reason, NamesDescriptionsAndDebugAcrossTheRange) {
  struct Case {
    std::uint32_t code;
    const char* debug;
    const char* description;
  };
  const Case cases[] = {
      {0, "NO_ERROR", "not a result of an error"},
      {1, "PROTOCOL_ERROR", "unspecific protocol error detected"},
      {8, "CANCEL", "stream no longer needed"},
      {10, "CONNECT_ERROR",
       "connection established in response to a CONNECT request was reset or abnormally closed"},
      {13, "HTTP_1_1_REQUIRED", "endpoint requires HTTP/1.1"},
      {14, "Reason(e)", "unknown reason"},
      {30, "Reason(1e)", "unknown reason"},
      {255, "Reason(ff)", "unknown reason"},
      {0x10000, "Reason(10000)", "unknown reason"},
      {4294967295u, "Reason(ffffffff)", "unknown reason"},
  };
  for (const Case& c : cases) {
    const Reason r{c.code};
    EXPECT_EQ(reason_debug(r), c.debug) << c.code;
    EXPECT_EQ(reason_description(r), c.description) << c.code;
    // Code 13 must still have a name and 14 must not, so the last known code and the first unknown
    // one pin the boundary.
    EXPECT_EQ(reason_name(r).has_value(), c.code <= 13) << c.code;
  }
}

// A table row's position has to be its code, as both lookups are compared with the row at that
// index.
TEST(Reason, KnownTableIsIndexedByCode) {
  const auto table = known_reasons();
  // The size ties in with the limit of 13 in the test above: 14 rows, for codes 0 to 13.
  ASSERT_EQ(table.size(), 14u);
  for (std::uint32_t code = 0; code < table.size(); ++code) {
    EXPECT_EQ(reason_name(Reason{code}), table[code].name);
    EXPECT_EQ(reason_description(Reason{code}), table[code].description);
  }
}

}  // namespace
}  // namespace wendrel::core::http2
