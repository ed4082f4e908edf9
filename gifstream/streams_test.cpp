/*
 * Tests the memory streams that other tests lean on, above all the exact piece sizes a SplitSource
 * hands out. pieces() drains a source and records each read's size, so the cases can state whole
 * sequences, and counting() supplies bytes whose order shows up any loss or repeat. read_fully is
 * then run over the same split patterns.
 */
#include "gifstream/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  // Values wrap after 255, so byte 256 is 0 again.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// The sizes of the pieces a source hands out for reads of `ask` bytes, until it yields nothing.
std::vector<std::size_t> pieces(ByteSource& source, std::size_t ask,
                                std::vector<std::uint8_t>* got = nullptr) {
  std::vector<std::size_t> sizes;
  // ask must be above 0, or the first read would yield 0 and look like the end.
  std::vector<std::uint8_t> buffer(ask);
  for (std::size_t n; (n = source.read_some(buffer)) > 0;) {
    sizes.push_back(n);
    if (got)
      got->insert(got->end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return sizes;
}

TEST(SplitSource, HandsOutItsPatternOverAndOverAndCountsShortReads) {
  const auto bytes = counting(20);
  struct Case {
    std::vector<std::size_t> pattern;
    std::size_t ask;
    std::vector<std::size_t> want;
    std::size_t short_reads;
  };
  // In the third case the pattern gives 13 bytes, then 1, 2 and 3 make 19, and the 7 is cut to the
  // one byte left. That last piece is not short, so 7 of the 8 are.
  const Case cases[] = {
      {{}, 8, {8, 8, 4}, 0},                          // unsplit: as much as is asked
      {{1}, 3, std::vector<std::size_t>(20, 1), 19},  // the last piece is all that is left
      {{1, 2, 3, 7}, 64, {1, 2, 3, 7, 1, 2, 3, 1}, 7},
      {{1, 2, 3, 7}, 2, {1, 2, 2, 2, 1, 2, 2, 2, 1, 2, 2, 1}, 3},  // never more than is asked
      {{0}, 30, std::vector<std::size_t>(20, 1), 19},              // a size of 0 counts as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pattern) + " ask " + std::to_string(c.ask));
    SplitSource source(bytes, c.pattern);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(c.want, pieces(source, c.ask, &got));
    EXPECT_EQ(bytes, got);
    EXPECT_EQ(c.short_reads, source.short_reads());
    EXPECT_EQ(c.want.size(), source.reads());
    EXPECT_FALSE(source.failed());
    EXPECT_EQ(0u, source.read_some({}));
  }
}

TEST(SplitSource, FailsOnceItHasHandedOutItsShare) {
  const auto bytes = counting(10);
  const std::size_t pattern[] = {4};
  struct Case {
    std::uint64_t fail_after;
    std::vector<std::size_t> want;
  };
  // The want lists add up to fail_after in each case. With 6, the second piece of 4 is cut to 2.
  const Case cases[] = {
      {0, {}}, {3, {3}}, {4, {4}}, {6, {4, 2}}, {10, {4, 4, 2}},  // at the end: fails, not ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_after);
    SplitSource source(bytes, pattern, c.fail_after);
    EXPECT_EQ(c.want, pieces(source, 100));
    EXPECT_TRUE(source.failed());
    EXPECT_EQ(c.fail_after, source.handed_out());
    std::uint8_t b;
    EXPECT_EQ(0u, source.read_some({&b, 1}));  // and stays failed
  }
  // The source runs out at 10 bytes and never reaches 11, so its 0 means the end and failed()
  // stays false.
  SplitSource never(bytes, pattern, 11);  // the end comes first
  EXPECT_EQ((std::vector<std::size_t>{4, 4, 2}), pieces(never, 100));
  EXPECT_FALSE(never.failed());
}

TEST(ReadFully, GathersPiecesUntilFullOrTheSourceYieldsNothing) {
  const auto bytes = counting(10);
  // The range takes in no split, all the numbered patterns and one code past them, 8, whose first
  // piece alone could fill the request.
  for (unsigned code = 0; code <= kSplitPatterns + 1; ++code) {
    SCOPED_TRACE(code);
    const std::vector<std::size_t> pattern = split_pattern(code);
    SplitSource source(bytes, pattern);
    std::vector<std::uint8_t> got(7);
    // Stopping at 7 must not lose bytes: the next call has to find exactly the 3 that remain.
    EXPECT_EQ(7u, read_fully(source, got));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 7), got);
    EXPECT_EQ(3u, read_fully(source, got));  // the end
    EXPECT_EQ(0u, read_fully(source, got));
  }
  const std::size_t one[] = {1};
  // Failing after 5 of the 7 bytes gives a short count just as an end would; only failed() tells
  // them apart.
  SplitSource failing(bytes, one, 5);
  std::vector<std::uint8_t> got(7);
  EXPECT_EQ(5u, read_fully(failing, got));
  EXPECT_TRUE(failing.failed());
  MemorySource empty({});
  EXPECT_EQ(0u, read_fully(empty, got));
}

TEST(SplitPattern, EveryCodeButZeroSplitsAReadOfAWholeBuffer) {
  // 5000 bytes are more than the largest piece of any pattern here, 4096, so each split code has
  // to leave bytes behind on its first read.
  const auto bytes = counting(5000);
  for (unsigned code = 0; code <= 255; ++code) {
    SCOPED_TRACE(code);
    const std::vector<std::size_t> pattern = split_pattern(code);
    SplitSource source(bytes, pattern);
    std::vector<std::uint8_t> got;
    // Asking for 65536 bytes lets code 0 hand out everything in one piece, with no short read.
    pieces(source, std::size_t{1} << 16, &got);
    EXPECT_EQ(bytes, got);
    EXPECT_EQ(code == 0, source.short_reads() == 0);
  }
}

}  // namespace
}  // namespace gifstream
