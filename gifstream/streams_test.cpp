#include "gifstream/streams.h"

#include <gtest/gtest.h>

namespace gifstream {
namespace {

TEST(MemorySink, RefusesFromItsNthWriteOn) {
  MemorySink sink(2);
  const std::uint8_t a[] = {1, 2};
  EXPECT_TRUE(sink.write(a));
  EXPECT_FALSE(sink.write(a));
  EXPECT_FALSE(sink.write(a));
  EXPECT_EQ("01 02", sink.hex());
}

}  // namespace
}  // namespace gifstream
