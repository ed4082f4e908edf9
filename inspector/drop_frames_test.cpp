// Frames that leave the copy: which blocks go with them, and which frames kept would then show
// differently.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gifstream/lzw_encoder.h"
#include "inspector/copy_edits.h"
#include "inspector/driver.h"
#include "inspector/frame_cut.h"
#include "inspector/frame_listing.h"
#include "inspector/options.h"
#include "inspector/test_gif.h"
#include "tests/test_kit.h"

namespace inspector {
namespace {

using test::Gif;

// Disposal methods in the packed byte of a graphic control block.
constexpr std::uint8_t kKeep = 1 << 2, kBackground = 2 << 2, kPrevious = 3 << 2;
constexpr std::uint8_t kTransparent = 0x01;

// A frame of a 2 x 1 screen whose table has 4 colours: a graphic control block, then an image
// at `left` of the pixels given, coded as an encoder codes them; `control` false: no graphic
// control block.
void frame(Gif& g, std::uint8_t packed, std::uint16_t left, std::vector<std::uint8_t> pixels,
           std::uint8_t transparent = 0, bool control = true) {
  if (control) g.graphic_control(packed, 10, transparent);
  g.image(left, 0, static_cast<std::uint16_t>(pixels.size()), 1, 0);
  gifstream::MemorySink data;
  gifstream::LzwEncoder encoder(2, data);
  (void)encoder.pixels(pixels);
  (void)encoder.finish();
  g.raw(data.bytes());
}

Gif start() { return std::move(Gif().header().screen(2, 1, 0x81).color_table(4)); }

Edits cut(std::string_view option, std::string_view frames) {
  const std::vector<std::string_view> words{"quessa", option, frames, "in.gif", "out.gif"};
  const CommandLine cl = parse_command_line(words);
  EXPECT_FALSE(cl.usage_error()) << cl.usage_problem();
  return cl.options.edits;
}

CutFindings findings(const Gif& g, const Edits& edits) {
  gifstream::MemorySource source(g.bytes());
  Options o;
  o.edits = edits;
  return find_cut_changes(source, o);
}

TEST(DropFrames, FindTheFramesKeptThatMustBeDrawnAnewAndThoseThatCannotBe) {
  struct Frame {
    std::uint8_t packed;
    std::uint16_t left;
    std::vector<std::uint8_t> pixels = {};  // none: as below
  };
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::string_view option, list;
    std::vector<std::uint64_t> redrawn;
    std::uint64_t changed = 0;
  };
  // Frame i draws colour i - 1 from `left`, to the end of the 2 x 1 screen, unless its pixels
  // are given; where its packed byte says so, its last pixel is transparent (index 3).
  const Case kCases[] = {
      {"under a transparent frame",
       {{kKeep, 0}, {kKeep, 0}, {kTransparent, 0}},
       "--drop-frames",
       "2",
       {3}},
      {"under a partial frame", {{kKeep, 0}, {kKeep, 0}, {0, 1}}, "--drop-frames", "2", {3}},
      {"that covers the screen", {{kKeep, 0}, {kKeep, 0}, {0, 0}}, "--drop-frames", "2", {}},
      {"restored to the one before",
       {{kKeep, 0}, {kPrevious, 0}, {0, 1}},
       "--drop-frames",
       "2",
       {}},
      {"restored to the background over one restored too",
       {{kBackground, 0}, {kBackground, 0}, {0, 1}},
       "--drop-frames",
       "2",
       {}},
      // Frame 3 showed a transparent pixel, which no frame drawn over colour can give back.
      {"restored to the background over one kept",
       {{kKeep, 0}, {kBackground, 0}, {0, 1}},
       "--drop-frames",
       "2",
       {},
       3},
      {"the first, under a frame that covers",
       {{kKeep, 0}, {0, 0}, {0, 0}},
       "--drop-frames",
       "1",
       {}},
      // Frame 2 is drawn anew with the pixel of frame 1 it showed, on a canvas it now begins.
      {"the first, under a partial frame",
       {{kKeep, 0}, {kKeep, 1}, {kKeep, 1}},
       "--drop-frames",
       "1",
       {2}},
      {"a keep list", {{kKeep, 0}, {kKeep, 0}, {0, 1}}, "--keep-frames", "1,3", {3}},
      {"a keep list of frames that cover",
       {{kKeep, 0}, {kKeep, 0}, {0, 1}},
       "--keep-frames",
       "2-",
       {}},
      // Frame 3, drawn anew over the pixel frame 2 showed through, is restored to the background
      // over its whole area as before, so that frame 4 shows as before with its bytes.
      {"restored to the background where a frame dropped showed through",
       {{kKeep, 0}, {kKeep, 1}, {kBackground | kTransparent, 0, {3, 3}}, {0, 1}},
       "--drop-frames",
       "2",
       {3}},
      // Restored to what frame 1 left, frame 4 is drawn on it again: drawn anew too.
      {"restored to the canvas before it",
       {{kKeep, 0}, {kKeep, 0}, {kPrevious, 1}, {0, 1}},
       "--drop-frames",
       "2",
       {3, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Gif g = start();
    std::uint8_t colour = 0;
    for (const Frame& f : c.frames) {
      std::vector<std::uint8_t> pixels = f.pixels;
      if (pixels.empty()) {
        pixels.assign(f.left == 0 ? 2 : 1, colour);
        if (f.packed & kTransparent) pixels.back() = 3;
      }
      frame(g, f.packed, f.left, pixels, 3);
      colour = static_cast<std::uint8_t>(colour + 1);
    }
    const CutFindings f = findings(g.trailer(), cut(c.option, c.list));
    EXPECT_EQ(c.frames.size(), f.frames);
    EXPECT_EQ(c.redrawn, f.redrawn);
    EXPECT_EQ(c.changed, f.changed) << f.why;
    EXPECT_TRUE(f.composited);
  }
}

TEST(DropFrames, LeaveTheCopyWithTheirControlBlocksAndPlainTextOnly) {
  // Frame 2 has two graphic control blocks with a plain text extension between them; a comment
  // before them and an application extension after its image stay.
  const auto make = [](bool with_frame_2) {
    Gif g = start();
    frame(g, kKeep, 0, {0, 1});
    g.comment({"stays"});
    if (with_frame_2) {
      g.graphic_control(0, 3, 0);
      g.plain_text_head(0, 0, 8, 8, 8, 8, 1, 0).text_sub_block("hi").terminator();
      frame(g, 0, 0, {2, 2});
    }
    g.application_head("XMP Data", "XMP").sub_block(3).terminator();
    g.plain_text_head(0, 0, 8, 8, 8, 8, 1, 0).text_sub_block("stays").terminator();
    frame(g, 0, 0, {3, 3});
    return std::move(g.trailer());
  };
  const auto dropped = [&](std::string_view option, std::string_view list) {
    Options o;
    o.edits = cut(option, list);
    return test::inspect_bytes(make(true).bytes(), o);
  };
  gifstream::MemorySink without;
  without.write(make(false).bytes());
  for (const auto& [option, list] : {std::pair{"--drop-frames", "2"}, {"--keep-frames", "1,3-"}}) {
    SCOPED_TRACE(option);
    const auto got = dropped(option, list);
    EXPECT_EQ(kOk, got.result);
    EXPECT_EQ(without.hex(), got.copy);
  }
}

TEST(DropFrames, GoWithTheOtherEditsAndStrips) {
  // Frames numbered as in the input for --delay too; C strips the comment between them.
  const auto make = [](bool frame_2, std::uint16_t delay_3, bool comment) {
    Gif g = start();
    frame(g, kKeep, 0, {0, 1});
    if (comment) g.comment({"c"});
    if (frame_2) frame(g, 0, 0, {2, 2});
    g.graphic_control(0, delay_3, 0).image(0, 0, 2, 1, 0);
    gifstream::MemorySink data;
    gifstream::LzwEncoder encoder(2, data);
    const std::uint8_t pixels[] = {3, 3};
    (void)encoder.pixels(pixels);
    (void)encoder.finish();
    g.raw(data.bytes());
    return std::move(g.trailer());
  };
  const std::vector<std::string_view> words{"quessa",  "-c",   "--drop-frames", "2",
                                            "--delay", "3=77", "in.gif",        "out.gif"};
  const CommandLine cl = parse_command_line(words);
  ASSERT_FALSE(cl.usage_error()) << cl.usage_problem();
  const auto got = test::inspect_bytes(make(true, 10, true).bytes(), cl.options);
  EXPECT_EQ(kOk, got.result);
  gifstream::MemorySink want;
  want.write(make(false, 77, false).bytes());
  EXPECT_EQ(want.hex(), got.copy);
}

TEST(DropFrames, CommandLinesThatNameNoCut) {
  const std::vector<std::vector<std::string_view>> refused = {
      {"quessa", "--drop-frames", "2", "--keep-frames", "1", "in.gif", "out.gif"},
      {"quessa", "--drop-frames", "2", "--drop-frames", "3", "in.gif", "out.gif"},
      {"quessa", "--drop-frames", "0", "in.gif", "out.gif"},
      {"quessa", "--keep-frames", "in.gif", "out.gif"},
      {"quessa", "--drop-frames", "2", "in.gif"},
      {"quessa", "--frames", "-", "--drop-frames", "2", "in.gif"},
  };
  for (const auto& words : refused) EXPECT_TRUE(parse_command_line(words).usage_error());
}

// Every frame as the browser profile shows it, one after another.
class AllShown final : public gifstream::FrameSink {
 public:
  bool frame(const gifstream::Frame& frame) override {
    rgba.insert(rgba.end(), frame.rgba.begin(), frame.rgba.end());
    return true;
  }
  std::vector<std::uint8_t> rgba;
};

std::string text_of(const gifstream::MemorySink& sink) {
  return {sink.bytes().begin(), sink.bytes().end()};
}

std::vector<std::uint8_t> shown(std::span<const std::uint8_t> gif) {
  AllShown all;
  gifstream::Compositor compositor(gifstream::kBrowserProfile, all);
  gifstream::MemorySource source(gif);
  (void)compose(source, compositor);
  return all.rgba;
}

TEST(DropFrames, TheCopyDrawsAnewWhatShowedOverAFrameDropped) {
  // Frame 3 is transparent where frame 2 showed through, and frame 4 (with no graphic control
  // block, so that --delay adds one) is drawn over frame 3 restored to the canvas before it;
  // frame 5 covers the 4 x 1 screen.
  Gif g = std::move(Gif().header().screen(4, 1, 0x81).color_table(4));
  frame(g, kKeep, 0, {0, 0, 0, 0});
  frame(g, kKeep, 0, {1, 1, 1, 1});
  frame(g, kPrevious | kTransparent, 1, {3, 2}, 3);
  frame(g, 0, 2, {0}, 0, false);
  frame(g, 0, 0, {3, 2, 1, 0});
  g.trailer();
  test_kit::TempDir dir;
  test_kit::write_file(dir / "in.gif", g.bytes());
  const std::string in = (dir / "in.gif").string(), out = (dir / "out.gif").string();
  const std::vector<std::string_view> words{
      "quessa", "-Q", "--no-listing", "--drop-frames", "2", "--delay", "4=33", in, out};
  gifstream::MemorySink listed, said;
  ASSERT_EQ(kOk, run(words, listed, said));
  EXPECT_NE(std::string::npos,
            text_of(said).find("The copy draws 2 frames anew, as they showed over the frames "
                               "dropped.\n"));
  const std::string copy = test_kit::read_file(dir / "out.gif");
  const std::vector<std::uint8_t> bytes(copy.begin(), copy.end());
  const std::vector<std::uint8_t> before = shown(g.bytes()), after = shown(bytes);
  constexpr std::size_t kFrame = 4 * 4;
  ASSERT_EQ(before.size(), 5 * kFrame);
  std::vector<std::uint8_t> kept(before.begin(), before.begin() + kFrame);
  kept.insert(kept.end(), before.begin() + 2 * kFrame, before.end());
  EXPECT_EQ(kept, after);
  // Frames 1 and 5 keep their bytes; 3 and 4 are new images behind their own control blocks.
  const auto holds = [&](std::span<const std::uint8_t> part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
  };
  Gif first, last;
  frame(first, kKeep, 0, {0, 0, 0, 0});
  frame(last, 0, 0, {3, 2, 1, 0});
  EXPECT_TRUE(holds(first.bytes()));
  EXPECT_TRUE(holds(last.bytes()));
  Gif third_control;
  third_control.graphic_control(kPrevious | kTransparent, 10, 3);
  EXPECT_TRUE(holds(third_control.bytes()));
  Gif fourth_control;
  fourth_control.raw(delay_only_control(33)).raw({gifstream::kImageSeparator});
  EXPECT_TRUE(holds(fourth_control.bytes()));

  // A pixel that must turn transparent: refused, and no copy left.
  Gif t = start();
  frame(t, kKeep, 0, {0, 0});
  frame(t, kBackground, 0, {1, 1});
  frame(t, 0, 1, {2});
  t.trailer();
  test_kit::write_file(dir / "t.gif", t.bytes());
  const std::string tin = (dir / "t.gif").string(), tout = (dir / "t-out.gif").string();
  const std::vector<std::string_view> refused{"quessa", "-Q", "--no-listing", "--drop-frames", "2",
                                              tin,      tout};
  gifstream::MemorySink none, why;
  EXPECT_EQ(kCutShowsDifferently, run(refused, none, why));
  EXPECT_NE(std::string::npos, text_of(why).find("frame 3 of"));
  EXPECT_FALSE(std::filesystem::exists(dir / "t-out.gif"));
}

}  // namespace
}  // namespace inspector
