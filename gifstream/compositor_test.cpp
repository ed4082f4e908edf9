/*
 * Draws small hand-written images through a Compositor and compares what comes out with pictures
 * written as text. Each row of kCases goes to composite(), which feeds the compositor in the order
 * of a GIF stream: screen, global table, then for each image its control, descriptor and pixels,
 * and last the end. The compositor hands finished canvases to Grids, which turns them into strings
 * through letter(). Both the global and the local tables are prefixes of kRgbw, so indices 0 to 3
 * read R, G, B, W wherever the table is long enough. A separate test covers the limit on canvas
 * size.
 */
#include "gifstream/compositor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gifstream {
namespace {

// Colours by letter: R, G, B, W, K (black), '.' transparent, '?' anything else.
constexpr std::uint8_t kRgbw[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// Takes four bytes, red, green, blue and alpha, and gives one letter, so that a wrong pixel shows
// up as a wrong character in the failure message.
char letter(const std::uint8_t* p) {
  // Alpha is tested before colour: a clear pixel reads '.' whatever its colour bytes hold, so the
  // cases don't pin those bytes down.
  if (p[3] == 0) return '.';
  if (p[3] != 255) return '?';
  const int rgb = p[0] << 16 | p[1] << 8 | p[2];
  switch (rgb) {
    case 0xFF0000:
      return 'R';
    case 0x00FF00:
      return 'G';
    case 0x0000FF:
      return 'B';
    case 0xFFFFFF:
      return 'W';
    case 0x000000:
      return 'K';
    // The grey of a missing entry has the index in all three channels, so index 1 gives 1,1,1 and
    // index 3 gives 3,3,3. Index 0 gives 0,0,0, which can't be told from black and reads 'K'.
    case 0x010101:
      return '1';  // the greys of a missing entry
    case 0x030303:
      return '3';
    default:
      return '?';
  }
}

// Each frame as rows of letters joined by '/', with its delay as shown when asked: "RR/GG 10".
class Grids final : public FrameSink {
 public:
  explicit Grids(bool delays = false) : delays_(delays) {}
  // Keeps only text, so nothing here refers to the frame's pixels after the call returns.
  bool frame(const Frame& f) override {
    std::string s;
    for (std::uint32_t y = 0; y < f.height; ++y) {
      // The separator goes before every row but the first, so a canvas one row high has no '/' at
      // all.
      if (y) s += '/';
      for (std::uint32_t x = 0; x < f.width; ++x)
        s += letter(f.rgba.data() + (std::size_t{y} * f.width + x) * 4);
    }
    // The delay comes before the partial mark, and expected strings must keep that order.
    if (delays_) s += ' ' + std::to_string(f.shown_for);
    if (f.partial) s += " partial";
    frames.push_back(s);
    return true;
  }
  std::vector<std::string> frames;

 private:
  bool delays_;
};

// The cases fill this by position and leave off trailing members, so a new member belongs at the
// end, with a default. The pixels may number fewer or more than width * height; several cases
// depend on that.
struct Image {
  std::uint16_t left, top, width, height;
  std::vector<std::uint8_t> pixels;
  // A control is still sent with -1 here if a transparent index or a delay is set; the disposal
  // then goes out as 0.
  int disposal = -1;     // -1: no graphic control
  int transparent = -1;  // the transparent index, -1 for none
  std::uint16_t delay = 0;
  bool interlaced = false;
  // At most 4, since kRgbw holds four colours; a larger count would make a span that runs past its
  // end.
  int local = 0;  // entries of a local table of R, G, B, W (0: none)
};

struct Screen {
  std::uint16_t width, height;
  // At most 4, for the same reason as Image::local.
  int global;  // entries of R, G, B, W in the Global Color Table, 0 for none
  std::uint8_t background;
};

struct Case {
  const char* name;
  // Held by reference, so the profile must outlive the case.
  const CompositorProfile& profile;
  Screen screen;
  std::vector<Image> images;
  std::vector<std::string> want;
  bool delays = false;  // `want` gives each frame's delay as shown
};

// Runs one case from screen to end and returns the frames in the order they were emitted.
std::vector<std::string> composite(const Case& c) {
  // Declared before the compositor that is given it, and so destroyed after it.
  Grids grids(c.delays);
  Compositor comp(c.profile, grids);
  LogicalScreenDescriptor screen;
  screen.width = c.screen.width;
  screen.height = c.screen.height;
  screen.background_color_index = c.screen.background;
  comp.screen(screen);
  // Three bytes an entry: a count of 2 passes the first 6 bytes, red and green. With 0 the call is
  // left out altogether.
  if (c.screen.global) comp.global_color_table({kRgbw, std::size_t(c.screen.global) * 3});
  for (const Image& i : c.images) {
    // Disposal 0 counts as set, so a case can send a control whose fields are all zero, which
    // differs from sending none.
    if (i.disposal >= 0 || i.transparent >= 0 || i.delay) {
      GraphicControlExtension gce;
      // The -1 of an unset field is raised to 0 first; converted to unsigned as it is, it would
      // become a huge value.
      gce.packed = with_field(0, kDisposalMethod, unsigned(std::max(i.disposal, 0)));
      gce.packed = with_field(gce.packed, kTransparentColorFlag, i.transparent >= 0);
      gce.transparent_color_index = std::uint8_t(std::max(i.transparent, 0));
      gce.delay_time = i.delay;
      comp.graphic_control(gce);
    }
    ImageDescriptor d{i.left, i.top, i.width, i.height,
                      with_field(0, kInterlaceFlag, i.interlaced)};
    // A count of 0 passes an empty span, which stands for no local table.
    comp.image(d, {kRgbw, std::size_t(i.local) * 3});
    // Split the pixels to show that runs may end anywhere.
    const std::span<const std::uint8_t> px(i.pixels);
    // Five pixels go as 2 and then 3; a single pixel goes as an empty run and then 1, so empty
    // runs are covered too.
    comp.pixels(px.first(px.size() / 2));
    comp.pixels(px.subspan(px.size() / 2));
    // Called even when the pixels fell short of the image's area, which is how the short frames of
    // the cases arise.
    comp.image_end();
  }
  comp.end();
  return grids.frames;
}

using P = std::vector<std::uint8_t>;
const CompositorProfile& kB = kBrowserProfile;
const CompositorProfile& kP = kPillowProfile;
const CompositorProfile& kM = kImageMagickProfile;

// Screens read width, height, global entries, background index. In "restore previous", the second
// image makes RRR into GGR; its disposal 3 brings back RRR before the third puts W in column 2,
// giving RRW. In "interlaced rows", five rows arrive in the order 0, 4, 2, 1, 3, so pixels R, G,
// B, W, R read R/W/B/R/G from the top. `want` may be shorter than `images`, because dropped frames
// emit nothing: "short frame ends the show" has three images and one frame.
const Case kCases[] = {
    // The canvas before the first frame where it does not draw.
    {"start transparent", kB, {4, 1, 4, 2}, {{1, 0, 2, 1, {0, 1}}}, {".RG."}},
    {"start first entry", kP, {4, 1, 4, 2}, {{1, 0, 2, 1, {3, 3}}}, {"RWWR"}},
    {"start background", kM, {4, 1, 4, 1}, {{1, 0, 2, 1, {3, 3}}}, {"GWWG"}},
    {"start white without it", kM, {4, 1, 4, 9}, {{1, 0, 2, 1, {3, 3}}}, {"WWWW"}},
    {"start transparent under transparency",
     kM,
     {4, 1, 4, 2},
     {{1, 0, 2, 1, {3, 0}, 0, 0}},
     {".W.."}},
    // Disposal 2, by profile, with and without a transparent index in the disposed frame.
    {"background to transparent",
     kB,
     {2, 1, 4, 2},
     {{0, 0, 2, 1, {0, 0}, 2}, {0, 0, 1, 1, {1}}},
     {"RR", "G."}},
    {"background colour",
     kP,
     {2, 1, 4, 2},
     {{0, 0, 2, 1, {0, 0}, 2}, {0, 0, 1, 1, {1}}},
     {"RR", "GB"}},
    {"background colour of the disposed frame's table",
     kP,
     {2, 1, 4, 0},
     {{0, 0, 2, 1, {1, 1}, 2, -1, 0, false, 4}, {0, 0, 1, 1, {2}}},
     {"GG", "BR"}},
    {"background transparent under transparency",
     kP,
     {2, 1, 4, 2},
     {{0, 0, 2, 1, {0, 0}, 2, 3}, {0, 0, 1, 1, {1}}},
     {"RR", "G."}},
    {"background only in the frame's area",
     kM,
     {3, 1, 4, 2},
     {{0, 0, 3, 1, {0, 0, 0}}, {1, 0, 1, 1, {1}, 2}, {0, 0, 1, 1, {3}}},
     {"RRR", "RGR", "W.R"}},
    // Disposal 3 and the values above it.
    {"restore previous",
     kB,
     {3, 1, 4, 0},
     {{0, 0, 3, 1, {0, 0, 0}}, {0, 0, 2, 1, {1, 1}, 3}, {2, 0, 1, 1, {3}}},
     {"RRR", "GGR", "RRW"}},
    {"restore previous keeps transparency as it was",
     kB,
     {3, 1, 4, 0},
     {{0, 0, 3, 1, {0, 0, 0}}, {0, 0, 2, 1, {1, 3}, 3, 3}, {2, 0, 1, 1, {3}}},
     {"RRR", "GRR", "RRW"}},
    {"restore previous of the first frame",
     kM,
     {3, 1, 4, 2},
     {{0, 0, 2, 1, {1, 1}, 3}, {2, 0, 1, 1, {3}}},
     {"GGB", "BBW"}},
    {"first frame restore keeps it",
     kP,
     {3, 1, 4, 2},
     {{0, 0, 2, 1, {1, 1}, 3}, {2, 0, 1, 1, {3}}},
     {"GGR", "GGW"}},
    {"disposal 4 restores",
     kB,
     {2, 1, 4, 0},
     {{0, 0, 2, 1, {0, 0}}, {0, 0, 1, 1, {1}, 4}, {1, 0, 1, 1, {3}}},
     {"RR", "GR", "RW"}},
    {"disposal 5 keeps",
     kB,
     {2, 1, 4, 0},
     {{0, 0, 2, 1, {0, 0}}, {0, 0, 1, 1, {1}, 5}, {1, 0, 1, 1, {3}}},
     {"RR", "GR", "GW"}},
    {"disposal 7 restores",
     kP,
     {2, 1, 4, 0},
     {{0, 0, 2, 1, {0, 0}}, {0, 0, 1, 1, {1}, 7}, {1, 0, 1, 1, {3}}},
     {"RR", "GR", "RW"}},
    {"disposal 4 keeps",
     kM,
     {2, 1, 4, 0},
     {{0, 0, 2, 1, {0, 0}}, {0, 0, 1, 1, {1}, 4}, {1, 0, 1, 1, {3}}},
     {"RR", "GR", "GW"}},
    // Frames outside the screen.
    {"first frame grows the canvas",
     kB,
     {2, 1, 4, 0},
     {{1, 0, 2, 2, {0, 1, 3, 1}}, {0, 0, 4, 1, {2, 2, 2, 2}}},
     {".RG/.WG", "BBB/.WG"}},
    {"first frame clipped", kM, {2, 1, 4, 0}, {{1, 0, 2, 2, {1, 1, 3, 1}}}, {"RG"}},
    {"later frame clipped",
     kB,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}}, {1, 1, 2, 2, {1, 1, 1, 1}}},
     {"RR/RR", "RR/RG"}},
    {"restore previous of a frame wholly outside",
     kB,
     {2, 1, 4, 0},
     {{0, 0, 2, 1, {0, 0}}, {5, 5, 1, 1, {1}, 3}, {0, 0, 1, 1, {3}}},
     {"RR", "RR", "WR"}},
    {"frame wholly outside",
     kB,
     {2, 1, 4, 0},
     {{0, 0, 2, 1, {0, 0}}, {5, 5, 1, 1, {1}, 2}, {0, 0, 1, 1, {3}}},
     {"RR", "RR", "WR"}},
    // Tables and indices.
    {"local table", kB, {2, 1, 2, 0}, {{0, 0, 2, 1, {2, 3}, -1, -1, 0, false, 4}}, {"BW"}},
    {"index beyond the table", kB, {3, 1, 2, 0}, {{0, 0, 3, 1, {0, 1, 3}}}, {"RGK"}},
    {"index beyond the table as grey", kP, {3, 1, 2, 0}, {{0, 0, 3, 1, {0, 1, 3}}}, {"RG3"}},
    {"no table draws black", kM, {2, 1, 0, 0}, {{0, 0, 2, 1, {0, 1}}}, {"KK"}},
    {"no table draws grey", kP, {2, 1, 0, 0}, {{0, 0, 2, 1, {0, 1}}}, {"K1"}},
    {"transparent index",
     kB,
     {2, 1, 4, 0},
     {{0, 0, 2, 1, {0, 0}}, {0, 0, 2, 1, {1, 3}, 1, 3}},
     {"RR", "GR"}},
    // The order of rows, and data that give too few or too many pixels.
    {"interlaced rows",
     kB,
     {1, 5, 4, 0},
     {{0, 0, 1, 5, {0, 1, 2, 3, 0}, -1, -1, 0, true}},
     {"R/W/B/R/G"}},
    {"too many pixels dropped", kB, {3, 1, 4, 0}, {{0, 0, 2, 1, {1, 1, 1, 1, 1}}}, {"GG."}},
    {"short frame shown, and a frame drawn over it dropped with the rest",
     kB,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}}, {0, 0, 2, 1, {1}}, {1, 1, 1, 1, {3}}, {0, 0, 2, 2, {2, 2, 2, 2}}},
     {"RR/RR", "GR/RR partial"}},
    {"short frame with a transparent index drawn over the last",
     kB,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}}, {0, 0, 2, 2, {1, 1, 1}, 1, 3}},
     {"RR/RR", "GG/GR partial"}},
    {"short covering frame drawn alone, then a covering frame",
     kB,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}}, {0, 0, 2, 2, {1, 1, 1}}, {0, 0, 2, 2, {3, 3, 3, 3}}},
     {"RR/RR", "GG/G. partial", "WW/WW"}},
    {"disposals that leave nothing of a short frame",
     kB,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}},
      {0, 0, 2, 2, {1, 1, 1}, 3},
      {1, 1, 1, 1, {3}},
      {0, 0, 2, 2, {1, 1, 1}, 2},
      {1, 1, 1, 1, {3}}},
     {"RR/RR", "GG/G. partial", "RR/RW", "GG/G. partial", "../.W"}},
    {"background disposal of a short frame drawn over another",
     kB,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}, 1}, {1, 1, 1, 1, {}, 2}, {0, 0, 1, 1, {3}}},
     {"RR/RR", "RR/RR partial"}},
    {"background disposal of a short frame drawn on a clear canvas",
     kB,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}, 2}, {1, 1, 1, 1, {}, 2}, {0, 0, 1, 1, {3}}},
     {"RR/RR", "../.. partial", "W./.."}},
    {"restore previous to a short frame's canvas",
     kB,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}},
      {0, 0, 2, 2, {1, 1, 1}},
      {0, 0, 2, 2, {3, 3, 3, 3}, 3},
      {1, 1, 1, 1, {2}}},
     {"RR/RR", "GG/G. partial", "WW/WW"}},
    {"short frame ends the show",
     kP,
     {2, 2, 4, 0},
     {{0, 0, 2, 2, {0, 0, 0, 0}}, {0, 0, 2, 2, {1, 1, 1}}, {1, 1, 1, 1, {3}}},
     {"RR/RR"}},
    // Delays as shown.
    {"short delays shown for 10",
     kB,
     {1, 1, 4, 0},
     {{0, 0, 1, 1, {0}, 0, -1, 0}, {0, 0, 1, 1, {0}, 0, -1, 1}, {0, 0, 1, 1, {0}, 0, -1, 2}},
     {"R 10", "R 10", "R 2"},
     true},
    {"delays as the file says",
     kP,
     {1, 1, 4, 0},
     {{0, 0, 1, 1, {0}, 0, -1, 1}, {0, 0, 1, 1, {0}, 0, -1, 2}},
     {"R 1", "R 2"},
     true},
};

TEST(Compositor, DrawsEachFrameAsTheProfileShowsIt) {
  for (const Case& c : kCases) {
    // All rows share one assertion, so the name is what tells which of them failed.
    SCOPED_TRACE(c.name);
    // Comparing whole vectors also catches a missing or an extra frame. A mismatch does not stop
    // the loop, so the later rows still run.
    EXPECT_EQ(c.want, composite(c));
  }
}

TEST(Compositor, RefusesACanvasBeyondTheLimit) {
  Grids grids;
  LogicalScreenDescriptor screen;
  screen.width = 1000;
  screen.height = 1000;
  // 1000 * 1000 is 1,000,000 pixels, one more than this limit.
  Compositor small(kBrowserProfile, grids, 999'999);
  EXPECT_FALSE(small.screen(screen));
  EXPECT_EQ(CompositorState::kCanvasTooLarge, small.state());
  EXPECT_EQ(1'000'000u, small.wanted_pixels());

  // A first frame that would grow the canvas past the limit stops it too.
  Compositor grows(kBrowserProfile, grids, 100);
  screen.width = screen.height = 10;
  // 10 * 10 is exactly the limit of 100, which is still accepted.
  EXPECT_TRUE(grows.screen(screen));
  // The image is 11 wide, so the canvas would need 11 * 10 = 110 pixels. The refusal comes at the
  // descriptor, before any pixel is given.
  EXPECT_FALSE(grows.image({0, 0, 11, 10, 0}, {}));
  EXPECT_EQ(CompositorState::kCanvasTooLarge, grows.state());
  // Both compositors were given this sink, so one check shows that neither emitted a frame.
  EXPECT_TRUE(grids.frames.empty());
}

}  // namespace
}  // namespace gifstream
