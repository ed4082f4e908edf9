/*
 * Checks how chains, the Header and color tables are read when the input is whole, cut short or
 * handed out in small pieces. Each test runs a table of cases; those that read through a Reader
 * build a fresh source and Reader per run, so no position carries over. The chain cases go both
 * through scan_chain and, by way of consume, through read_sub_block, which holds the scan and the
 * reads to the same end.
 */
#include "gifstream/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "gifstream/streams.h"

namespace gifstream {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A chain of `count` sub-blocks of 255 bytes each, then `tail`.
Bytes long_chain(std::size_t count, const Bytes& tail) {
  Bytes b;
  for (std::size_t i = 0; i < count; ++i) {
    b.push_back(255);
    b.insert(b.end(), 255, static_cast<std::uint8_t>(i));
  }
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// The chain read sub-block by sub-block, as the walks consume it: how it ended, and every byte
// the reads handed on, in order.
struct Consumed {
  ChainEnd end;
  Bytes bytes;
};

Consumed consume(Reader& in) {
  // kBeyond only fills the field: the loop leaves on a terminator or a cut, and both set the end
  // first.
  Consumed c{ChainEnd::kBeyond, {}};
  for (;;) {
    std::span<const std::uint8_t> sub_block;
    const SubBlockRead r = read_sub_block(in, sub_block);
    c.bytes.insert(c.bytes.end(), sub_block.begin(), sub_block.end());
    if (r == SubBlockRead::kTerminator) c.end = ChainEnd::kTerminated;
    // A cut with nothing in view means that the size byte itself was missing. An input ending in a
    // lone size byte of 3 leaves that byte in view, and so counts as ending inside a sub-block.
    if (r == SubBlockRead::kCut)
      c.end = sub_block.empty() ? ChainEnd::kAtBoundary : ChainEnd::kInsideSubBlock;
    if (r != SubBlockRead::kData) return c;
  }
}

TEST(Chain, ScansAndReadsAgreeOnWhereItEnds) {
  struct Case {
    const char* name;
    Bytes input;  // the chain and what follows it
    ChainEnd end;
    std::uint64_t bytes;     // as a scan over the whole input gives it
    bool beyond_look_ahead;  // a scan over the reader's look-ahead stops short
  };
  // The long chains hold 300 * 256 = 76800 bytes before their tail. A look-ahead scan passes 256
  // sub-blocks, reaches offset 65536, the reader's buffer size, and gives kBeyond, while a scan
  // over the whole input finds the end.
  const Case cases[] = {
      {"terminated", {2, 0xAA, 0xBB, 0, 0x3B}, ChainEnd::kTerminated, 4, false},
      {"the terminator alone", {0, 0x2C}, ChainEnd::kTerminated, 1, false},
      {"empty input", {}, ChainEnd::kAtBoundary, 0, false},
      {"ends where a size byte would be", {2, 0xAA, 0xBB}, ChainEnd::kAtBoundary, 3, false},
      {"ends inside a sub-block", {2, 0xAA, 0xBB, 3, 1}, ChainEnd::kInsideSubBlock, 0, false},
      {"ends after a size byte", {2, 0xAA, 0xBB, 3}, ChainEnd::kInsideSubBlock, 0, false},
      {"a terminator as a data byte", {2, 0, 0, 0}, ChainEnd::kTerminated, 4, false},
      {"longer than the look-ahead", long_chain(300, {0, 0x3B}), ChainEnd::kTerminated,
       300 * 256 + 1, true},
      {"cut past the look-ahead", long_chain(300, {9, 1}), ChainEnd::kInsideSubBlock, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = [&c](std::uint64_t i) {
      return i < c.input.size() ? int{c.input[static_cast<std::size_t>(i)]} : -1;
    };
    // With this limit the scan of these inputs cannot give kBeyond, so it finds the chain's own
    // end.
    const ChainExtent whole = scan_chain(at, UINT64_MAX);
    EXPECT_EQ(c.end, whole.end);
    EXPECT_EQ(c.bytes, whole.bytes);

    // 0 sets no limit per call; 1 and 7 make pieces end in the middle of sub-blocks.
    for (std::size_t chunk : {0u, 1u, 7u}) {
      MemorySource source(c.input, chunk);
      Reader in(source);
      const ChainExtent ahead = scan_chain(in, 0);
      EXPECT_EQ(c.beyond_look_ahead ? ChainEnd::kBeyond : c.end, ahead.end);
      EXPECT_EQ(0u, in.position()) << "a scan consumes nothing";
      // Goes on with the reader that was just scanned: the chain must still come out from its
      // first byte, although the peeks have filled the buffer.
      const Consumed read = consume(in);
      EXPECT_EQ(c.end, read.end);
      // A scan gives 0 bytes for a chain cut inside a sub-block, but the reads consume the cut
      // piece as well, so there the whole input is expected.
      const std::size_t read_to = c.end == ChainEnd::kTerminated || c.end == ChainEnd::kAtBoundary
                                      ? static_cast<std::size_t>(c.bytes)
                                      : c.input.size();
      EXPECT_EQ(Bytes(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(read_to)),
                read.bytes);
      EXPECT_EQ(read_to, in.position());
    }
  }
}

TEST(Chain, AScanStopsAtItsLimit) {
  const Bytes chain = {2, 1, 2, 3, 1, 2, 3, 0};  // sub-blocks end at 2 and 6, the terminator at 7
  // Does not check for the end of the chain, so the limits below must not exceed its 8 bytes.
  const auto at = [&chain](std::uint64_t i) { return int{chain[static_cast<std::size_t>(i)]}; };
  struct Case {
    std::uint64_t limit;
    ChainEnd end;
  };
  // Limit 2 shuts out the first sub-block's last byte, 3 the second size byte and 7 the
  // terminator. Only with 8 may the scan read offset 7 and see the chain end.
  for (const Case& c :
       {Case{0, ChainEnd::kBeyond}, Case{2, ChainEnd::kBeyond}, Case{3, ChainEnd::kBeyond},
        Case{7, ChainEnd::kBeyond}, Case{8, ChainEnd::kTerminated}}) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(c.end, scan_chain(at, c.limit).end);
  }
}

// The one Header rule: every program maps these outcomes to its own results.
TEST(Header, OneRuleForTheSignatureAndTheVersion) {
  struct Case {
    const char* name;
    Bytes input;
    std::uint64_t fail_after;  // SplitSource's: a read error there
    HeaderRead want;
    Bytes bytes;  // as read, zero past the end
  };
  const Case cases[] = {
      {"87a", from_hex("47 49 46 38 37 61 07"), SplitSource::kNeverFails, HeaderRead::kKnownVersion,
       from_hex("47 49 46 38 37 61")},
      {"89a", from_hex("47 49 46 38 39 61"), SplitSource::kNeverFails, HeaderRead::kKnownVersion,
       from_hex("47 49 46 38 39 61")},
      {"90a", from_hex("47 49 46 39 30 61"), SplitSource::kNeverFails, HeaderRead::kOtherVersion,
       from_hex("47 49 46 39 30 61")},
      {"89A", from_hex("47 49 46 38 39 41"), SplitSource::kNeverFails, HeaderRead::kOtherVersion,
       from_hex("47 49 46 38 39 41")},
      {"gif89a", from_hex("67 69 66 38 39 61"), SplitSource::kNeverFails, HeaderRead::kNotGif,
       from_hex("67 69 66 38 39 61")},
      {"five bytes", from_hex("47 49 46 38 39"), SplitSource::kNeverFails, HeaderRead::kCut,
       from_hex("47 49 46 38 39 00")},
      {"empty", {}, SplitSource::kNeverFails, HeaderRead::kCut, Bytes(6, 0)},
      {"a read error", from_hex("47 49 46 38 39 61"), 4, HeaderRead::kReadFailed,
       from_hex("47 49 46 38 00 00")},
  };
  // One byte per call spreads the Header over six reads, so the error after 4 bytes strikes when
  // part of it is already copied.
  const std::size_t one_at_a_time[] = {1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitSource source(c.input, one_at_a_time, c.fail_after);
    Reader in(source);
    std::array<std::uint8_t, Header::kSize> bytes;
    // Filled with another value, so that the zeros expected after a short input can only come from
    // read_header.
    bytes.fill(0xEE);
    EXPECT_EQ(c.want, read_header(in, bytes));
    EXPECT_EQ(c.bytes, Bytes(bytes.begin(), bytes.end()));
  }
}

TEST(ColorTable, WholeEntriesThenWhatACutLeft) {
  struct Case {
    const char* name;
    std::size_t present;  // bytes of the input
    std::size_t entries, partial;
    bool cut;
  };
  // A size field of 0: two entries, 6 bytes.
  const Case cases[] = {
      {"whole, more after it", 8, 2, 0, false},
      {"whole", 6, 2, 0, false},
      {"one byte short", 5, 1, 2, true},
      {"one entry", 3, 1, 0, true},
      {"one byte", 1, 0, 1, true},
      {"nothing", 0, 0, 0, true},
  };
  const Bytes input = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The span ends after c.present bytes and yields one per call, so take has to gather the table
    // byte by byte.
    MemorySource source({input.data(), c.present}, 1);
    Reader in(source);
    const ColorTableRead t = read_color_table(in, 0);
    EXPECT_EQ(Bytes(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(3 * c.entries)),
              Bytes(t.entries.begin(), t.entries.end()));
    // The partial entry starts where the whole ones end: of 5 bytes, entries holds 1 2 3 and
    // partial holds 4 5.
    EXPECT_EQ(Bytes(input.begin() + static_cast<std::ptrdiff_t>(3 * c.entries),
                    input.begin() + static_cast<std::ptrdiff_t>(3 * c.entries + c.partial)),
              Bytes(t.partial.begin(), t.partial.end()));
    EXPECT_EQ(c.cut, t.cut);
    // With 8 bytes present the reader stops at 6 and leaves what follows the table; a shorter
    // input is consumed to its end.
    EXPECT_EQ(std::min<std::size_t>(c.present, 6), in.position());
  }
}

}  // namespace
}  // namespace gifstream
