/*
 * Checks the pixel encoder and the stream analyser against each other by round trips. encode()
 * drives a PixelEncoder into a MemorySink, and analyse() cuts the resulting bytes into sub-blocks
 * and feeds them to a StreamAnalyser twice, first for the verdict and then to record what it
 * reports in a Kept. The recorded lines and ending go back into encode(), so a test can demand
 * identical bytes as well as identical pixels. Hand-written chains cover faults, and the
 * interlaced row order has a test of its own.
 */
#include "gifstream/pixel_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace gifstream {
namespace {

// What the analyser hands on, kept.
struct Kept final : StreamListener {
  std::vector<std::uint8_t> pixels_seen;
  std::vector<CodeLine> lines;
  std::vector<BlockLine> blocks;
  void pixels(std::span<const std::uint8_t> p) override {
    pixels_seen.insert(pixels_seen.end(), p.begin(), p.end());
  }
  void code_line(const CodeLine& l) override { lines.push_back(l); }
  void block_line(const BlockLine& l) override { blocks.push_back(l); }
  void end_line(bool no, unsigned p) override {
    no_end = no;
    pad = p;
  }
  void tail(std::span<const std::uint8_t> b) override {
    tail_bytes.insert(tail_bytes.end(), b.begin(), b.end());
  }
  bool no_end = false;
  unsigned pad = 0;
  std::vector<std::uint8_t> tail_bytes;
};

// The defaults leave the encoder's ordinary ending alone: its end is written, with a pad of 0 and
// no bytes after it.
struct Ending {
  bool no_end = false;
  unsigned pad = 0;
  std::vector<std::uint8_t> tail;
};

// The data sub-blocks of a chain (no terminator), each as its data bytes.
std::vector<std::vector<std::uint8_t>> split_blocks(const std::vector<std::uint8_t>& chain) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t at = 0; at < chain.size();) {
    // The chain must be whole, as nothing checks n against what is left. For {2, A, B, 1, C} the
    // blocks are {A, B} at offset 0 and {C} at offset 3.
    const std::size_t n = chain[at];
    out.emplace_back(chain.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     chain.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
    at += n + 1;
  }
  return out;
}

// kept is filled only when fault is kNone; otherwise it stays empty, so tests assert on the fault
// before they look at it.
struct Analysis {
  StreamFault fault;
  bool listed;
  Kept kept;
};

// Both passes, as gif2vornik makes them.
Analysis analyse(const std::vector<std::uint8_t>& chain, unsigned code_size, std::uint64_t count,
                 unsigned colors = 256) {
  const auto blocks = split_blocks(chain);
  StreamAnalyser a;
  a.begin(code_size, count, colors, false, nullptr);
  // The flag is true for the last block alone. An empty chain makes no put_block call, so finish()
  // has to judge it unaided.
  for (std::size_t i = 0; i < blocks.size(); ++i) a.put_block(blocks[i], i + 1 == blocks.size());
  // Braced initialisers run from left to right, so finish() has ended the pass before
  // default_clears_fit() is asked.
  Analysis r{a.finish(), !a.default_clears_fit(), {}};
  if (r.fault != StreamFault::kNone) return r;
  // The second pass restarts the same analyser, now told whether clears are to be listed. The
  // listener points into r, so r must not move before finish() returns.
  a.begin(code_size, count, colors, r.listed, &r.kept);
  for (std::size_t i = 0; i < blocks.size(); ++i) a.put_block(blocks[i], i + 1 == blocks.size());
  EXPECT_EQ(StreamFault::kNone, a.finish());
  return r;
}

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& pixels, unsigned code_size,
                                 bool listed = false, const std::vector<CodeLine>& lines = {},
                                 const std::vector<BlockLine>& blocks = {},
                                 bool* diverged = nullptr, const Ending& ending = {}) {
  MemorySink sink;
  PixelEncoder e(sink);
  // The order matters: begin() first, then every line and the ending, then pixels, then finish().
  // The encoder needs the lines before the pixels they refer to.
  e.begin(code_size, listed);
  for (const auto& l : lines) e.add_line(l);
  for (const auto& b : blocks) e.add_block_line(b);
  if (ending.no_end) e.set_no_end();
  e.set_pad(ending.pad);
  e.add_tail(ending.tail);
  // Pieces of uneven length, as rows would come.
  for (std::size_t at = 0; at < pixels.size();) {
    // Sizes run 1, 2, 4, 8, 16, 32, 64 and then 31, since 127 % 97 is 30, so matches have to carry
    // on across put() calls. The last piece is cut to what is left.
    const std::size_t n = std::min<std::size_t>(pixels.size() - at, 1 + at % 97);
    EXPECT_TRUE(e.put({pixels.data() + at, n}));
    at += n;
  }
  EXPECT_TRUE(e.finish());
  if (diverged != nullptr) *diverged = e.diverged();
  return sink.bytes();
}

std::vector<std::uint8_t> random_pixels(std::mt19937& rng, std::size_t n, unsigned colors,
                                        unsigned runs) {
  std::vector<std::uint8_t> p(n);
  std::uniform_int_distribution<unsigned> color(0, colors - 1), stay(0, runs);
  std::uint8_t c = 0;
  for (auto& x : p) {
    // A new color is drawn with a chance of 1 in runs + 1: at every pixel for 0, about every 41st
    // for 40. The draw may repeat the old color, so runs can be longer still.
    if (stay(rng) == 0) c = static_cast<std::uint8_t>(color(rng));
    x = c;
  }
  return p;
}

TEST(PixelCodec, GreedyStreamsDecodeToTheirPixelsAndNeedNoLines) {
  std::mt19937 rng(7);
  for (unsigned code_size = 2; code_size <= 8; ++code_size) {
    for (const std::size_t n : {0u, 1u, 2u, 5u, 300u, 5000u, 70000u}) {
      for (const unsigned runs : {0u, 3u, 40u}) {
        SCOPED_TRACE(testing::Message() << code_size << " " << n << " " << runs);
        // 1 << code_size colors use every root code, such as indices 0 to 3 for a code size of 2.
        const auto pixels = random_pixels(rng, n, 1u << code_size, runs);
        const auto chain = encode(pixels, code_size);
        const Analysis a = analyse(chain, code_size, n);
        ASSERT_EQ(StreamFault::kNone, a.fault);
        // The encoder's own choices are the analyser's defaults, so neither clears, codes nor
        // block sizes need to be written down.
        EXPECT_FALSE(a.listed);
        EXPECT_EQ(pixels, a.kept.pixels_seen);
        EXPECT_TRUE(a.kept.lines.empty());
        EXPECT_TRUE(a.kept.blocks.empty());
      }
    }
  }
}

// Streams another encoder might write, made with lines; the analyser must find lines that give
// the same bytes back.
TEST(PixelCodec, AnalysedLinesGiveOtherEncodersStreamsBack) {
  std::mt19937 rng(11);
  const auto pixels = random_pixels(rng, 60000, 16, 4);
  struct Case {
    const char* name;
    bool listed;
    std::vector<CodeLine> lines;
    std::vector<BlockLine> blocks;
    Ending ending;
  };
  // The loops below fill cases[1] and cases[2] by index, so those two must keep their places. A
  // listed case with no lines asks for no clear at all, not even a first one.
  std::vector<Case> cases = {
      {"no first clear, table kept when full", true, {}, {}, {}},
      {"clears every 1000 pixels", true, {}, {}, {}},
      {"roots where longer matches were", false, {}, {}, {}},
      {"sub-blocks of 254 then 100", false, {}, {{0, 254}, {40, 100}}, {}},
      {"bytes and bits after the end",
       false,
       {},
       {},
       {false, 5, std::vector<std::uint8_t>(300, 7)}},
      {"no end, a pad", false, {}, {}, {true, 1, {}}},
  };
  // Clears fall at 0, 1000 and so on to 59000; with the one added at 60000 there are 61.
  for (std::uint64_t at = 0; at < pixels.size(); at += 1000)
    cases[1].lines.push_back({CodeLine::kClear, at, 0});
  cases[1].lines.push_back({CodeLine::kClear, pixels.size(), 0});  // one before the end too
  // A code equal to the pixel's index is a root that covers just that pixel, which cuts short any
  // longer match there. The places are 500, 1277, 2054 and on.
  for (std::uint64_t at = 500; at < pixels.size(); at += 777)
    cases[2].lines.push_back({CodeLine::kCode, at, pixels[at]});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true so that the check below also proves that encode() stored its answer.
    bool diverged = true;
    const auto chain = encode(pixels, 4, c.listed, c.lines, c.blocks, &diverged, c.ending);
    EXPECT_FALSE(diverged);
    const Analysis a = analyse(chain, 4, pixels.size());
    ASSERT_EQ(StreamFault::kNone, a.fault);
    EXPECT_EQ(pixels, a.kept.pixels_seen);
    // Only the bytes have to agree. The analyser may describe them with other lines than the ones
    // in c.
    EXPECT_EQ(chain, encode(pixels, 4, a.listed, a.kept.lines, a.kept.blocks, nullptr,
                            {a.kept.no_end, a.kept.pad, a.kept.tail_bytes}));
  }
}

TEST(PixelCodec, EditedPixelsStillEncodeWhenTheLinesNoLongerFit) {
  std::mt19937 rng(3);
  auto pixels = random_pixels(rng, 20000, 4, 6);
  std::vector<CodeLine> lines;
  for (std::uint64_t at = 100; at < pixels.size(); at += 301)
    lines.push_back({CodeLine::kCode, at, pixels[at]});
  const auto chain = encode(pixels, 2, false, lines);
  const Analysis a = analyse(chain, 2, pixels.size());
  ASSERT_EQ(StreamFault::kNone, a.fault);
  // Flipping the low bit swaps 0 with 1 and 2 with 3, so the pixel changes but stays within the
  // four colors of code size 2.
  pixels[5000] ^= 1;
  bool diverged = false;
  const auto edited = encode(pixels, 2, a.listed, a.kept.lines, a.kept.blocks, &diverged);
  const Analysis b = analyse(edited, 2, pixels.size());
  ASSERT_EQ(StreamFault::kNone, b.fault);
  // After an edit the pixels are what must survive; the bytes are free to differ from the first
  // chain.
  EXPECT_EQ(pixels, b.kept.pixels_seen);
}

TEST(PixelCodec, FaultsOfStreamsThatDoNotDecodeCleanly) {
  const std::vector<std::uint8_t> pixels(10, 1);
  const auto good = encode(pixels, 2);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> chain;
    std::uint64_t count;
    unsigned colors;
    StreamFault want;
  };
  // The first four cases share one chain and vary only what the caller expects of it. In the
  // hand-made ones codes are packed from the low bit up: 0x0C is 00001100, which gives 100 = 4,
  // then 001 = 1, and the two bits left are too few for another 3-bit code.
  const Case cases[] = {
      {"clean", good, 10, 256, StreamFault::kNone},
      {"fewer pixels wanted", good, 9, 256, StreamFault::kTooManyPixels},
      {"more pixels wanted", good, 11, 256, StreamFault::kTooFewPixels},
      {"index 1 with one color", good, 10, 1, StreamFault::kIndexBeyondTable},
      // clear (100), then 111 = 7: no such code yet.
      {"unknown code", {1, 0x3C}, 10, 256, StreamFault::kBadCode},
      // clear, 1, then the data end one pixel short.
      {"no end", {1, 0x0C}, 2, 256, StreamFault::kNoEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, analyse(c.chain, 2, c.count, c.colors).fault);
  }
  // A code size of 1 is refused whatever the data holds, and the refusal comes out of finish()
  // like the other faults.
  EXPECT_EQ(StreamFault::kCodeSize, analyse(good, 1, 10).fault);
}

TEST(PixelCodec, InterlacedRowsVisitEveryRowOnce) {
  for (std::uint32_t h = 1; h <= 40; ++h) {
    std::vector<int> seen(h);
    // at() throws for a row outside the image. With h visits in all, a count of 1 everywhere means
    // no row is repeated or missed.
    for (std::uint32_t n = 0; n < h; ++n) ++seen.at(interlaced_row(n, h));
    EXPECT_EQ(std::vector<int>(h, 1), seen) << h;
  }
  EXPECT_EQ(4u, interlaced_row(2, 10));  // 0, 8, then 4
}

}  // namespace
}  // namespace gifstream
