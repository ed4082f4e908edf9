#include "gifstream/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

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

TEST(FileSink, BuffersAndReportsAFailureForGood) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  FileSink sink(fd, 4);
  const std::uint8_t three[] = {1, 2, 3};
  EXPECT_TRUE(sink.write(three));        // buffered
  EXPECT_FALSE(sink.write(three));       // the flush meets the full device
  EXPECT_FALSE(sink.write({three, 1}));  // and the failure sticks
  EXPECT_EQ(ENOSPC, sink.error());
  ::close(fd);
}

}  // namespace
}  // namespace gifstream
