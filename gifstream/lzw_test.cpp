#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gifstream/blocks.h"
#include "gifstream/lzw_analyser.h"
#include "gifstream/lzw_decoder.h"
#include "gifstream/lzw_encoder.h"
#include "gifstream/streams.h"
#include "lzw_plain_decoder.h"

namespace gifstream {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the pixels it is given and counts the calls, so a test can check both what arrived and how
// often the decoder asked.
class Pixels final : public LzwPixelSink {
 public:
  explicit Pixels(std::size_t refuse_after = SIZE_MAX) : refuse_after_(refuse_after) {}
  bool pixels(std::span<const std::uint8_t> run) override {
    ++runs;
    got.insert(got.end(), run.begin(), run.end());
    // The run is stored before it is refused, so `got` includes it. With a limit of 1 the first
    // run that holds a pixel gets false; with the default of SIZE_MAX no run is refused.
    return got.size() < refuse_after_;
  }
  Bytes got;
  int runs = 0;

 private:
  std::size_t refuse_after_;
};

// Joins the batches in the order they come, clear codes included, so an index into `got` can be
// compared with a fault's code_index.
class Codes final : public LzwCodeSink {
 public:
  void codes(std::span<const LzwCode> batch) override {
    got.insert(got.end(), batch.begin(), batch.end());
  }
  std::vector<LzwCode> got;
};

// An image's Table Based Image Data, taken apart: code size, sub-block contents.
struct ImageData {
  unsigned min_code_size = 0;
  std::vector<Bytes> sub_blocks;
  Bytes data() const {
    Bytes d;
    for (const Bytes& b : sub_blocks) d.insert(d.end(), b.begin(), b.end());
    return d;
  }
};

// Needs a chain with whole sub-blocks and a Block Terminator. For 02 01 44 00 the code size is 2,
// p goes from 1 to 3 over the sub-block {44}, and the 0 at 3 ends the walk with p + 1 equal to the
// size, 4. If the walk runs out of size bytes, at() throws.
ImageData take_apart(const Bytes& chain) {
  ImageData d;
  d.min_code_size = chain.at(0);
  std::size_t p = 1;
  while (chain.at(p) != 0) {
    const std::size_t n = chain[p];
    d.sub_blocks.emplace_back(chain.begin() + static_cast<std::ptrdiff_t>(p + 1),
                              chain.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
    p += 1 + n;
  }
  EXPECT_EQ(p + 1, chain.size()) << "bytes after the Block Terminator";
  return d;
}

Bytes encode(const Bytes& pixels, unsigned min_code_size, const LzwPolicy* policy = nullptr,
             bool* fits = nullptr) {
  // Declared before the encoder, so it is destroyed after it: the sink has to outlive the encoder.
  MemorySink out;
  LzwEncoder e(min_code_size, out, policy);
  // Rows of 7 pixels: the encoder must not care how they come.
  for (std::size_t i = 0; i < pixels.size(); i += 7)
    EXPECT_EQ(LzwEncodeResult::kOk,
              e.pixels(std::span(pixels).subspan(i, std::min<std::size_t>(7, pixels.size() - i))));
  EXPECT_EQ(LzwEncodeResult::kOk, e.finish());
  // Asked only after finish(), because policy entries that were not reached count as a misfit too,
  // and that is not known until the pixels end.
  if (fits) *fits = e.fits_policy();
  return out.bytes();
}

struct Decoded {
  Bytes pixels;
  std::vector<LzwFault> faults;
  LzwState state = LzwState::kDecoding;
  int max_index = -1;
  std::uint64_t decoded = 0;
};

// Feeds `data` to a decoder made or reset for it, in pieces whose sizes follow `split` (empty:
// whole); `sink` is the decoder's pixel sink, if it has one.
Decoded decode_with(LzwDecoder& d, Pixels& sink, const Bytes& data,
                    const std::vector<std::size_t>& split = {}) {
  sink.got.clear();
  std::size_t at = 0, k = 0;
  while (at < data.size()) {
    const std::size_t n =
        split.empty()
            ? data.size()
            : std::min(std::max<std::size_t>(split[k++ % split.size()], 1), data.size() - at);
    d.feed(std::span(data).subspan(at, n));
    at += n;
  }
  Decoded r;
  r.state = d.finish();
  r.pixels = sink.got;
  r.faults.assign(d.faults().begin(), d.faults().end());
  r.max_index = d.max_index();
  r.decoded = d.pixels_decoded();
  return r;
}

Decoded decode(const Bytes& data, unsigned min_code_size, std::uint64_t pixel_count,
               const std::vector<std::size_t>& split = {}, bool want_pixels = true) {
  Pixels sink;
  LzwDecoder d(min_code_size, pixel_count, want_pixels ? &sink : nullptr);
  return decode_with(d, sink, data, split);
}

// What two decodings must share to be the same: pixels, counts, and each fault where it is.
void expect_same(const Decoded& want, const Decoded& got) {
  EXPECT_EQ(want.pixels, got.pixels);
  EXPECT_EQ(want.state, got.state);
  EXPECT_EQ(want.max_index, got.max_index);
  EXPECT_EQ(want.decoded, got.decoded);
  ASSERT_EQ(want.faults.size(), got.faults.size());
  for (std::size_t i = 0; i < want.faults.size(); ++i) {
    EXPECT_EQ(want.faults[i].kind, got.faults[i].kind) << "fault " << i;
    EXPECT_EQ(want.faults[i].data_offset, got.faults[i].data_offset) << "fault " << i;
    EXPECT_EQ(want.faults[i].code, got.faults[i].code) << "fault " << i;
    EXPECT_EQ(want.faults[i].amount, got.faults[i].amount) << "fault " << i;
  }
}

// Images of several kinds: noise fills the table fast, runs make long strings; 3 is all 0.
Bytes random_image(std::mt19937& rng, std::size_t n, unsigned min_code_size, int kind) {
  // Pixels are bytes, so a code size above 8 still gives at most 256 colours.
  const unsigned colors = 1u << std::min(min_code_size, 8u);
  // The standard fixes the numbers mt19937 yields but not how this distribution maps them, so one
  // seed can give different images under different standard libraries.
  std::uniform_int_distribution<unsigned> pixel(0, colors - 1), run(1, 40);
  Bytes p;
  p.reserve(n);
  // Returns before anything is drawn from `rng`, so an image of this kind does not shift the
  // random sequence for the images after it.
  if (kind == 3) return Bytes(n, 0);
  while (p.size() < n) {
    // Kind 0 draws each pixel alone, kind 1 draws runs of 1 to 40 over all the colours, and kind 2
    // draws such runs over the indexes 0 to 2 at most. The inner loop cuts the last run at n
    // pixels.
    const auto v = static_cast<std::uint8_t>(kind == 2 ? pixel(rng) % 3 : pixel(rng));
    const std::size_t len = kind == 0 ? 1 : run(rng);
    for (std::size_t i = 0; i < len && p.size() < n; ++i) p.push_back(v);
  }
  return p;
}

TEST(LzwCoding, KnownSmallImageHasItsKnownBytes) {
  // A 10 x 10 picture of three colours, and the bytes a plain greedy encoder makes of it.
  const char* rows[] = {"1111122222", "1111122222", "1111122222", "1110000222", "1110000222",
                        "2220000111", "2220000111", "2222211111", "2222211111", "2222211111"};
  Bytes pixels;
  for (const char* r : rows)
    for (const char* c = r; *c; ++c) pixels.push_back(static_cast<std::uint8_t>(*c - '0'));
  LzwPolicy one_sub_block;
  // The data is exactly 22 bytes (0x16), so the sub-block is full just as the data ends. That must
  // not open an empty one: its size byte of 0 would read as a second Block Terminator.
  one_sub_block.sub_blocks = {{22, 0}};
  const Bytes chain = encode(pixels, 2, &one_sub_block);
  // The first codes can be read off by hand. 8C is 10001100, so its lowest three bits are 4, the
  // clear code, and the next three are 1; its top two bits with the lowest bit of 2D make 6, the
  // entry for "1 1".
  EXPECT_EQ("02 16 8C 2D 99 87 2A 1C DC 33 A0 02 75 EC 95 FA A8 DE 60 8C 04 91 4C 01 00",
            to_hex(chain));
  const Decoded d = decode(take_apart(chain).data(), 2, 100);
  EXPECT_EQ(pixels, d.pixels);
  EXPECT_TRUE(d.faults.empty());
  EXPECT_EQ(LzwState::kEnded, d.state);
  EXPECT_EQ(2, d.max_index);
}

TEST(LzwCoding, GreedyStreamsDecodeToTheirPixelsInAnySplit) {
  std::mt19937 rng(1234);
  const std::vector<std::vector<std::size_t>> splits = {
      {}, {1}, {2, 1, 5}, {255}, {3, 7, 1, 64, 13}, {8}, {9, 1}};
  for (unsigned mcs = kLzwMinCodeSizeLow; mcs <= 8; ++mcs) {
    for (int kind = 0; kind < 4; ++kind) {
      for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{97},
                                  std::size_t{5000}, std::size_t{70000}}) {
        SCOPED_TRACE("min code size " + std::to_string(mcs) + ", kind " + std::to_string(kind) +
                     ", " + std::to_string(n) + " pixels");
        const Bytes pixels = random_image(rng, n, mcs, kind);
        const Bytes chain = encode(pixels, mcs);
        const ImageData parts = take_apart(chain);
        EXPECT_EQ(mcs, parts.min_code_size);
        for (std::size_t i = 0; i + 1 < parts.sub_blocks.size(); ++i)
          ASSERT_EQ(255u, parts.sub_blocks[i].size());
        const Bytes data = parts.data();
        const int want_max = pixels.empty() ? -1 : *std::max_element(pixels.begin(), pixels.end());
        for (const auto& split : splits) {
          const Decoded d = decode(data, mcs, n, split);
          ASSERT_EQ(pixels, d.pixels);
          EXPECT_TRUE(d.faults.empty());
          EXPECT_EQ(LzwState::kEnded, d.state);
          EXPECT_EQ(want_max, d.max_index);
        }
        // Counting alone gives the same figures.
        const Decoded counted = decode(data, mcs, n, {}, false);
        EXPECT_EQ(want_max, counted.max_index);
        EXPECT_EQ(n, counted.decoded);
        EXPECT_TRUE(counted.faults.empty());
      }
    }
  }
}

// Packs codes of given widths, lowest bit first, as a stream holds them.
Bytes pack(std::initializer_list<std::pair<unsigned, unsigned>> codes) {
  Bytes out;
  std::uint64_t bits = 0;
  unsigned count = 0;
  for (const auto& [code, width] : codes) {
    // Each code goes in above the bits still waiting. {4, 3}, {1, 3}, {5, 3} gives 4 + 8 + 320 =
    // 0x14C, stored as 4C 01. A code must fit its width, or its high bits would mix with the next
    // one. At most 7 bits wait between codes, so the 64-bit buffer has ample room.
    bits |= std::uint64_t{code} << count;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  }
  // Bits left over get a byte of their own with zeros above them; when the codes end on a byte
  // boundary nothing is added.
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits));
  return out;
}

// A stream and the one fault to look for in it. data_offset and bit say where the code begins, bit
// 0 being the lowest, and code_index counts from 0 with clear codes included. What `amount` holds
// depends on the kind: the pixels decoded, the bytes after the end code, or the refused code size.
// `state` is the decoder's state after finish().
struct FaultCase {
  const char* name;
  unsigned min_code_size;
  std::uint64_t pixel_count;
  Bytes data;
  LzwFaultKind kind;
  std::uint64_t data_offset;
  unsigned bit;
  std::uint64_t code_index;
  std::uint64_t amount;
  LzwState state;
};

TEST(LzwDecoder, PlacesEachFaultAtItsCode) {
  using K = LzwFaultKind;
  using S = LzwState;
  // Code size 2: clear 4, end 5, codes of 3 bits until the table reaches 8 entries.
  const FaultCase cases[] = {
      {"code above the next entry", 2, 4, pack({{4, 3}, {1, 3}, {7, 3}, {5, 3}}),
       K::kCodeBeyondTable, 0, 6, 2, 0, S::kFailed},
      {"first code after a clear is the next entry", 2, 4, pack({{4, 3}, {6, 3}}),
       K::kCodeBeyondTable, 0, 3, 1, 0, S::kFailed},
      {"a pixel code beyond 255", 9, 4, pack({{512, 10}, {300, 10}}), K::kCodeBeyondTable, 1, 2, 1,
       0, S::kFailed},
      {"more pixels than the image", 2, 3, pack({{4, 3}, {1, 3}, {1, 3}, {6, 3}, {5, 4}}),
       K::kTooManyPixels, 1, 1, 3, 4, S::kEnded},
      {"fewer pixels than the image", 2, 3, pack({{4, 3}, {1, 3}, {5, 3}}), K::kTooFewPixels, 0, 6,
       2, 1, S::kEnded},
      {"no end code", 2, 4, pack({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}}), K::kNoEndCode, 2, 0, 5,
       0, S::kDecoding},
      {"data after the end code",
       2,
       1,
       {0x4C, 0x01, 0x00, 0x7F},
       K::kDataAfterEndCode,
       2,
       0,
       3,
       2,
       S::kEnded},
      {"code size 0 cannot decode", 0, 1, {0x00}, K::kMinCodeSize, 0, 0, 0, 0, S::kFailed},
      {"code size 12 cannot decode", 12, 1, {0x00}, K::kMinCodeSize, 0, 0, 0, 12, S::kFailed},
      {"code size 1 decodes", 1, 1, pack({{2, 2}, {1, 2}, {3, 2}}), K::kMinCodeSize, 0, 0, 0, 1,
       S::kEnded},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, then byte by byte: the place of a fault must not depend on how the data was cut, even
    // for a code that spans two feeds.
    for (const auto& split : {std::vector<std::size_t>{}, std::vector<std::size_t>{1}}) {
      const Decoded d = decode(c.data, c.min_code_size, c.pixel_count, split);
      // Found by kind and not by index, so a case does not claim that its fault is the only one.
      const auto it = std::find_if(d.faults.begin(), d.faults.end(),
                                   [&](const LzwFault& f) { return f.kind == c.kind; });
      ASSERT_NE(d.faults.end(), it);
      const LzwFault& f = *it;
      // While codes are 3 bits wide, code k begins at bit 3k. Code 2 is at bit 6, so byte 0, bit
      // 6; code 3 is at bit 9, so byte 1, bit 1. A fault seen only when the data runs out is
      // placed at its end: 16 bits give byte 2, bit 0.
      EXPECT_EQ(c.data_offset, f.data_offset);
      EXPECT_EQ(c.bit, f.bit);
      EXPECT_EQ(c.code_index, f.code_index);
      EXPECT_EQ(c.amount, f.amount);
      EXPECT_EQ(c.state, d.state);
    }
  }
}

// The decoder takes most codes in stretches checked only as a whole: whatever the stream, the
// split and the image's size, it finds what code-by-code decoding (lzw_plain) finds, and so does
// one decoder reset from each case to the next, whatever code size came before.
TEST(LzwDecoder, StretchesOfCodesFindWhatCodeByCodeDecodingFinds) {
  std::mt19937 rng(4321);
  Pixels kept;
  LzwDecoder reused(kLzwMinCodeSizeHigh, 0, &kept);
  const std::vector<std::vector<std::size_t>> splits = {{}, {1}, {17}, {255}, {9, 1, 30}};
  std::vector<LzwPolicy> policies(5);
  policies[1].clear_at = 0;  // the full table kept
  policies[2].clears = {700, 701, 3000};
  policies[3].clear_at = 300;
  policies[4].clear_at = 0;  // the full table kept a while, then cleared
  policies[4].clears = {9000};
  for (unsigned mcs = kLzwMinCodeSizeLow; mcs <= kLzwMinCodeSizeHigh; ++mcs) {
    for (int kind = 0; kind < 4; ++kind) {
      for (const LzwPolicy& policy : policies) {
        const Bytes pixels = random_image(rng, 30000, mcs, kind);
        const Bytes data = take_apart(encode(pixels, mcs, &policy)).data();
        const std::uint64_t n = pixels.size();
        for (const std::uint64_t count : {n, n - 1, n - 999, n / 3, std::uint64_t{5}, n + 3}) {
          SCOPED_TRACE(testing::Message()
                       << "min code size " << mcs << ", kind " << kind << ", clear at "
                       << policy.clear_at << ", image of " << count << " pixels");
          const lzw_plain::Plain want = lzw_plain::plain_decode(data, mcs, count);
          const int want_max =
              want.pixels.empty() ? -1 : *std::max_element(want.pixels.begin(), want.pixels.end());
          for (const auto& split : splits) {
            const Decoded d = decode(data, mcs, count, split);
            ASSERT_EQ(want.pixels, d.pixels);
            EXPECT_EQ(want.decoded, d.decoded);
            EXPECT_EQ(want_max, d.max_index);
            const auto excess = std::find_if(
                d.faults.begin(), d.faults.end(),
                [](const LzwFault& f) { return f.kind == LzwFaultKind::kTooManyPixels; });
            EXPECT_EQ(want.excess_code, excess == d.faults.end()
                                            ? -1
                                            : static_cast<std::int64_t>(excess->code_index));
            const Decoded counted = decode(data, mcs, count, split, false);
            EXPECT_EQ(want.decoded, counted.decoded);
            EXPECT_EQ(want_max, counted.max_index);
          }
          reused.reset(mcs, count);
          const Decoded again = decode_with(reused, kept, data, splits.back());
          EXPECT_EQ(want.pixels, again.pixels);
          EXPECT_EQ(want_max, again.max_index);
        }
      }
    }
  }
}

// Long strings are copied from where their pixels were written before while those are still at
// hand, the pixels handed out in runs included, and walked entry by entry once they are not:
// rows that mostly repeat the row above, in images far larger than a run, with the table
// cleared as usual or kept full (whose entries then were written long before), every
// image decoded by a fresh decoder and by one reused, in any split.
TEST(LzwDecoder, RepeatedRowsOfLargeImagesDecodeToTheirPixels) {
  std::mt19937 rng(77);
  Pixels kept;
  LzwDecoder reused(kLzwMinCodeSizeHigh, 0, &kept);
  std::vector<LzwPolicy> policies(2);
  policies[1].clear_at = 0;
  for (const unsigned mcs : {2u, 8u}) {
    for (const std::size_t width : {37u, 512u, 3000u}) {
      std::uniform_int_distribution<unsigned> pixel(0, (1u << mcs) - 1);
      std::uniform_int_distribution<std::size_t> column(0, width - 1);
      Bytes pixels(width);
      for (std::uint8_t& p : pixels) p = static_cast<std::uint8_t>(pixel(rng));
      while (pixels.size() < 300000) {
        pixels.insert(pixels.end(), pixels.end() - static_cast<std::ptrdiff_t>(width),
                      pixels.end());
        for (int i = 0; i < 3; ++i)
          pixels[pixels.size() - width + column(rng)] = static_cast<std::uint8_t>(pixel(rng));
      }
      for (const LzwPolicy& policy : policies) {
        SCOPED_TRACE(testing::Message() << "min code size " << mcs << ", rows of " << width
                                        << ", clear at " << policy.clear_at);
        const Bytes data = take_apart(encode(pixels, mcs, &policy)).data();
        for (const auto& split : std::vector<std::vector<std::size_t>>{{}, {1}, {100, 3}})
          ASSERT_EQ(pixels, decode(data, mcs, pixels.size(), split).pixels);
        reused.reset(mcs, pixels.size());
        ASSERT_EQ(pixels, decode_with(reused, kept, data).pixels);
      }
    }
  }
}

TEST(LzwDecoder, ExcessPixelsAreDroppedAndNotCounted) {
  // Pixels 1, 2, then the string "1 2" (code 6) for an image of 3: only its "1" is the image's.
  const Bytes data = pack({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 4}});
  const Decoded d = decode(data, 2, 3);
  EXPECT_EQ((Bytes{1, 2, 1}), d.pixels);
  EXPECT_EQ(2, d.max_index);
  // pixels_decoded() does include the excess: the strings have 1 + 1 + 2 pixels, though only three
  // reach the sink. The check for too many pixels depends on this fuller count.
  EXPECT_EQ(4u, d.decoded);
  const Decoded counted = decode(data, 2, 3, {}, false);
  EXPECT_EQ(2, counted.max_index);
  // The excess alone holds the largest index: it is not counted.
  const Decoded beyond = decode(pack({{4, 3}, {1, 3}, {3, 3}, {5, 3}}), 2, 1);
  EXPECT_EQ(1, beyond.max_index);
}

TEST(LzwDecoder, PlacesFaultsByTheCallersPositionsAcrossFeeds) {
  // The bad code 7 starts in the first byte's top bits and ends in the second byte.
  const Bytes data = pack({{4, 3}, {1, 3}, {7, 3}, {5, 3}});
  ASSERT_EQ(2u, data.size());
  LzwDecoder d(2, 4);
  // The second argument is the caller's position for the first byte of this piece. The pieces need
  // not be adjacent, just as size bytes lie between sub-blocks in a file.
  d.feed(std::span(data).first(1), 1000);
  d.feed(std::span(data).subspan(1), 2000);  // a sub-block further on in the file
  d.finish();
  ASSERT_EQ(1u, d.faults().size());
  // The bad code is complete only in the second feed but is placed where its first bit was, at bit
  // 6 of the byte at 1000. The decoder therefore has to remember the position of bits carried
  // over.
  EXPECT_EQ(1000u, d.faults()[0].position);
  EXPECT_EQ(6u, d.faults()[0].bit);
  // The data after the end code is placed in the feed that holds it.
  const Bytes after = {0x4C, 0x01, 0x00, 0x7F};
  LzwDecoder e(2, 1);
  e.feed(std::span(after).first(2), 500);
  e.feed(std::span(after).subspan(2), 900);
  e.finish();
  ASSERT_NE(nullptr, e.fault(LzwFaultKind::kDataAfterEndCode));
  // The end code takes bits 6 to 8 and so ends in the second byte, within the first feed; the
  // first byte after it is the one at 900.
  EXPECT_EQ(900u, e.fault(LzwFaultKind::kDataAfterEndCode)->position);
}

TEST(LzwDecoder, NotesAFullTableKeptAtItsFirstCode) {
  std::mt19937 rng(7);
  const Bytes pixels = random_image(rng, 20000, 8, 0);
  LzwPolicy kept;
  // With no listed clears either, the table stays as it is once full, and the rest of the image is
  // coded with its 4096 entries.
  kept.clear_at = 0;
  const Bytes data = take_apart(encode(pixels, 8, &kept)).data();
  Codes codes;
  Pixels out;
  LzwDecoder d(8, pixels.size(), &out, &codes);
  d.feed(data);
  d.finish();
  EXPECT_EQ(pixels, out.got);
  ASSERT_EQ(1u, d.faults().size());
  const LzwFault& f = d.faults()[0];
  EXPECT_EQ(LzwFaultKind::kFullTableKept, f.kind);
  // The fault belongs to the first code that gives pixels while the table is full. The test on
  // length passes over clear codes, which have length 0, since clearing a full table is the normal
  // course.
  const auto first_full = std::find_if(codes.got.begin(), codes.got.end(), [](const LzwCode& c) {
    return c.next_entry == kLzwTableSize && c.length > 0;
  });
  ASSERT_NE(codes.got.end(), first_full);
  EXPECT_EQ(static_cast<std::uint64_t>(first_full - codes.got.begin()), f.code_index);
  EXPECT_EQ(first_full->code, f.code);
  EXPECT_EQ(kLzwTableSize, f.next_entry);
  // Clearing as soon as the table is full notes nothing.
  EXPECT_TRUE(decode(take_apart(encode(pixels, 8)).data(), 8, pixels.size()).faults.empty());
}

TEST(LzwDecoder, StopsWhenThePixelSinkRefuses) {
  std::mt19937 rng(3);
  const Bytes pixels = random_image(rng, 100000, 8, 0);
  const Bytes data = take_apart(encode(pixels, 8)).data();
  // The limit of 1 makes the sink refuse its first run, whatever size the decoder chooses for it.
  Pixels sink(1);
  LzwDecoder d(8, pixels.size(), &sink);
  EXPECT_EQ(LzwState::kStopped, d.feed(data));
  EXPECT_EQ(1, sink.runs);
  EXPECT_EQ(LzwState::kStopped, d.finish());
  // finish() must not hand over pixels still held back: after a refusal the sink is not called
  // again.
  EXPECT_EQ(1, sink.runs);
  // Only as many pixels as arrived are compared, so this asks for a correct beginning and not for
  // the whole image.
  EXPECT_TRUE(std::equal(sink.got.begin(), sink.got.end(), pixels.begin()));
}

TEST(LzwDecoder, ResetStartsAFreshImage) {
  // After a clear only a pixel code can follow, here 0 to 3, so 7 makes the decoder fail.
  const Bytes bad = pack({{4, 3}, {7, 3}});
  const Bytes good = take_apart(encode({1, 2, 3, 3, 3}, 2)).data();
  Pixels sink;
  LzwDecoder d(2, 5, &sink);
  d.feed(bad);
  d.finish();
  EXPECT_EQ(LzwState::kFailed, d.state());
  // reset() is given no sink: the one from the constructor stays in use. It knows nothing of the
  // new image, so the test empties it by hand.
  d.reset(2, 5);
  sink.got.clear();
  d.feed(good);
  EXPECT_EQ(LzwState::kEnded, d.finish());
  EXPECT_TRUE(d.faults().empty());
  EXPECT_EQ((Bytes{1, 2, 3, 3, 3}), sink.got);
}

// A stream of codes of one width: `code` n times.
std::vector<std::pair<unsigned, unsigned>> codes_of(unsigned code, unsigned width, int n) {
  return std::vector<std::pair<unsigned, unsigned>>(static_cast<std::size_t>(n), {code, width});
}

Bytes pack(const std::vector<std::vector<std::pair<unsigned, unsigned>>>& parts) {
  std::vector<std::pair<unsigned, unsigned>> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  Bytes out;
  std::uint64_t bits = 0;
  unsigned count = 0;
  for (const auto& [code, width] : all) {
    bits |= std::uint64_t{code} << count;
    for (count += width; count >= 8; count -= 8, bits >>= 8)
      out.push_back(static_cast<std::uint8_t>(bits));
  }
  if (count > 0) out.push_back(static_cast<std::uint8_t>(bits));
  return out;
}

// An entry made before a clear, or by the image before a reset (of a larger code size too),
// holds no string: its code, read amid a stretch of data codes, is beyond the table.
TEST(LzwDecoder, EntriesOfAnEarlierTableAreBeyondTheTable) {
  struct Case {
    const char* name;
    unsigned before_size;  // of the image decoded first; 0: none
    Bytes before;
    unsigned size;
    Bytes data;
    unsigned code;  // the one beyond the table, after `pixels` pixels of 1
    std::uint64_t pixels;
  };
  // Entries 258 to 277 made (the first code after the clear makes none).
  const Bytes made_up_to_277 = pack({{{256, 9}}, codes_of(1, 9, 21), {{257, 9}}});
  const Case cases[] = {
      {"made before a clear, size 2",
       0,
       {},
       2,
       // Entries 6 to 10, a clear, entries 6 to 8, then 10.
       pack({{{4, 3}},
             codes_of(1, 3, 3),
             codes_of(1, 4, 3),
             {{4, 4}},
             codes_of(1, 3, 3),
             codes_of(1, 4, 1),
             {{10, 4}},
             codes_of(1, 4, 20)}),
       10,
       10},
      {"made before a clear, size 8",
       0,
       {},
       8,
       pack({{{256, 9}},
             codes_of(1, 9, 21),
             {{256, 9}},
             codes_of(1, 9, 3),
             {{270, 9}},
             codes_of(1, 9, 20)}),
       270,
       24},
      {"made by the image before", 8, made_up_to_277, 8,
       pack({{{256, 9}}, codes_of(1, 9, 3), {{270, 9}}, codes_of(1, 9, 20)}), 270, 3},
      {"a pixel of the larger size before", 8, made_up_to_277, 2,
       pack({{{4, 3}}, codes_of(1, 3, 3), codes_of(1, 4, 2), {{12, 4}}, codes_of(1, 4, 20)}), 12,
       5},
  };
  for (const Case& c : cases) {
    for (const bool with_pixels : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (with_pixels ? ", pixels" : ", counted"));
      Pixels sink;
      LzwDecoder d(c.before_size == 0 ? c.size : c.before_size, 1000,
                   with_pixels ? &sink : nullptr);
      if (c.before_size != 0) {
        decode_with(d, sink, c.before);
        d.reset(c.size, 1000);
      }
      const Decoded got = decode_with(d, sink, c.data);
      EXPECT_EQ(LzwState::kFailed, got.state);
      const LzwFault* f = d.fault(LzwFaultKind::kCodeBeyondTable);
      ASSERT_NE(nullptr, f);
      EXPECT_EQ(c.code, f->code);
      EXPECT_EQ(c.pixels, got.decoded);
      if (with_pixels) {
        EXPECT_EQ(Bytes(c.pixels, 1), got.pixels);
      }
    }
  }
}

struct PolicyCase {
  const char* name;
  unsigned min_code_size;
  int kind;
  std::size_t pixels;
  LzwPolicy policy;
};

// Starts from the default policy, so a case states only what differs. It takes a plain function
// pointer, which means the lambdas passed to it cannot capture anything.
LzwPolicy with(void (*change)(LzwPolicy&)) {
  LzwPolicy p;
  change(p);
  return p;
}

// Encodes the pixels under the policy, then asks the analyser for the policy back.
TEST(LzwAnalyser, FindsThePolicyAStreamWasMadeWith) {
  const PolicyCase cases[] = {
      {"plain greedy", 8, 0, 30000, {}},
      {"no first clear", 4, 1, 30000, with([](LzwPolicy& p) { p.first_clear = false; })},
      {"clear one entry early", 8, 0, 30000, with([](LzwPolicy& p) { p.clear_at = 4095; })},
      {"clear at 511", 3, 0, 30000, with([](LzwPolicy& p) { p.clear_at = 511; })},
      {"full table kept", 8, 0, 30000, with([](LzwPolicy& p) { p.clear_at = 0; })},
      // Noise: the first strings are single pixels.
      {"a clear of its own, then a rule", 8, 0, 30000, with([](LzwPolicy& p) {
         p.clear_at = 1000;
         p.clears = {50};
       })},
      {"kept, cleared twice", 8, 0, 30000, with([](LzwPolicy& p) {
         p.clear_at = 0;
         p.clears = {5000, 9000};
       })},
      // All 0: the greedy strings begin at pixels 0, 1, 3, 6, 10, 15...
      {"clears of its own", 2, 3, 20000, with([](LzwPolicy& p) {
         p.clears = {0, 0, 10};
       })},
      {"a clear before the end code", 2, 3, 40, with([](LzwPolicy& p) { p.clears = {40}; })},
      {"shorter matches", 5, 3, 5000, with([](LzwPolicy& p) {
         p.matches = {{3, 1}, {6, 1}};
       })},
      {"no end code, padding", 8, 2, 999, with([](LzwPolicy& p) {
         p.end_code = false;
         p.padding = 1;
       })},
      {"bytes after the end code", 6, 2, 999, with([](LzwPolicy& p) {
         p.trailing = {0, 0x3B};
       })},
      {"sub-blocks of 254", 8, 0, 9000, with([](LzwPolicy& p) {
         p.sub_blocks = {{254, 0}};
       })},
      {"sub-blocks of mixed sizes", 8, 0, 9000, with([](LzwPolicy& p) {
         p.sub_blocks = {{1, 1}, {254, 3}, {255, 2}, {100, 0}};
       })},
  };
  std::mt19937 rng(99);
  for (const PolicyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pixels = random_image(rng, c.pixels, c.min_code_size, c.kind);
    bool fits = false;
    const Bytes chain = encode(pixels, c.min_code_size, &c.policy, &fits);
    EXPECT_TRUE(fits);
    // The stream is a valid one for those pixels, whatever the policy.
    const ImageData parts = take_apart(chain);
    EXPECT_EQ(pixels, decode(parts.data(), c.min_code_size, pixels.size()).pixels);

    Pixels seen;
    LzwAnalyser a(c.min_code_size, pixels.size(), &seen);
    for (const Bytes& b : parts.sub_blocks) a.sub_block(b);
    LzwPolicy found;
    ASSERT_EQ(LzwAnalysis::kReproducible, a.finish(found));
    EXPECT_EQ(pixels, seen.got);
    EXPECT_EQ(c.policy.first_clear, found.first_clear);
    EXPECT_EQ(c.policy.clear_at, found.clear_at);
    EXPECT_EQ(c.policy.clears, found.clears);
    EXPECT_EQ(c.policy.matches, found.matches);
    EXPECT_EQ(c.policy.end_code, found.end_code);
    EXPECT_EQ(c.policy.padding, found.padding);
    EXPECT_EQ(c.policy.trailing, found.trailing);
    EXPECT_EQ(c.policy.sub_blocks, found.sub_blocks);
    EXPECT_EQ(chain, encode(pixels, c.min_code_size, &found));
  }
}

TEST(LzwAnalyser, AListedClearFollowsTheRulesOwnAtOnePlace) {
  const Bytes pixels(3000, 0);
  LzwPolicy rule;
  // With code size 2 the first free entry is 6. The first code after a clear makes no entry and
  // each later one makes one, so the count is 20 after 15 codes. Their strings have 1 to 15
  // pixels, which puts the rule's first clear at place 120.
  rule.clear_at = 20;
  const Bytes plain = take_apart(encode(pixels, 2, &rule)).data();
  // The place of the rule's first clear: where a clear code is read with the table at 20.
  Codes codes;
  LzwDecoder d(2, pixels.size(), nullptr, &codes);
  d.feed(plain);
  d.finish();
  std::uint64_t place = 0;
  for (const LzwCode& c : codes.got) {
    if (c.length == 0 && c.next_entry == 20) break;
    place += c.length;
  }
  // If the loop found no such clear it would have added up the whole image, and `place` would be
  // 3000.
  ASSERT_LT(place, pixels.size());
  LzwPolicy twice = rule;
  twice.clears = {place};
  bool fits = false;
  const Bytes chain = encode(pixels, 2, &twice, &fits);
  EXPECT_TRUE(fits);
  EXPECT_NE(plain, take_apart(chain).data());  // one clear more
  LzwAnalyser a(2, pixels.size());
  for (const Bytes& b : take_apart(chain).sub_blocks) a.sub_block(b);
  LzwPolicy found;
  ASSERT_EQ(LzwAnalysis::kReproducible, a.finish(found));
  // Two clear codes in a row at one place must be told apart: one goes to the clear_at rule and
  // only the other to the list.
  EXPECT_EQ(twice, found);
}

TEST(LzwAnalyser, SaysWhyAStreamCannotComeBack) {
  Pixels seen;
  LzwAnalyser broken(2, 4);
  broken.sub_block(pack({{4, 3}, {1, 3}, {7, 3}, {5, 3}}));
  LzwPolicy p;
  // After the clear and the code 1 the next entry is 6, so 7 is beyond the table. A stream that
  // does not decode has no policy.
  EXPECT_EQ(LzwAnalysis::kFaulty, broken.finish(p));

  // Pixels 1 1 1 1 as four codes make three entries for "1 1" (6, 7, 8), and the next code
  // makes a fourth, 9: the encoder reaches only the newest, so a stream that uses an older twin
  // has no policy.
  const Bytes newest = pack({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {9, 4}, {5, 4}});
  // Code 9 is the entry being made at that moment, the previous string "1" with its own first
  // pixel added, so it gives two pixels and the total is 6.
  LzwAnalyser twins(2, 6, &seen);
  twins.sub_block(newest);
  ASSERT_EQ(LzwAnalysis::kReproducible, twins.finish(p));
  EXPECT_EQ(newest, take_apart(encode(seen.got, 2, &p)).data());
  // Code 8 stands for the same two pixels as 9, so this stream decodes to the same image without a
  // fault. The encoder's table, however, holds one code for each pair, by now 9, and no policy can
  // make it write 8.
  LzwAnalyser older(2, 6);
  older.sub_block(pack({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {8, 4}, {5, 4}}));
  EXPECT_EQ(LzwAnalysis::kNotReachable, older.finish(p));
}

TEST(LzwAnalyser, GivesUpOnStreamsTooIrregularToList) {
  // More clear codes in a row than a policy may list (code size 2: clears are 3 bits, 0b100).
  Bytes clears(3 * (LzwAnalyser::kMaxPolicyEntries / 8 + 1), 0);  // whole bytes of clears
  // Codes are packed lowest bit first, so the single 1 of 0b100 is the third bit of each code:
  // bits 2, 5, 8 and so on, which gives the bytes 24 49 92 repeated. Three bytes hold eight
  // clears, and the length above rounds up past the limit.
  for (std::size_t bit = 0; bit < 8 * clears.size(); bit += 3)
    clears[(bit + 2) / 8] |= static_cast<std::uint8_t>(1u << ((bit + 2) % 8));
  LzwAnalyser many_clears(2, 0);
  for (std::size_t at = 0; at < clears.size(); at += 255)
    many_clears.sub_block(
        std::span(clears).subspan(at, std::min<std::size_t>(255, clears.size() - at)));
  LzwPolicy p;
  EXPECT_EQ(LzwAnalysis::kTooIrregular, many_clears.finish(p));

  // Sub-blocks of 1 and 2 bytes by turns, more of them than a policy may list.
  std::mt19937 rng(2);
  const Bytes pixels = random_image(rng, 300000, 8, 0);
  const Bytes data = take_apart(encode(pixels, 8)).data();
  // Each 3 bytes make two sub-blocks, so this much data gives more than twice as many as the
  // limit. As no two neighbours have the same size, they cannot be joined into runs.
  ASSERT_GT(data.size(), 3 * LzwAnalyser::kMaxPolicyEntries);
  LzwAnalyser small_blocks(8, pixels.size());
  // The step uses the old n before 3 - n switches it between 1 and 2; the other order would skip
  // or repeat bytes.
  for (std::size_t at = 0, n = 1; at < data.size(); at += n, n = 3 - n)
    small_blocks.sub_block(std::span(data).subspan(at, std::min(n, data.size() - at)));
  EXPECT_EQ(LzwAnalysis::kTooIrregular, small_blocks.finish(p));
}

TEST(LzwEncoder, AnEditedImageIsStillEncodedValidly) {
  std::mt19937 rng(5);
  const Bytes pixels = random_image(rng, 3000, 4, 1);
  LzwPolicy policy;
  policy.matches = {{10, 1}, {2000, 1}};
  policy.clears = {900};
  Bytes edited = pixels;
  edited.resize(500);  // the later entries are never reached
  // Flips the lowest bit of the pixel just before the listed match. The index stays below 16, so
  // it still fits code size 4.
  edited[9] ^= 1;
  bool fits = true;
  const Bytes chain = encode(edited, 4, &policy, &fits);
  // The entries at 900 and 2000 lie beyond the 500 pixels, so the policy is certain to be left
  // partly unused. That is no error: encode() still expects kOk from each call.
  EXPECT_FALSE(fits);
  EXPECT_EQ(edited, decode(take_apart(chain).data(), 4, edited.size()).pixels);
}

TEST(LzwEncoder, DroppingThePolicyKeepsTheBytesSoFarInItsSubBlocks) {
  // Seven distinct pixels: a clear and six 9-bit codes, 7 whole bytes, before the drop.
  LzwPolicy policy;
  policy.sub_blocks = {{1, 0}};
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  MemorySink out;
  LzwEncoder e(8, out, &policy);
  ASSERT_EQ(LzwEncodeResult::kOk, e.pixels(std::span(pixels).first(7)));
  // The seventh pixel is still an open match here, and its code is written under the default
  // policy. The sub-blocks already filled must keep their size of 1.
  e.drop_policy();
  ASSERT_EQ(LzwEncodeResult::kOk, e.pixels(std::span(pixels).subspan(7)));
  ASSERT_EQ(LzwEncodeResult::kOk, e.finish());
  const ImageData d = take_apart(out.bytes());
  // A clear, twelve pixel codes and the end code are 14 codes of 9 bits, 126 bits or 16 bytes.
  // Seven bytes stand alone and the other nine share the eighth sub-block.
  ASSERT_EQ(8u, d.sub_blocks.size());
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(1u, d.sub_blocks[i].size()) << i;
  EXPECT_EQ(pixels, decode(d.data(), 8, pixels.size()).pixels);
}

TEST(LzwEncoder, RefusesWhatItCannotEncode) {
  MemorySink out;
  EXPECT_EQ(LzwEncodeResult::kBadMinCodeSize, LzwEncoder(0, out).result());
  EXPECT_EQ(LzwEncodeResult::kBadMinCodeSize, LzwEncoder(1, out).result());
  EXPECT_EQ(LzwEncodeResult::kBadMinCodeSize, LzwEncoder(12, out).result());
  LzwPolicy early;
  early.clear_at = 258;  // the first free entry: it would clear forever
  EXPECT_EQ(LzwEncodeResult::kBadPolicy, LzwEncoder(8, out, &early).result());
  LzwPolicy empty_block;
  empty_block.sub_blocks = {{0, 1}};
  EXPECT_EQ(LzwEncodeResult::kBadPolicy, LzwEncoder(8, out, &empty_block).result());
  EXPECT_TRUE(out.bytes().empty());

  LzwEncoder e(2, out);
  const Bytes too_large = {1, 2, 4};
  EXPECT_EQ(LzwEncodeResult::kPixelTooLarge, e.pixels(too_large));
  EXPECT_TRUE(out.bytes().empty());

  std::mt19937 rng(11);
  const Bytes pixels = random_image(rng, 100000, 8, 0);
  MemorySink refusing(2);
  LzwEncoder f(8, refusing);
  EXPECT_EQ(LzwEncodeResult::kWriteFailed, f.pixels(pixels));
  EXPECT_EQ(LzwEncodeResult::kWriteFailed, f.finish());
  EXPECT_EQ(2, refusing.writes());
}

// A whole raster of a file beside the repository.
struct CorpusRaster {
  const std::filesystem::path& file;
  std::size_t start;  // the offset of its LZW Minimum Code Size
  std::uint64_t pixels;
  const Bytes& chain;  // from the code size to the Block Terminator
};

// Calls `use` with every whole raster of the real and sample files, in a walk over the blocks
// that is enough to find each image's data and stops at anything odd. False when the files
// are absent.
template <typename Use>
bool for_each_corpus_raster(Use use) {
  const std::filesystem::path shared(GIF_TOOLS_SHARED_DIR);
  if (!std::filesystem::is_directory(shared / "corpus/real")) return false;
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"corpus/real", "samples"})
    for (const auto& entry : std::filesystem::directory_iterator(shared / folder))
      if (entry.path().extension() == ".gif") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& path : files) {
    std::ifstream in(path, std::ios::binary);
    const Bytes f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (f.size() < 13) continue;
    std::size_t p = 13 + ((f[10] & 0x80) ? 3u << ((f[10] & 7) + 1) : 0);
    while (p < f.size()) {
      bool complete = true;
      auto chain_end = [&](std::size_t q) {
        while (q < f.size() && f[q] != 0) q += std::size_t{1} + f[q];
        complete = q < f.size();
        return q + 1;
      };
      if (f[p] == 0x21 && p + 2 <= f.size()) {
        p = chain_end(p + 2);
      } else if (f[p] == 0x2C && p + 11 <= f.size()) {
        const std::uint64_t pixels =
            std::uint64_t{le16(f[p + 5], f[p + 6])} * le16(f[p + 7], f[p + 8]);
        p += 10 + ((f[p + 9] & 0x80) ? 3u << ((f[p + 9] & 7) + 1) : 0);
        if (p >= f.size()) break;
        const std::size_t start = p;
        p = chain_end(p + 1);
        if (!complete) break;
        const Bytes chain(f.begin() + static_cast<std::ptrdiff_t>(start),
                          f.begin() + static_cast<std::ptrdiff_t>(p));
        use(CorpusRaster{path, start, pixels, chain});
      } else {
        break;
      }
    }
  }
  return true;
}

constexpr const char* kNoCorpus = "corpus/real is absent: no real files beside the repository";

// Every raster of the real and sample files beside the repository, decoded and given back by
// the analyser's policy; the share that comes back byte for byte is printed.
TEST(LzwCorpus, RealRastersComeBackByteForByte) {
  std::size_t images = 0, clean = 0, back = 0, kinds[5] = {};
  // Of the streams that come back: codes of the plain greedy encoder with its clears, or with
  // other clears only; sub-blocks other than 255.
  std::size_t greedy = 0, other_clears = 0, sub_blocks = 0;
  const bool found = for_each_corpus_raster([&](const CorpusRaster& r) {
    ++images;
    const ImageData parts = take_apart(r.chain);
    Pixels seen;
    LzwAnalyser a(parts.min_code_size, r.pixels, &seen);
    for (const Bytes& b : parts.sub_blocks) a.sub_block(b);
    LzwPolicy policy;
    const LzwAnalysis result = a.finish(policy);
    ++kinds[static_cast<int>(result)];
    if (result != LzwAnalysis::kReproducible) return;
    ++clean;
    if (policy.matches.empty()) {
      const bool default_clears =
          policy.first_clear && policy.clear_at == kLzwTableSize && policy.clears.empty();
      ++(default_clears ? greedy : other_clears);
    }
    if (!policy.sub_blocks.empty()) ++sub_blocks;
    MemorySink out;
    LzwEncoder e(parts.min_code_size, out, &policy);
    e.pixels(seen.got);
    e.finish();
    if (out.bytes() == r.chain)
      ++back;
    else
      ADD_FAILURE() << r.file.filename() << " at " << r.start << " does not come back";
  });
  if (!found) GTEST_SKIP() << kNoCorpus;
  std::printf(
      "%zu images: %zu come back byte for byte (%.1f %%): %zu greedy codes with the plain clears, "
      "%zu more with other clears, %zu with sub-blocks not all 255; %zu do not decode cleanly, "
      "%zu use a code the encoder cannot reach\n",
      images, back, images ? 100.0 * static_cast<double>(back) / static_cast<double>(images) : 0.0,
      greedy, other_clears, sub_blocks, kinds[static_cast<int>(LzwAnalysis::kFaulty)],
      kinds[static_cast<int>(LzwAnalysis::kNotReachable)]);
  EXPECT_EQ(clean, back);
}

// One decoder reset for every raster of every file, as the checker keeps one, finds what a
// fresh decoder finds: whatever code sizes came before, with pixels asked for or only counted.
TEST(LzwCorpus, AReusedDecoderDecodesEveryRasterAsAFreshOne) {
  Pixels kept, unused;
  LzwDecoder with_pixels(kLzwMinCodeSizeHigh, 0, &kept);
  LzwDecoder counting(kLzwMinCodeSizeHigh, 0);
  std::size_t images = 0;
  const bool found = for_each_corpus_raster([&](const CorpusRaster& r) {
    SCOPED_TRACE(testing::Message() << r.file.filename() << " at " << r.start);
    ++images;
    const ImageData parts = take_apart(r.chain);
    const Bytes data = parts.data();
    Decoded fresh = decode(data, parts.min_code_size, r.pixels);
    with_pixels.reset(parts.min_code_size, r.pixels);
    expect_same(fresh, decode_with(with_pixels, kept, data));
    counting.reset(parts.min_code_size, r.pixels);
    fresh.pixels.clear();
    expect_same(fresh, decode_with(counting, unused, data));
  });
  if (!found) GTEST_SKIP() << kNoCorpus;
  EXPECT_GT(images, 0u);
}

// After a drop the default policy's clear comes whenever the table is full, also when the
// dropped policy had kept it full: the first string that ends after the drop ends that table.
TEST(LzwEncoder, DroppingAPolicyThatKeptAFullTableClearsAtOnce) {
  std::mt19937 rng(7);
  const Bytes pixels = random_image(rng, 20000, 8, 0);
  constexpr std::size_t kDrop = 6000;  // noise fills the table within 4000 pixels
  LzwPolicy kept;
  kept.clear_at = 0;
  MemorySink out;
  LzwEncoder e(8, out, &kept);
  ASSERT_EQ(LzwEncodeResult::kOk, e.pixels(std::span(pixels).first(kDrop)));
  e.drop_policy();
  ASSERT_EQ(LzwEncodeResult::kOk, e.pixels(std::span(pixels).subspan(kDrop)));
  ASSERT_EQ(LzwEncodeResult::kOk, e.finish());
  Pixels seen;
  Codes codes;
  LzwDecoder d(8, pixels.size(), &seen, &codes);
  d.feed(take_apart(out.bytes()).data());
  d.finish();
  EXPECT_EQ(pixels, seen.got);
  std::uint64_t place = 0;
  bool full_before = false;
  for (std::size_t i = 0; i < codes.got.size(); ++i) {
    const LzwCode& c = codes.got[i];
    if (c.length == 0) continue;
    SCOPED_TRACE(testing::Message() << "code " << i << " at " << place);
    if (place < kDrop) {
      full_before = full_before || c.next_entry == kLzwTableSize;
      place += c.length;
      if (place >= kDrop) {
        ASSERT_LT(i + 1, codes.got.size());
        EXPECT_EQ(256, codes.got[i + 1].code) << "no clear after the string across the drop";
      }
    } else {
      EXPECT_LT(c.next_entry, kLzwTableSize) << "a full table kept after the drop";
      place += c.length;
    }
  }
  EXPECT_TRUE(full_before);
}

}  // namespace
}  // namespace gifstream
