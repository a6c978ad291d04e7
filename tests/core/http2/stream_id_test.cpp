// Stream identifiers: what the wire and the caller give, and the debug text.
#include "core/http2/stream_id.hpp"

#include <gtest/gtest.h>

namespace wendrel::core::http2 {
namespace {

// The top bit of the 32 is reserved. From the wire it is masked off, so 0x80000001 becomes 1 and
// 0x80000000 becomes 0, the connection itself. A caller's value with that bit gives no id at all.
TEST(StreamId, WireValuesLoseTheReservedBitCallerValuesWithItAreRefused) {
  EXPECT_EQ(StreamId::from_wire(0x80000001u).value(), 1u);
  EXPECT_EQ(StreamId::from_wire(0xFFFFFFFFu).value(), 0x7FFFFFFFu);
  EXPECT_TRUE(StreamId::from_wire(0x80000000u).is_connection());
  ASSERT_TRUE(StreamId::from_caller(0x7FFFFFFFu).has_value());
  EXPECT_EQ(StreamId::from_caller(0x7FFFFFFFu)->value(), 0x7FFFFFFFu);
  EXPECT_FALSE(StreamId::from_caller(0x80000000u).has_value());
  EXPECT_FALSE(StreamId::from_caller(0xFFFFFFFFu).has_value());
}

TEST(StreamId, DebugText) {
  EXPECT_EQ(StreamId::from_wire(1).debug_text(), "StreamId(1)");
  EXPECT_EQ(StreamId::from_wire(0).debug_text(), "StreamId(0)");
  // The text prints the masked value in decimal, not the raw wire value.
  EXPECT_EQ(StreamId::from_wire(0xFFFFFFFFu).debug_text(), "StreamId(2147483647)");
}

}  // namespace
}  // namespace wendrel::core::http2
