#include "inspector/file_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace inspector {
namespace {

// Blocks named by one letter each: the letter is the kind and the hash, so equal letters make
// equal blocks.
std::vector<BlockRecord> blocks(std::string_view letters) {
  static const std::string kKinds = "abcdefghijklmnopqrstuvwxyz";
  std::vector<BlockRecord> out;
  for (const char c : letters) {
    BlockRecord r;
    r.kind = std::string_view(kKinds).substr(static_cast<std::size_t>(c - 'a'), 1);
    r.bytes = static_cast<std::uint64_t>(c);
    r.offset = out.size() * 7;  // where they lie does not count
    out.push_back(r);
  }
  return out;
}

std::string pairs_text(std::string_view a, std::string_view b) {
  const auto ra = blocks(a), rb = blocks(b);
  std::string text;
  for (const auto& [i, j] : align_blocks(ra, rb))
    text += std::to_string(i) + ":" + std::to_string(j) + " ";
  return text;
}

TEST(AlignBlocks, LinesUpEqualBlocksInOrder) {
  struct Case {
    const char* name;
    std::string_view a, b, want;
  };
  const Case kCases[] = {
      {"the same", "abc", "abc", "0:0 1:1 2:2 "},
      {"one added in the middle", "abc", "abxc", "0:0 1:1 2:3 "},
      {"one removed at the start", "xabc", "abc", "1:0 2:1 3:2 "},
      {"a changed block pairs with nothing", "abc", "axc", "0:0 2:2 "},
      {"a block moved: the longer run stays", "abcde", "bcdea", "1:0 2:1 3:2 4:3 "},
      {"nothing in common", "abc", "xyz", ""},
      {"an empty side", "", "abc", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(pairs_text(c.a, c.b), c.want) << c.name;
}

TEST(AlignBlocks, BeyondTheCellLimitOnlyTheEndsLineUp) {
  // 2100 x 2100 cells between the common ends: over the limit, so the middle stays unpaired
  // although its blocks are equal one step apart.
  const std::string middle_a = "x" + std::string(2100, 'm');
  const std::string middle_b = std::string(2100, 'm') + "y";
  const auto a = blocks("ab" + middle_a + "cd"), b = blocks("ab" + middle_b + "cd");
  const auto pairs = align_blocks(a, b);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[1], (std::pair<std::size_t, std::size_t>{1, 1}));
  EXPECT_EQ(pairs[2], (std::pair<std::size_t, std::size_t>{a.size() - 2, b.size() - 2}));
}

}  // namespace
}  // namespace inspector
