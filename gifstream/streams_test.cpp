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

TEST(FileSource, PeeksAndCountsThroughRefills) {
  char name[] = "/tmp/streams_test_XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(5, ::write(fd, "abcde", 5));
  ::lseek(fd, 0, SEEK_SET);
  int refills = 0;
  FileSource src(fd, 2);
  src.set_before_refill([&] { ++refills; });
  EXPECT_EQ('a', src.peek());
  std::uint8_t buf[4];
  EXPECT_EQ(4u, src.read(buf));
  EXPECT_EQ(4u, src.position());
  EXPECT_EQ('e', src.peek());
  EXPECT_EQ(1u, src.read(buf));
  EXPECT_EQ(-1, src.peek());
  EXPECT_EQ(4, refills);  // ab, cd, e, end
  ::close(fd);
  ::unlink(name);
}

}  // namespace
}  // namespace gifstream
