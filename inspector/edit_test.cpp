// What each edit of the copy changes: the bytes it names and nothing else, the listing never.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspector/copy_edits.h"
#include "inspector/test_gif.h"

namespace inspector {
namespace {

using test::Gif;

// The bytes go through a MemorySink because its hex() gives the same text form as the `copy` of an
// inspected result, so a mismatch prints as two readable hex strings.
std::string hex(const Gif& g) {
  gifstream::MemorySink sink;
  sink.write(g.bytes());
  return sink.hex();
}

// The words are put between the program name and both file names because an edit is refused
// without an output. A command line that does not parse fails the test through EXPECT only, so the
// caller goes on with whatever edits had been read.
Edits parsed(std::vector<std::string_view> words) {
  words.insert(words.begin(), "quessa");
  words.push_back("in.gif");
  words.push_back("out.gif");
  const CommandLine cl = parse_command_line(words);
  EXPECT_FALSE(cl.usage_error()) << cl.usage_problem();
  return cl.options.edits;
}

// Three frames: the first with a graphic control block (transparent, delay 5), the second
// with none after a comment, the third with one whose Block Size (2) holds no delay.
Gif three_frames(bool loop) {
  Gif g;
  g.header().screen(2, 2, 0x80).color_table(2);
  if (loop) g.netscape_loop(7);
  // Packed 0x05 is disposal method 1 (1 << 2) with the transparency flag (0x01). After the image
  // descriptor, `raw({2})` is the LZW minimum code size, then comes one data sub-block and the
  // terminator; no pixels need decoding here.
  g.graphic_control(0x05, 5, 1).image(0, 0, 1, 1, 0).raw({2}).sub_block(2).terminator();
  g.comment({"x"}).image(0, 0, 1, 1, 0).raw({2}).sub_block(2).terminator();
  // Block Size 2 covers just 09 00, and the last 00 ends the block. A delay needs the second and
  // third data bytes, so there is no whole field here that an edit could overwrite.
  g.raw({0x21, 0xF9, 0x02, 0x09, 0x00, 0x00});
  g.image(0, 0, 1, 1, 0).raw({2}).sub_block(2).terminator();
  return std::move(g.trailer());
}

// The same, each part as a command line's edits make it.
Gif three_frames_edited(bool loop_in, std::optional<int> loop_out, int d1, std::optional<int> d2,
                        std::optional<int> d3) {
  Gif g;
  g.header().screen(2, 2, 0x80).color_table(2);
  // An extension whose count was set and one that was added both belong right after the colour
  // table, so the expected bytes depend on `loop_out` alone; nullopt means that the copy has none.
  if (loop_out) g.netscape_loop(static_cast<std::uint16_t>(*loop_out));
  (void)loop_in;
  g.graphic_control(0x05, static_cast<std::uint16_t>(d1), 1);
  g.image(0, 0, 1, 1, 0).raw({2}).sub_block(2).terminator();
  g.comment({"x"});
  // The added block stands after the comment, directly before the image it controls. With nullopt
  // the frame stays without a control block.
  if (d2) g.raw(delay_only_control(static_cast<std::uint16_t>(*d2)));
  g.image(0, 0, 1, 1, 0).raw({2}).sub_block(2).terminator();
  g.raw({0x21, 0xF9, 0x02, 0x09, 0x00, 0x00});
  // The short block is kept byte for byte, and the new one goes between it and the image.
  if (d3) g.raw(delay_only_control(static_cast<std::uint16_t>(*d3)));
  g.image(0, 0, 1, 1, 0).raw({2}).sub_block(2).terminator();
  return std::move(g.trailer());
}

// The expected copy is built part by part and compared whole, so a change to a byte outside the
// named delays fails as well.
TEST(DelayEdit, SetsTheDelayBytesOrAddsABlockThatSaysOnlyTheDelay) {
  struct Case {
    const char* name;
    std::vector<std::string_view> words;
    // This one is not optional because frame 1 has a control block of its own: its delay is
    // rewritten in place, and stays 5 where no list names the frame.
    int d1;
    std::optional<int> d2, d3;
  };
  // In the last case, `--delay 9` gives all three frames 9, then `2=4` overrides it for frame 2,
  // hence 9, 4, 9. A delay of 0 is a value to write, as in `1=0`, and differs from nullopt, where
  // no block is added.
  const Case kCases[] = {
      {"every frame", {"--delay", "300"}, 300, 300, 300},
      {"a list", {"--delay", "2-3=70"}, 5, 70, 70},
      {"one frame of its own", {"--delay", "1=0"}, 0, std::nullopt, std::nullopt},
      {"an open range", {"--delay", "3-=65535"}, 5, std::nullopt, 65535},
      {"the later list wins", {"--delay", "9", "--delay", "2=4"}, 9, 4, 9},
  };
  // Taken without edits, this is the listing that every case must reproduce.
  const std::string listed = test::inspect_bytes(three_frames(false).bytes()).listing;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.edits = parsed(c.words);
    const auto got = test::inspect_bytes(three_frames(false).bytes(), o);
    EXPECT_EQ(kOk, got.result);
    EXPECT_EQ(hex(three_frames_edited(false, std::nullopt, c.d1, c.d2, c.d3)), got.copy);
    EXPECT_EQ(listed, got.listing);  // the listing is the input's
  }
  // 300 is 0x012C, stored low byte first as 2C 01. The packed byte and the transparent index are
  // 0, so the added block brings neither a disposal method nor transparency.
  EXPECT_EQ("21 F9 04 00 2C 01 00 00", hex(Gif().raw(delay_only_control(300))));
}

// Covers an input with the extension and one without it; the delays are expected untouched at 5,
// none and none.
TEST(LoopEdit, SetsTheCountAddsOrRemovesTheExtension) {
  struct Case {
    const char* name;
    bool loop_in;
    std::vector<std::string_view> words;
    bool add_loop;  // what the look ahead found
    std::optional<int> loop_out;
  };
  // `forever` is written as a count of 0. Only the third case lacks the extension and asks for a
  // count, so it is the only one with `add_loop` set; removing from an input that has none leaves
  // the copy equal to the input.
  const Case kCases[] = {
      {"a count", true, {"--loop", "3"}, false, 3},
      {"for ever", true, {"--loop", "forever"}, false, 0},
      {"added after the table", false, {"--loop", "65535"}, true, 65535},
      {"removed", true, {"--loop", "none"}, false, std::nullopt},
      {"none of none", false, {"--loop", "none"}, false, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.edits = parsed(c.words);
    // Reading the words cannot tell whether the input already has a loop extension, so the test
    // supplies that finding itself. It must come after `parsed`, which replaces the whole Edits
    // value.
    o.edits.add_loop = c.add_loop;
    const auto got = test::inspect_bytes(three_frames(c.loop_in).bytes(), o);
    EXPECT_EQ(kOk, got.result);
    EXPECT_EQ(hex(three_frames_edited(c.loop_in, c.loop_out, 5, std::nullopt, std::nullopt)),
              got.copy);
    EXPECT_EQ(test::inspect_bytes(three_frames(c.loop_in).bytes()).listing, got.listing);
  }
}

TEST(LoopEdit, MakesAMisshapenLoopSubBlockWholeAndKeepsTheOthers) {
  // Leaves the extension open after its head, so that each case can add its own sub-blocks and
  // terminator.
  const auto start = [] {
    return std::move(test::plain_start().application_head("NETSCAPE", "2.0"));
  };
  struct Case {
    const char* name;
    Gif in, want;
  };
  // A whole loop sub-block is 3 1 9 0: size 3, identifier 1, then the count 9 low byte first. In
  // the last case the size 5 and the first byte 2 stay, the count bytes 1 1 become 9 0, and 7 7 is
  // kept.
  const Case kCases[] = {
      {"no loop sub-block", std::move(start().terminator().trailer()),
       std::move(start().raw({3, 1, 9, 0}).terminator().trailer())},
      {"one of one byte", std::move(start().raw({1, 1}).terminator().trailer()),
       std::move(start().raw({3, 1, 9, 0}).terminator().trailer())},
      {"a longer one keeps its other bytes and the sub-blocks after it",
       std::move(start().raw({5, 2, 1, 1, 7, 7}).sub_block(2).terminator().trailer()),
       std::move(start().raw({5, 2, 9, 0, 7, 7}).sub_block(2).terminator().trailer())},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.edits = parsed({"--loop", "9"});
    EXPECT_EQ(hex(c.want), test::inspect_bytes(c.in.bytes(), o).copy);
  }
}

TEST(CommentEdit, AddsCommentsBeforeTheTrailerInSubBlocksOf255) {
  const std::string long_text(300, 'a');
  Options o;
  o.edits = parsed({"--comment", long_text, "--comment", "b"});
  Gif want = test::plain_start();
  // A sub-block's size is one byte, so 255 is the most it can hold: 300 characters become
  // sub-blocks of 255 and 45. The second comment is a block of its own, in command-line order.
  want.raw({0x21, 0xFE, 255}).text(long_text.substr(0, 255)).raw({45}).text(long_text.substr(255));
  want.terminator().comment({"b"}).trailer();
  EXPECT_EQ(hex(want), test::inspect_bytes(test::plain_start().trailer().bytes(), o).copy);
  // An input cut where a block begins gets them before the copy's Trailer too.
  EXPECT_EQ(hex(want), test::inspect_bytes(test::plain_start().bytes(), o).copy);
}

TEST(StripAppEdit, LeavesOutTheNamedApplicationExtensionsOnly) {
  // 11 is the Block Size: 8 bytes of identifier and 3 of authentication code. `label` lets a case
  // give the same layout to an extension that is not an application extension.
  const auto app = [](Gif& g, std::string_view id, std::string_view code, int label = 0xFF) {
    g.raw({0x21, label, 11}).text(id).text(code).sub_block(3).terminator();
  };
  Gif in = test::plain_start();
  app(in, "XMP Data", "XMP");
  app(in, "XMP Data", "XYZ");
  app(in, "XMP Data", "XMP", 0x02);  // another label read through the same layout
  app(in, "ICCRGBG1", "012");
  in.trailer();
  struct Case {
    const char* name;
    std::vector<std::string_view> words;
    std::vector<int> kept;  // of the four above
  };
  // Index 2 is kept in every case because its label is not 0xFF, though its text matches. The last
  // case strips nothing, since the identifiers are compared byte for byte and lower case does not
  // match.
  const Case kCases[] = {
      {"identifier and code", {"--strip-app", "XMP DataXMP"}, {1, 2, 3}},
      {"identifier alone", {"--strip-app", "XMP Data"}, {2, 3}},
      {"two", {"--strip-app", "XMP DataXYZ", "--strip-app", "ICCRGBG1012"}, {0, 2}},
      {"bytes as they are", {"--strip-app", "xmp dataXMP"}, {0, 1, 2, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Gif want = test::plain_start();
    // The kept extensions are written in input order, so the comparison also shows that stripping
    // does not reorder what remains.
    for (const int k : c.kept) {
      if (k == 0) app(want, "XMP Data", "XMP");
      if (k == 1) app(want, "XMP Data", "XYZ");
      if (k == 2) app(want, "XMP Data", "XMP", 0x02);
      if (k == 3) app(want, "ICCRGBG1", "012");
    }
    want.trailer();
    Options o;
    o.edits = parsed(c.words);
    const auto got = test::inspect_bytes(in.bytes(), o);
    EXPECT_EQ(hex(want), got.copy);
    EXPECT_EQ(test::inspect_bytes(in.bytes()).listing, got.listing);
  }
}

// What G and U take that the run should say: delays that are not 0, set transparency flags,
// ICC profiles; a delay that --delay gives the frame anew is no loss.
TEST(CopyTally, CountsWhatTheStripsDrop) {
  Gif in;
  in.header().screen(2, 2, 0x80).color_table(2);
  // Each call adds a control block and its image to the one shared input, so frames are numbered
  // by the order of the calls.
  const auto frame = [&](int packed, int delay) {
    in.graphic_control(static_cast<std::uint8_t>(packed), static_cast<std::uint16_t>(delay), 0);
    in.image(0, 0, 1, 1, 0).raw({2}).sub_block(2).terminator();
  };
  frame(0x01, 0);   // transparent
  frame(0x00, 10);  // a delay
  frame(0x09, 10);  // both
  frame(0x08, 0);   // neither
  in.application_head("ICCRGBG1", "012").sub_block(4).terminator();
  // Differs from the profile above only in its code, 013 for 012, so it must not be counted as an
  // ICC profile.
  in.application_head("ICCRGBG1", "013").sub_block(4).terminator();
  in.trailer();
  struct Case {
    const char* name;
    std::vector<std::string_view> words;
    bool g, u;
    std::uint64_t delays, transparencies, icc;
  };
  // G loses the delays of frames 2 and 3 and the transparency of frames 1 and 3. With `2=3`, frame
  // 2 gets a delay again and only that of frame 3 is lost. A profile that `--strip-app` names was
  // asked to go, so U does not report it.
  const Case kCases[] = {
      {"G", {}, true, false, 2, 2, 0},
      {"U", {}, false, true, 0, 0, 1},
      {"G with a delay for frame 2", {"--delay", "2=3"}, true, false, 1, 2, 0},
      {"no strip", {}, false, false, 0, 0, 0},
      {"U with the profile named", {"--strip-app", "ICCRGBG1"}, false, true, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Options o;
    if (!c.words.empty()) o.edits = parsed(c.words);
    o.strip_graphic_control = c.g;
    o.strip_unknown = c.u;
    gifstream::MemorySource source(in.bytes());
    gifstream::MemorySink copy;
    DiscardedListing listing;
    WalkEnd end;
    EXPECT_EQ(kOk, inspect(source, listing, &copy, o, "in.gif", &end));
    // The frame count does not depend on the strips: it is 4 in every case, even where nothing is
    // lost.
    EXPECT_EQ(4u, end.tally.frames);
    EXPECT_EQ(c.delays, end.tally.lost_delays);
    EXPECT_EQ(c.transparencies, end.tally.lost_transparencies);
    EXPECT_EQ(c.icc, end.tally.lost_icc_profiles);
  }
}

TEST(CopyTally, IsSaidInOneLine) {
  struct Case {
    CopyTally tally;
    const char* line;
  };
  // Counts not given are 0. Frames alone lose nothing, so the line is empty. The word "frames" is
  // said once, with the first loss, and a single profile is "an" instead of a number.
  const Case kCases[] = {
      {{.frames = 9}, ""},
      {{.lost_delays = 20, .lost_transparencies = 3},
       "The copy drops the delays of 20 frames and the transparency of 3.\n"},
      {{.lost_delays = 1}, "The copy drops the delay of 1 frame.\n"},
      {{.lost_transparencies = 1}, "The copy drops the transparency of 1 frame.\n"},
      {{.lost_icc_profiles = 1}, "The copy drops an ICC colour profile.\n"},
      {{.lost_delays = 2, .lost_transparencies = 2, .lost_icc_profiles = 2},
       "The copy drops the delays of 2 frames, the transparency of 2 and 2 ICC colour "
       "profiles.\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.line, loss_line(c.tally));
}

TEST(EditWords, ReadTheirValuesOrSayWhatIsWrong) {
  struct Case {
    std::vector<std::string_view> words;  // after in.gif out.gif
    const char* problem;                  // "" for none
  };
  const Case kCases[] = {
      {{"--delay", "1-2,5=0", "--loop", "0", "--comment", "c", "--strip-app", "ABCDEFGH"}, ""},
      {{"--delay", "65536"}, "--delay needs [FRAMES=]CS"},
      {{"--delay", "1=-1"}, "--delay needs [FRAMES=]CS"},
      {{"--delay", "0=5"}, "--delay \"0\" names no frame"},
      {{"--delay", "4-2=5"}, "--delay the range \"4-2\" ends before it begins"},
      {{"--loop", "-1"}, "--loop needs a count from 0 to 65535, forever (0) or none"},
      {{"--loop", "Forever"}, "--loop needs a count"},
      {{"--comment", ""}, "--comment needs a text"},
      {{"--strip-app", "XMP"}, "--strip-app needs an identifier of 8 bytes"},
      {{"--strip-app", "NETSCAPE2.0"}, "--loop none does"},
      {{"--strip-app", "NETSCAPE"}, "--loop none does"},
      {{"--strip-app", "NETSCAPE1.0"}, ""},
      {{"--loop", "x", "--delay", "y"}, "--loop needs"},  // the first one is told
      {{"--comment"}, "--comment needs a value"},
  };
  for (const Case& c : kCases) {
    // The file names come first here, so this also shows that edit words are read after them.
    std::vector<std::string_view> words{"quessa", "in.gif", "out.gif"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::string trace;
    for (const std::string_view w : c.words) trace.append(w).append(" ");
    SCOPED_TRACE(trace);
    const CommandLine cl = parse_command_line(words);
    if (*c.problem == '\0') {
      EXPECT_FALSE(cl.usage_error()) << cl.usage_problem();
    } else {
      // Only a part of the message is looked for, so its wording may grow around that part. An
      // empty `problem` must be handled apart, as above, because an empty string is found in any
      // text.
      EXPECT_NE(std::string::npos, cl.usage_problem().find(c.problem)) << cl.usage_problem();
    }
  }
  // Edits need an output; none goes with the modes that make no copy.
  const std::vector<std::vector<std::string_view>> refused = {
      {"quessa", "--loop", "3", "in.gif"},
      {"quessa", "--json", "--delay", "5", "in.gif"},
      {"quessa", "--check", "--no-listing", "in.gif"},
      {"quessa", "--frames", "f%d.png", "--comment", "c", "in.gif"},
      {"quessa", "--sheet", "s.png", "--loop", "3", "in.gif"},
  };
  for (const auto& words : refused) EXPECT_TRUE(parse_command_line(words).usage_error());
  // `--no-listing` is accepted with an input alone; it was its pairing with `--check` that was
  // refused above.
  EXPECT_FALSE(parse_command_line(std::vector<std::string_view>{"quessa", "--no-listing", "in.gif"})
                   .usage_error());
}

}  // namespace
}  // namespace inspector
