// What each strip option leaves of every extension kind, in the copy and in the listing.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "inspector/test_gif.h"

namespace inspector {
namespace {

using test::Gif;

Options strip(std::string_view letters) {
  Options o;
  for (char c : letters) {
    if (c == 'C') o.strip_comments = true;
    if (c == 'U') o.strip_unknown = true;
    if (c == 'T') o.strip_plain_text = true;
    if (c == 'G') o.strip_graphic_control = true;
    if (c == 'N') o.strip_netscape_loops = true;
  }
  return o;
}

constexpr std::string_view kNetscape20 = "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30";
constexpr std::string_view kNetscape10 = "21 FF 0B 4E 45 54 53 43 41 50 45 31 2E 30";
constexpr std::string_view kOther = "21 FF 0B 41 42 43 44 45 46 47 48 31 2E 30";
constexpr std::string_view kLabel02 = "21 02 0B 58 59 5A 57 56 55 54 53 31 2E 30";
// A sub-block of three bytes: 01, then the loop count 05 00, low byte first, which is the 5 that
// kLoopLines shows.
constexpr std::string_view kLoop = "03 01 05 00";
constexpr std::string_view kData = "02 00 01";
constexpr std::string_view kLoopLines =
    "Netscape application extension found!\n    Looping block found\n    Loop iterations: 5\n";
constexpr std::string_view kDataLines =
    "  Data Sub-block listing (size 2 bytes):\n                00 01 \n";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) {
    // A stripped extension is an empty part here; without this test it would leave two spaces in a
    // row, and the comparison with the copy's hex text would fail.
    if (p.empty()) continue;
    if (!s.empty()) s += ' ';
    s += p;
  }
  return s;
}

std::string lines(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

// An unscoped enum, so the trace of a failing case prints the kind as a number counted from 0, up
// to 6 for kGraphicControlExt.
enum Kind {
  kNetscapeLoop,
  kNetscapeOther,
  kOtherApplication,
  kUnknownLabel,
  kCommentExt,
  kPlainTextExt,
  kGraphicControlExt
};

Gif block(Kind k) {
  Gif g;
  switch (k) {
    case kNetscapeLoop:
      // The loop sub-block stands first and a sub-block of other data follows, so that N and U
      // each have something of their own to remove.
      g.application_head("NETSCAPE", "2.0").raw({3, 1, 5, 0}).sub_block(2).terminator();
      break;
    case kNetscapeOther:
      g.application_head("NETSCAPE", "1.0").sub_block(2).terminator();
      break;
    case kOtherApplication:
      g.application_head("ABCDEFGH", "1.0").sub_block(2).terminator();
      break;
    case kUnknownLabel:
      // Label 02 with eleven bytes after it is read like an application extension, name XYZWVUTS
      // and version 1.0, as the listing wanted for it shows.
      g.raw({0x21, 0x02, 0x0B}).text("XYZWVUTS1.0").sub_block(2).terminator();
      break;
    case kCommentExt:
      g.comment({"AB"});
      break;
    case kPlainTextExt:
      g.plain_text_head(1, 2, 3, 4, 5, 6, 7, 8).text_sub_block("T").terminator();
      break;
    case kGraphicControlExt:
      // 0x09 is binary 000 010 0 1: reserved bits, disposal method 2 (restore to background), no
      // user input, transparency on. With the delay 10 as 0A 00 and the index 7 this gives 09 0A
      // 00 07, the four bytes in the wanted copy.
      g.graphic_control(0x09, 10, 7);
      break;
  }
  return g;
}

// 0C counts twelve bytes: the numbers 1 to 4 in two bytes each, low byte first, and 5 to 8 in one
// byte each. The text comes in a sub-block of its own, 01 54, before the terminator.
constexpr std::string_view kPlainTextHex = "21 01 0C 01 00 02 00 03 00 04 00 05 06 07 08 01 54 00";
constexpr std::string_view kPlainTextLines =
    "Plain text found\nText Grid Left Position: 1\nText Grid Top Position:  2\n"
    "Text Grid Width:         3\nText Grid Height:        4\nCharacter Cell Width:    5\n"
    "Character Cell Height:   6\nForeground Color Index:  7\nBackground Color Index:  8\nT";
constexpr std::string_view kGraphicControlLines =
    "Graphic Control Extension found\nDisposal method:\n    Restore to background color.\n"
    "User input is not expected.\nTransparency is on.\nTransparency color index: 7\n"
    "Delay time: 10\n";

TEST(Strip, LeavesOfEachExtensionWhatTheCopyRulesSay) {
  struct Case {
    Kind kind;
    std::string_view flags;
    std::string copy;
    std::string listing;
  };
  // For NETSCAPE 2.0, N removes the loop sub-block, U the further data, and both together the
  // whole extension, head included. For 1.0, N takes only the "found" line out of the listing, and
  // NU still copies head and terminator. A comment, plain text or application extension stripped
  // whole leaves an empty line in the listing, a graphic control nothing.
  const Case cases[] = {
      {kNetscapeLoop, "", join({kNetscape20, kLoop, kData, "00"}),
       lines({kLoopLines, kDataLines, "\n"})},
      {kNetscapeLoop, "N", join({kNetscape20, kData, "00"}), lines({kDataLines, "\n"})},
      {kNetscapeLoop, "U", join({kNetscape20, kLoop, "00"}), lines({kLoopLines, "\n"})},
      {kNetscapeLoop, "NU", "", "\n"},
      {kNetscapeLoop, "CTG", join({kNetscape20, kLoop, kData, "00"}),
       lines({kLoopLines, kDataLines, "\n"})},
      {kNetscapeOther, "", join({kNetscape10, kData, "00"}),
       lines({"Netscape application extension found!\n", kDataLines, "\n"})},
      {kNetscapeOther, "U", join({kNetscape10, "00"}), "Netscape application extension found!\n\n"},
      {kNetscapeOther, "N", join({kNetscape10, kData, "00"}), lines({kDataLines, "\n"})},
      {kNetscapeOther, "NU", join({kNetscape10, "00"}), "\n"},
      {kOtherApplication, "", join({kOther, kData, "00"}),
       lines({"Unknown Application Extension found: \"ABCDEFGH\" \"1.0\"\n", kDataLines, "\n"})},
      {kOtherApplication, "N", join({kOther, kData, "00"}),
       lines({"Unknown Application Extension found: \"ABCDEFGH\" \"1.0\"\n", kDataLines, "\n"})},
      {kOtherApplication, "U", "", "\n"},
      {kUnknownLabel, "", join({kLabel02, kData, "00"}),
       lines({"Unknown Application Extension found: \"XYZWVUTS\" \"1.0\"\n", kDataLines, "\n"})},
      {kUnknownLabel, "U", "", "\n"},
      {kCommentExt, "", "21 FE 02 41 42 00", "Comment found\nAB\n"},
      {kCommentExt, "UTGN", "21 FE 02 41 42 00", "Comment found\nAB\n"},
      {kCommentExt, "C", "", "\n"},
      {kPlainTextExt, "", std::string(kPlainTextHex), lines({kPlainTextLines, "\n"})},
      {kPlainTextExt, "T", "", "\n"},
      {kPlainTextExt, "CUGN", std::string(kPlainTextHex), lines({kPlainTextLines, "\n"})},
      {kGraphicControlExt, "", "21 F9 04 09 0A 00 07 00", std::string(kGraphicControlLines)},
      {kGraphicControlExt, "G", "", ""},
      {kGraphicControlExt, "CUTN", "21 F9 04 09 0A 00 07 00", std::string(kGraphicControlLines)},
  };
  const std::string start = "47 49 46 38 39 61 01 00 01 00 00 00 00";
  const std::string start_lines =
      "GIF Signature (GIF89a) verified for in.gif!\nLogical screen width:    1\n"
      "Logical screen height:   1\nGlobal color table not present.\n"
      "Background color index:  0\nPixel Aspect Ratio:      0\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " flags '" << c.flags << "'");
    Gif gif = test::plain_start();
    gif.raw(block(c.kind).bytes()).trailer();
    const auto o = test::inspect_bytes(gif.bytes(), strip(c.flags));
    EXPECT_EQ(kOk, o.result);
    EXPECT_EQ(join({start, c.copy, "3B"}), o.copy);
    EXPECT_EQ(start_lines + c.listing + "EOI/EOF encountered.\n", o.listing);
  }
}

TEST(Strip, ALoopingExtensionWithNothingCopiedIsLeftOutWhole) {
  // Listed as before; copied from its head only once a sub-block of it is copied.
  struct Case {
    const char* name;
    Gif extension;
    std::string_view flags;
    std::string copy;
    std::string listing;
  };
  // The cases start from copies, Gif(head), because the builder calls append to the object they
  // are called on; using head itself would carry one case's bytes into the next.
  Gif head = Gif().application_head("NETSCAPE", "2.0");
  // raw({9}) is a size byte with nothing after it: the copy drops it and ends the chain with 00.
  // In the last case N removes the sub-block right behind the head, here 02 00 01, and the 03 01
  // 05 00 after it is copied and listed as plain data.
  const Case cases[] = {
      {"a loop and nothing else", Gif(head).raw({3, 1, 5, 0}).terminator(), "N", "", "\n"},
      {"a head and its terminator", Gif(head).terminator(), "N", "", "\n"},
      {"a head and its terminator, nothing stripped", Gif(head).terminator(), "",
       join({kNetscape20, "00"}),
       "Netscape application extension found!\n    Looping block found\n"
       "    Loop iterations: 0\n\n"},
      {"cut inside the loop sub-block", Gif(head).raw({3, 1}), "N", "", "\n"},
      {"cut after the loop sub-block", Gif(head).raw({3, 1, 5, 0}), "N", "", "\n"},
      {"cut after a further sub-block", Gif(head).raw({3, 1, 5, 0}).sub_block(2).raw({9}), "N",
       join({kNetscape20, kData, "00"}), lines({kDataLines, "\n"})},
      {"cut after a further sub-block stripped as unknown",
       Gif(head).raw({3, 1, 5, 0}).sub_block(2).raw({9}), "NU", "", "\n"},
      {"the loop sub-block after a further one",
       Gif(head).sub_block(2).raw({3, 1, 5, 0}).terminator(), "N",
       join({kNetscape20, "03 01 05 00 00"}),
       "  Data Sub-block listing (size 3 bytes):\n                01 05 00 \n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gif gif = test::plain_start();
    // No Trailer is added to the input, yet every wanted copy ends in 3B: the copy gets one also
    // where the input merely stops.
    gif.raw(c.extension.bytes());
    const auto o = test::inspect_bytes(gif.bytes(), strip(c.flags));
    // The case's name decides the result wanted: only names that start with "cut" expect
    // kCutInsideBlock, so a new or renamed case has to keep to this.
    EXPECT_EQ(std::string_view(c.name).starts_with("cut") ? kCutInsideBlock : kOk, o.result);
    EXPECT_EQ(join({"47 49 46 38 39 61 01 00 01 00 00 00 00", c.copy, "3B"}), o.copy);
    EXPECT_TRUE(
        o.listing.ends_with("Pixel Aspect Ratio:      0\n" + c.listing + "EOI/EOF encountered.\n"));
  }
}

// A copy that takes long raster chains by their offsets in the input, as from a file, and
// writes the rest; `takes` says at which offsets it takes them.
class OffsetCopy final : public gifstream::ByteSink {
 public:
  // The span refers to the caller's bytes, which must outlive this object.
  explicit OffsetCopy(std::span<const std::uint8_t> input, bool takes)
      : input_(input), takes_(takes) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool copies_input(std::uint64_t) override { return takes_; }
  bool copy_input(std::uint64_t offset, std::uint64_t size) override {
    // The offset is checked first so that the subtraction cannot wrap; testing offset + size
    // instead could overflow. With 10 bytes of input, offset 4 and size 7, 7 > 6 refuses the
    // range.
    if (offset > input_.size() || size > input_.size() - offset) return false;
    ranges_.emplace_back(offset, size);
    // Ranges go into the same buffer as written bytes, in the order of the calls, so bytes() is
    // the whole copy whichever way each part came.
    return write(input_.subspan(offset, size));
  }
  const test::Bytes& bytes() const { return bytes_; }
  const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges() const { return ranges_; }

 private:
  std::span<const std::uint8_t> input_;
  bool takes_;
  test::Bytes bytes_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
};

// `count` sub-blocks of 255 bytes each.
Gif& chain(Gif& gif, std::size_t count) {
  // Each round adds a size byte and 255 bytes of data, so 10 rounds make 2,560 bytes and 10,000
  // make 2,560,000.
  for (std::size_t i = 0; i < count; ++i) gif.sub_block(255);
  return gif;
}

// Taken by offsets or written, every raster chain comes out the same, with whatever the strip
// options leave out before it, however the input arrives, and where the input ends inside a
// chain: short chains are written, long ones go in runs of whole ranges.
TEST(Strip, AChainTakenByItsOffsetsIsTheChainWritten) {
  Gif gif = test::plain_start();
  gif.comment({"before"}).image(0, 0, 1, 1, 0).raw({2});
  chain(gif, 10).terminator();  // short: written
  gif.graphic_control(0, 5, 0).image(0, 0, 1, 1, 0).raw({2});
  chain(gif, 200).terminator();  // past the written start
  gif.comment({"between"}).image(0, 0, 1, 1, 0).raw({2});
  chain(gif, 10000).terminator();  // runs of the most one copy takes
  gif.image(0, 0, 1, 1, 0).raw({2});
  // The size byte promises 255 bytes and two follow, so every run over this input ends in
  // kCutInsideBlock.
  chain(gif, 300).raw({255, 1, 2});  // cut inside a sub-block
  const test::Bytes& input = gif.bytes();
  for (const Options& options : {Options{}, strip("CUTGN")}) {
    for (const unsigned pattern : {0u, 1u, 7u}) {
      SCOPED_TRACE(::testing::Message()
                   << "strips " << options.strips_anything() << ", pattern " << pattern);
      const auto split = gifstream::split_pattern(pattern);
      std::vector<Result> results;
      std::vector<test::Bytes> copies;
      // The written copy comes first and lands at index 0, the one taken by offsets at index 1;
      // the comparisons below rely on that.
      for (const bool takes : {false, true}) {
        gifstream::SplitSource source(input, split);
        DiscardedListing listing;
        OffsetCopy copy(input, takes);
        results.push_back(inspect(source, listing, &copy, options, "in.gif"));
        copies.push_back(copy.bytes());
        if (!takes) {
          EXPECT_TRUE(copy.ranges().empty());
          // A sink that declines offsets must not be handed a range, and the checks on ranges
          // below would fail for it.
          continue;
        }
        ASSERT_GE(copy.ranges().size(), 4u);
        // A range holds at most 1,048,576 bytes, so the chain of 2,560,000 bytes would need three
        // of them if taken whole.
        for (const auto& [offset, size] : copy.ranges()) EXPECT_LE(size, std::uint64_t{1} << 20);
      }
      EXPECT_EQ(kCutInsideBlock, results[0]);
      EXPECT_EQ(results[0], results[1]);
      EXPECT_TRUE(copies[0] == copies[1]);
    }
  }
}

}  // namespace
}  // namespace inspector
