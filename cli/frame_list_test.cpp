/*
 * Checks the frame list through its public calls: which frames a text selects, which texts are
 * refused and with what message, and which named frame a short file lacks first. The first two
 * tests run tables of cases, with the text traced so that a failure shows its row.
 */
#include "cli/frame_list.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(FrameList, ReadsNumbersRangesAndOpenRanges) {
  struct Case {
    const char* text;
    std::vector<std::uint64_t> in, out;
    std::uint64_t highest;
  };
  // Each row gives the text, frames inside, frames outside and the highest frame that must exist.
  // An open range needs only its start, so "1,4-5,9-" gives 9. The last row has a range of one
  // frame and parts out of order.
  const Case kCases[] = {
      {"3", {3}, {1, 2, 4}, 3},        {"3-7", {3, 5, 7}, {2, 8}, 7},
      {"5-", {5, 6, 1000000}, {4}, 5}, {"1,4-5,9-", {1, 4, 5, 9, 10}, {2, 3, 6, 8}, 9},
      {"7-7,2", {2, 7}, {6, 8}, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    const auto list = FrameList::parse(c.text, problem);
    ASSERT_TRUE(list) << problem;
    EXPECT_FALSE(list->all());
    for (const std::uint64_t f : c.in) EXPECT_TRUE(list->contains(f)) << f;
    for (const std::uint64_t f : c.out) EXPECT_FALSE(list->contains(f)) << f;
    EXPECT_EQ(c.highest, list->highest_needed());
  }
  EXPECT_TRUE(FrameList().contains(12345));
}

TEST(FrameList, RefusesWhatNamesNoFrameAndSaysWhichPart) {
  struct Case {
    const char* text;
    const char* said;
  };
  // An empty text, a doubled comma and a trailing comma all leave an empty part, quoted as "". In
  // "1,7-3" the message must quote only the bad part.
  const Case kCases[] = {
      {"", "\"\" names no frame"},
      {"0", "\"0\" names no frame"},
      {"2,,3", "\"\" names no frame"},
      {"1,", "\"\" names no frame"},
      {"-3", "\"-3\" names no frame"},
      {"3-x", "\"3-x\" names no frame"},
      {"3 ", "\"3 \" names no frame"},
      {"2-0", "\"2-0\" names no frame"},
      {"1234567890123456789", "names no frame"},  // past 18 digits
      {"1,7-3", "the range \"7-3\" ends before it begins"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    EXPECT_FALSE(FrameList::parse(c.text, problem));
    // Only a fragment is looked for, so the advice after it may change freely.
    EXPECT_NE(std::string::npos, problem.find(c.said)) << problem;
  }
}

TEST(FrameList, NamesTheFirstFrameAFileLacks) {
  std::string problem;
  const auto list = FrameList::parse("2,4-9,12-", problem);
  ASSERT_TRUE(list);
  EXPECT_EQ(0u, list->first_missing(12));
  EXPECT_EQ(0u, list->first_missing(20));
  EXPECT_EQ(12u, list->first_missing(11));  // 4-9 is whole; the open range needs its first
  EXPECT_EQ(6u, list->first_missing(5));    // inside a range
  EXPECT_EQ(2u, list->first_missing(1));
  // A default list names no particular frame, so even a file of 0 frames lacks none.
  EXPECT_EQ(0u, FrameList().first_missing(0));
}

}  // namespace
}  // namespace cli
