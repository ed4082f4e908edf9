/*
 * Feeds small hand-built GIF byte streams to the walk and compares three things exactly: the
 * result code, the text listing and the hex of the copied stream. Most tests are tables of cases.
 * The Gif builder makes the bytes, inspect_block wraps them in a plain start and a Trailer, runs
 * the walk and cuts the known parts off again, so that a case states just what its own block
 * should yield. Tests that need a source which stalls, fails or generates data, or a listing that
 * records calls, pass their own objects to inspect directly. The expected texts are spelled out
 * here or built with snprintf, apart from the listing code under test.
 */
#include "inspector/walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "inspector/test_gif.h"

namespace inspector {
namespace {

using test::Bytes;
using test::Gif;
using test::inspect_bytes;
using test::inspect_source;
using test::single_line;

// Starts the expected listing of each GIF89a input that gets past the header check. The name in it
// is the one the tests hand to inspect, so both have to change together.
constexpr std::string_view kSignatureLine = "GIF Signature (GIF89a) verified for in.gif!\n";
// What the 1 by 1 screen of test::plain_start() lists in the normal form. inspect_block expects
// exactly this text before the block under test.
constexpr std::string_view kPlainScreenNormal =
    "Logical screen width:    1\nLogical screen height:   1\nGlobal color table not present.\n"
    "Background color index:  0\nPixel Aspect Ratio:      0\n";
// The same screen in the single-line form. After width and height come the packed fields from the
// low bits up: table size, sort flag, colour resolution, table flag. Background index and aspect
// byte close the line. Packed byte 0x88, for instance, lists as 0 1 0 1.
constexpr std::string_view kPlainScreenSingle =
    "Logical Screen Descriptor: 1 1 0 0 0 0 0 0\nGlobal color table not present.\n";
// Six header bytes and seven screen descriptor bytes, without a trailing space. What follows in a
// copy therefore begins with a space, which inspect_block has to remove.
constexpr std::string_view kPlainStartHex = "47 49 46 38 39 61 01 00 01 00 00 00 00";
// Closes the listing both at a Trailer and where the input just ends. A walk stopped by an unknown
// block, or before the screen descriptor is whole, does not print it.
constexpr std::string_view kEnd = "EOI/EOF encountered.\n";

// Colour table rows as an independent formatter writes them.
std::string color_rows(std::size_t entries, std::string_view row_start) {
  std::string s;
  // Entry i has the bytes i, 255 - i and 16 * i, each modulo 256, which is the pattern the
  // expected tables show for color_table: entry 0 is 00FF00, entry 1 is 01FE10, entry 2 is 02FD20.
  // A byte out of place or in the wrong order thus shows up in the text.
  for (std::size_t i = 0; i < entries; ++i) {
    // A row holds eight entries, so 9 entries give two row starts. The line break is part of
    // row_start, which is how one function serves the indented normal form and the bare
    // single-line form.
    if (i % 8 == 0) s += row_start;
    // Six hex digits, a space and the closing NUL fill the eight bytes exactly; a longer format
    // would be truncated by snprintf.
    char e[8];
    std::snprintf(e, sizeof e, "%02X%02X%02X ", static_cast<unsigned>(i & 255),
                  static_cast<unsigned>(255 - (i & 255)), static_cast<unsigned>((16 * i) & 255));
    s += e;
  }
  // The space after the last entry stays in front of the line break, as in the listings; trimming
  // it would make the comparisons fail.
  return s + "\n";
}

std::string hex_of(const Bytes& b) { return gifstream::to_hex(b); }

// The listing and copy of `body` between a plain start and a Trailer.
struct BlockOutcome {
  Result result;
  std::string listing;  // without the start's lines and the end line
  std::string copy;     // hex without the start's bytes and the Trailer
};

// Declared early because the HeadsFollowTheirBlockSize test uses it above its definition.
Options strip_all();

// Runs `body` behind a plain start and returns just what the body contributed. Passing false for
// with_trailer lets the input end inside the body, for cases about cut streams. With the default,
// a body that is itself cut has the Trailer byte read as part of its unfinished piece.
BlockOutcome inspect_block(const Gif& body, Options options = {}, bool with_trailer = true) {
  Gif gif = test::plain_start();
  gif.raw(body.bytes());
  if (with_trailer) gif.trailer();
  test::Outcome o = inspect_bytes(gif.bytes(), options);
  const std::string start =
      std::string(kSignatureLine) +
      std::string(options.single_line ? kPlainScreenSingle : kPlainScreenNormal);
  // A wrong start is reported here and the function carries on, since the ASSERT macros cannot be
  // used in a function that returns a value. The std::min calls below are needed for that reason:
  // substr throws when its start lies past the end of a short listing or copy.
  EXPECT_EQ(start, o.listing.substr(0, start.size()));
  std::string listing = o.listing.substr(std::min(start.size(), o.listing.size()));
  // Removed only if it is there. A listing that ends in an error line is returned whole, so the
  // case sees that line.
  if (listing.size() >= kEnd.size() && listing.ends_with(kEnd)) {
    listing.resize(listing.size() - kEnd.size());
  }
  std::string copy = o.copy.substr(std::min(kPlainStartHex.size(), o.copy.size()));
  // The Trailer has to go before the leading space. For a block that leaves nothing in the copy
  // the rest is " 3B", which becomes empty here; with the space dropped first, "3B" would no
  // longer match and would be left over. A Trailer that the walk itself added to the copy is
  // removed in the same way.
  if (copy.ends_with(" 3B")) copy.resize(copy.size() - 3);
  if (!copy.empty() && copy[0] == ' ') copy.erase(0, 1);
  return {o.result, listing, copy};
}

// Checks how the screen fields are derived and printed. The aspect byte lists as (byte + 15) / 64
// in whole numbers: 49 gives 1, 113 gives 2 and 255 gives 4, while 0 stays 0. The single-line form
// prints 16-bit fields as signed values, so 65535 becomes -1 and 32768 becomes -32768, and it
// shows the aspect byte as read.
TEST(LogicalScreen, ListsItsFieldsInBothForms) {
  struct Case {
    const char* name;
    Gif gif;
    std::string normal, single;
  };
  // Builder calls change the Gif they are made on and return it by reference, so std::move lets
  // each case take over the temporary's bytes instead of copying them. In the last case 0x83
  // declares 2^(3+1) = 16 colours but 9 whole entries and two odd bytes follow: the count still
  // lists as 16, nine entries are shown and the odd bytes are dropped.
  const Case cases[] = {
      {"16-bit fields print signed in the single-line form",
       std::move(Gif().header().screen(65535, 32768, 0x00, 200, 49).trailer()),
       "Logical screen width:    65535\nLogical screen height:   32768\n"
       "Global color table not present.\nBackground color index:  200\n"
       "Pixel Aspect Ratio:      1\n",
       "Logical Screen Descriptor: -1 -32768 0 0 0 0 200 49\nGlobal color table not present.\n"},
      {"resolution 7 is 256, aspect 255 is 4",
       std::move(Gif().header().screen(10, 20, 0xF7, 3, 255).color_table(256).trailer()),
       "Logical screen width:    10\nLogical screen height:   20\nGlobal color table present:\n"
       "    Color resolution:    256\n    Actual # of Colors:  256\nColor table is not sorted\n"
       "Background color index:  3\nPixel Aspect Ratio:      4\nGlobal Color Table:" +
           color_rows(256, "\n        "),
       "Logical Screen Descriptor: 10 20 7 0 7 1 3 255\nGlobal Color Table:" +
           color_rows(256, "\n")},
      {"resolution 0 is 2, sorted, aspect 113 is 2",
       std::move(Gif().header().screen(10, 20, 0x88, 0, 113).color_table(2).trailer()),
       "Logical screen width:    10\nLogical screen height:   20\nGlobal color table present:\n"
       "    Color resolution:    2\n    Actual # of Colors:  2\nColor table is sorted\n"
       "Background color index:  0\nPixel Aspect Ratio:      2\nGlobal Color Table:"
       "\n        00FF00 01FE10 \n",
       "Logical Screen Descriptor: 10 20 0 1 0 1 0 113\nGlobal Color Table:\n00FF00 01FE10 \n"},
      {"a table cut after 9 whole entries and a partial one",
       std::move(Gif().header().screen(1, 1, 0x83).color_table(9).raw({1, 2})),
       "Logical screen width:    1\nLogical screen height:   1\nGlobal color table present:\n"
       "    Color resolution:    2\n    Actual # of Colors:  16\nColor table is not sorted\n"
       "Background color index:  0\nPixel Aspect Ratio:      0\nGlobal Color Table:" +
           color_rows(9, "\n        "),
       "Logical Screen Descriptor: 1 1 3 0 0 1 0 0\nGlobal Color Table:" + color_rows(9, "\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto normal = inspect_bytes(c.gif.bytes());
    // The case name selects the expected code here. Rewording the "a table cut" name would
    // silently make the test expect kOk for that case.
    EXPECT_EQ(std::string_view(c.name).starts_with("a table cut") ? kCutInsideBlock : kOk,
              normal.result);
    EXPECT_EQ(std::string(kSignatureLine) + c.normal + std::string(kEnd), normal.listing);
    const auto single = inspect_bytes(c.gif.bytes(), single_line());
    EXPECT_EQ(std::string(kSignatureLine) + c.single + std::string(kEnd), single.listing);
  }
}

// Pins down where a walk stops, with which code, and what has reached the listing and the copy by
// then. An end between blocks is a success and the copy is closed with a Trailer, while an unknown
// block type is a failure that leaves the copy without one.
TEST(Walk, EndsAtTheTrailerOrTheEndOfTheInput) {
  struct Case {
    const char* name;
    Gif gif;
    Result want;
    std::string listing;  // after the signature line
    // The complete copy as hex, start and Trailer included, unlike the trimmed copy in
    // BlockOutcome.
    std::string copy;
  };
  // Turned into std::string because the cases append to these with +, which a string_view does not
  // offer for literals.
  const std::string screen_lines(kPlainScreenNormal);
  const std::string start_hex(kPlainStartHex);
  // An incomplete screen descriptor leaves just the six header bytes in the copy and prints no end
  // line. A declared colour table with no whole entry is different: the walk goes on to its end
  // line and Trailer but reports kGlobalColorTableEmpty, and the "Global Color Table:" heading is
  // missing. Two bytes count as empty too, because an entry takes three.
  const Case cases[] = {
      {"input ends after the Header", std::move(Gif().header()), kScreenDescriptorShort, "",
       "47 49 46 38 39 61"},
      {"screen cut short", std::move(Gif().header().raw({1, 0, 1})), kScreenDescriptorShort, "",
       "47 49 46 38 39 61"},
      {"table declared, input ends", std::move(Gif().header().screen(1, 1, 0x80)),
       kGlobalColorTableEmpty,
       "Logical screen width:    1\nLogical screen height:   1\nGlobal color table present:\n"
       "    Color resolution:    2\n    Actual # of Colors:  2\nColor table is not sorted\n"
       "Background color index:  0\nPixel Aspect Ratio:      0\nEOI/EOF encountered.\n",
       "47 49 46 38 39 61 01 00 01 00 80 00 00 3B"},
      {"table of two bytes only", std::move(Gif().header().screen(1, 1, 0x80).raw({9, 9})),
       kGlobalColorTableEmpty,
       "Logical screen width:    1\nLogical screen height:   1\nGlobal color table present:\n"
       "    Color resolution:    2\n    Actual # of Colors:  2\nColor table is not sorted\n"
       "Background color index:  0\nPixel Aspect Ratio:      0\nEOI/EOF encountered.\n",
       "47 49 46 38 39 61 01 00 01 00 80 00 00 3B"},
      {"no Trailer: the copy gets one", test::plain_start(), kOk,
       screen_lines + "EOI/EOF encountered.\n", start_hex + " 3B"},
      {"bytes after the Trailer are left alone",
       std::move(test::plain_start().trailer().raw({0x2C, 0xFF})), kOk,
       screen_lines + "EOI/EOF encountered.\n", start_hex + " 3B"},
      {"a zero byte where a block begins", std::move(test::plain_start().raw({0x00, 0x3B})),
       kUnknownBlock, screen_lines + "*** Unknown block type (00)! ***\n", start_hex},
      {"junk after a whole block", std::move(test::plain_start().comment({"x"}).raw({0xAB})),
       kUnknownBlock, screen_lines + "Comment found\nx\n*** Unknown block type (AB)! ***\n",
       start_hex + " 21 FE 01 78 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = inspect_bytes(c.gif.bytes());
    EXPECT_EQ(c.want, o.result);
    EXPECT_EQ(std::string(kSignatureLine) + c.listing, o.listing);
    EXPECT_EQ(c.copy, o.copy);
  }
}

// All four rejected inputs must leave both outputs empty, so the whole header has to be judged
// before the first write. Five correct bytes count as too short rather than as a wrong signature.
TEST(Header, IsCheckedBeforeAnythingIsListedOrCopied) {
  struct Case {
    const char* name;
    std::string bytes;
    Result want;
  };
  const Case cases[] = {
      {"lower-case signature", "gif89a;", kNotGif},
      {"unknown version", "GIF90a;", kUnknownVersion},
      {"five bytes", "GIF89", kHeaderShort},
      {"empty", "", kHeaderShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = inspect_bytes(Bytes(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(c.want, o.result);
    EXPECT_EQ("", o.listing);
    EXPECT_EQ("", o.copy);
  }
  // The older version is accepted as well, and the signature line repeats the version that was
  // read.
  const auto o = inspect_bytes(Gif().header("GIF87a").screen(1, 1, 0).trailer().bytes());
  EXPECT_EQ(kOk, o.result);
  EXPECT_TRUE(o.listing.starts_with("GIF Signature (GIF87a) verified for in.gif!\n"));
}

// The packed byte 0xF8 sets the table, interlace and sort flags and both reserved bits, and its
// size field 0 means two entries. In the single-line form the packed fields again run from the low
// bits up, so 0 1 1 1 stands for size, sort, interlace and table. The reserved bits are not
// listed, but the copy has to keep them.
TEST(Image, ListsDescriptorTableCodeSizeAndRasterInBothForms) {
  // Interlaced, sorted, a two-entry Local Color Table, 17 raster bytes; reserved bits set.
  const Gif image = std::move(
      Gif().image(300, 2, 65535, 4, 0xF8).color_table(2).raw({8}).sub_block(17).terminator());
  const auto normal = inspect_block(image);
  EXPECT_EQ(kOk, normal.result);
  EXPECT_EQ(
      "Image Descriptor found!\n"
      "\tImage Left Position: 300\n\tImage Top Position:  2\n\tImage Width:         65535\n"
      "\tImage Height:        4\nImage is interlaced\n"
      "Local color table present:\n    # of Colors:  2\nColor table is sorted\n"
      "Local Color Table:\n        00FF00 01FE10 \n"
      "Starting LZW Code Size: 8\n"
      "  Raster data sub-block listing (size 17 bytes):"
      "\n                00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
      "\n                10 \n",
      normal.listing);
  EXPECT_EQ(hex_of(image.bytes()), normal.copy);

  // In this form each raster sub-block is one unwrapped row led by its size byte in hex, so 17
  // data bytes begin with 11.
  const auto single = inspect_block(image, single_line());
  EXPECT_EQ(
      "Image Descriptor found!\n"
      "Image Descriptor: 300 2 -1 4 0 1 1 1\n"
      "Local Color Table:\n00FF00 01FE10 \n"
      "LZW Code Size: 8\n"
      "  Raster data sub-block listing:\n"
      "11 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 \n",
      single.listing);
  EXPECT_EQ(hex_of(image.bytes()), single.copy);
}

// With the table flag clear, the code size byte directly follows the ten descriptor bytes. The
// raster chain here is just its terminator, which lists nothing in either form.
TEST(Image, WithoutLocalTableGoesStraightToTheCodeSize) {
  const Gif image = std::move(Gif().image(0, 0, 1, 1, 0x00).raw({2}).terminator());
  EXPECT_EQ(
      "Image Descriptor found!\n"
      "\tImage Left Position: 0\n\tImage Top Position:  0\n\tImage Width:         1\n"
      "\tImage Height:        1\nImage is not interlaced\nNo local color table present\n"
      "Starting LZW Code Size: 2\n",
      inspect_block(image).listing);
  EXPECT_EQ("Image Descriptor found!\nImage Descriptor: 0 0 1 1 0 0 0 0\nLZW Code Size: 2\n",
            inspect_block(image, single_line()).listing);
}

// Checks the row breaks at their limits: 16 raster bytes fit in one row, 17 need two and 255 need
// 16. A table size field of 7 means 256 entries, hence 32 rows of eight.
TEST(Image, RowsHoldSixteenBytesAndEightEntries) {
  struct Case {
    const char* name;
    Gif gif;
    std::size_t rows;  // row starts in the normal form
  };
  const Case cases[] = {
      {"16 raster bytes", std::move(Gif().image(0, 0, 1, 1, 0).raw({2}).sub_block(16).terminator()),
       1},
      {"17 raster bytes", std::move(Gif().image(0, 0, 1, 1, 0).raw({2}).sub_block(17).terminator()),
       2},
      {"255 raster bytes",
       std::move(Gif().image(0, 0, 1, 1, 0).raw({2}).sub_block(255).terminator()), 16},
      {"N = 7", std::move(Gif().image(0, 0, 1, 1, 0x87).color_table(256).raw({2}).terminator()),
       32},
      {"9 of 16 entries", std::move(Gif().image(0, 0, 1, 1, 0x83).color_table(9)), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = inspect_block(c.gif);
    std::size_t rows = 0;
    // A line break with eight spaces marks a row start for both kinds of row: raster rows are
    // indented by 16 spaces, which contain the eight. Each is still counted once, since a match
    // has to begin at a line break. Descriptor lines start with a tab or fewer spaces and do not
    // match.
    for (std::size_t p = o.listing.find("\n        "); p != std::string::npos;
         p = o.listing.find("\n        ", p + 1)) {
      ++rows;
    }
    EXPECT_EQ(c.rows, rows) << o.listing;
  }
  // The short last row: 255 bytes are 15 full rows and 15 bytes, F0 to FE, since sub_block fills
  // its data with 0, 1, 2 and so on.
  const auto last_row =
      inspect_block(Gif().image(0, 0, 1, 1, 0).raw({2}).sub_block(255).terminator());
  EXPECT_TRUE(last_row.listing.ends_with(
      "\n                F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE \n"));
}

// Sub-blocks of every size, twice over, with random bytes: both forms as a plain formatter
// writes them, across many flushes of the text buffer.
TEST(Image, SubBlocksOfEverySizeListAsAPlainFormatterWould) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(5);
  Gif gif = std::move(Gif().image(0, 0, 1, 1, 0).raw({8}));
  std::string normal, single;
  const auto hex = [](unsigned v) {
    char h[4];
    std::snprintf(h, sizeof h, "%02X ", v & 255);
    return std::string(h);
  };
  for (int round = 0; round < 2; ++round) {
    for (unsigned size = 1; size <= 255; ++size) {
      gif.raw({static_cast<int>(size)});
      normal += "  Raster data sub-block listing (size " + std::to_string(size) + " bytes):";
      // The single-line form shows the size as the first hex byte of the row, whereas the normal
      // form has it in decimal in the heading and leaves it out of the rows.
      single += "  Raster data sub-block listing:\n" + hex(size);
      for (unsigned i = 0; i < size; ++i) {
        const unsigned b = rng() & 255;
        gif.raw({static_cast<int>(b)});
        // Breaks before bytes 0, 16, 32 and so on. A sub-block of exactly 16 bytes therefore gets
        // no empty second row.
        if (i % 16 == 0) normal += "\n                ";
        normal += hex(b);
        single += hex(b);
      }
      normal += "\n";
      single += "\n";
    }
  }
  gif.terminator();
  const auto o = inspect_block(gif);
  EXPECT_EQ(kOk, o.result);
  const std::size_t n = o.listing.find("Starting LZW Code Size: 8\n");
  // Stops the test if the heading is missing. Otherwise npos + 26 would wrap round to 25 and the
  // comparison would start at an unrelated place.
  ASSERT_NE(std::string::npos, n);
  // 26 is the length of the heading searched for above, and 17 that of the single-line one below.
  // Comparing inside EXPECT_TRUE keeps a failure short: the two rounds hold 65280 data bytes at
  // three characters each, and EXPECT_EQ would try to print both texts.
  EXPECT_TRUE(o.listing.substr(n + 26) == normal);
  const auto s = inspect_block(gif, single_line());
  const std::size_t m = s.listing.find("LZW Code Size: 8\n");
  ASSERT_NE(std::string::npos, m);
  EXPECT_TRUE(s.listing.substr(m + 17) == single);
}

// The rule under test is that a piece is listed and copied once it has been read whole, and an
// incomplete piece is left out of both. The raster case declares 5 bytes and supplies 2: that
// sub-block vanishes, and the copy gets a 00 so that its chain is closed. In the table case, 0x81
// declares four entries; three are kept and the odd byte 7 is dropped.
TEST(Image, CutShortKeepsWhatWasWhole) {
  struct Case {
    const char* name;
    Gif gif;
    Result want;
    // "Image Descriptor found!" is printed as soon as the introducer is seen, so it appears even
    // when the descriptor after it is cut short and nothing of the image is copied.
    std::string listing_tail;  // the end of the block's normal listing
    std::string copy;
  };
  const Case cases[] = {
      {"descriptor cut short", std::move(Gif().raw({0x2C, 0, 0, 0})), kImageDescriptorShort,
       "Image Descriptor found!\n", ""},
      {"code size missing", std::move(Gif().image(0, 0, 1, 1, 0)), kCodeSizeMissing,
       "No local color table present\n", "2C 00 00 00 00 01 00 01 00 00"},
      {"input ends inside the table",
       std::move(Gif().image(0, 0, 1, 1, 0x81).color_table(3).raw({7})), kCodeSizeMissing,
       "Local Color Table:\n        00FF00 01FE10 02FD20 \n",
       "2C 00 00 00 00 01 00 01 00 81 00 FF 00 01 FE 10 02 FD 20"},
      {"input ends inside the raster",
       std::move(Gif().image(0, 0, 1, 1, 0).raw({2}).sub_block(2).raw({5, 1, 2})), kCutInsideBlock,
       "  Raster data sub-block listing (size 2 bytes):\n                00 01 \n",
       "2C 00 00 00 00 01 00 01 00 00 02 02 00 01 00"},
      {"a chain of only the terminator",
       std::move(Gif().image(0, 0, 1, 1, 0).raw({2}).terminator()), kOk,
       "Starting LZW Code Size: 2\n", "2C 00 00 00 00 01 00 01 00 00 02 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No Trailer is added here, because its byte would be taken as the next missing piece, for
    // example as the code size.
    const auto o = inspect_block(c.gif, {}, false);
    EXPECT_EQ(c.want, o.result);
    EXPECT_TRUE(o.listing.ends_with(c.listing_tail)) << o.listing;
    EXPECT_EQ(c.copy, o.copy);
  }
}

// Yields nothing once at `gap`, then the rest: a console that was sent an end of input.
class GappedSource final : public gifstream::ByteSource {
 public:
  // Keeps a reference to `bytes`, so the caller's buffer has to outlive the source.
  GappedSource(const Bytes& bytes, std::size_t gap) : bytes_(bytes), gap_(gap) {}
  std::size_t read_some(std::span<std::uint8_t> out) override {
    std::size_t limit = bytes_.size();
    // Before the gap a read may not run past it, however large the caller's buffer is. This makes
    // pos_ stop exactly on gap_, which the equality test below relies on.
    if (pos_ < gap_) limit = gap_;
    // gap_taken_ makes the empty read happen a single time; the next call finds pos_ still at the
    // gap and carries on with the remaining bytes. After the last byte the limit equals pos_, so
    // reads return 0 again as a real end.
    if (pos_ == gap_ && !gap_taken_) {
      gap_taken_ = true;
      return 0;
    }
    const std::size_t n = std::min(out.size(), limit - pos_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  const Bytes& bytes_;
  std::size_t gap_, pos_ = 0;
  bool gap_taken_ = false;
};

// An ordinary source cannot reach this state, since an end of input inside the table would also
// take away the code size. The packed byte 0x80 declares two entries and none arrive. The walk
// then reads the code size and raster as usual, lists no table lines at all, and still returns
// kLocalColorTableEmpty after reaching the Trailer.
TEST(Image, AnEmptyLocalTableIsNotedAndTheImageGoesOn) {
  Gif gif = test::plain_start();
  gif.image(0, 0, 1, 1, 0x80);
  // The size at this moment is the offset just after the image descriptor, where the table's first
  // byte would be. It has to be taken before the code size is appended.
  const std::size_t table_at = gif.size();
  gif.raw({2}).sub_block(1).terminator().trailer();
  GappedSource source(gif.bytes(), table_at);
  gifstream::MemorySink out, copy;
  Result r;
  {
    // The inner scope ends the life of the text output before `out` is read, so that no text can
    // still be waiting in its buffer when the listing is checked.
    textout::TextOut text(out);
    NormalListing listing(text);
    r = inspect(source, listing, &copy, {}, "in.gif");
  }
  EXPECT_EQ(kLocalColorTableEmpty, r);
  const std::string listing = test::as_text(out.bytes());
  EXPECT_TRUE(
      listing.ends_with("Image is not interlaced\nStarting LZW Code Size: 2\n"
                        "  Raster data sub-block listing (size 1 bytes):\n                00 \n"))
      << listing;
  EXPECT_TRUE(copy.hex().ends_with("2C 00 00 00 00 01 00 01 00 80 02 01 00 00")) << copy.hex();
}

// The identifier NETSCAPE with version 2.0 makes the first sub-block a loop sub-block, shown as
// four bytes: size, id, and the count with its low byte first. Bytes it lacks show as 0 and
// surplus ones are not listed, though the copy keeps what was really read. So 05 01 FF FF 09 09
// lists as 65535 loops. With version 1.0, or another identifier, the sub-blocks are plain data.
TEST(ApplicationExtension, ListsNetscapeLoopsAndOtherData) {
  struct Case {
    const char* name;
    Gif gif;
    std::string normal, single;
  };
  const Case cases[] = {
      {"NETSCAPE2.0 loop 5", std::move(Gif().netscape_loop(5)),
       "Netscape application extension found!\n    Looping block found\n"
       "    Loop iterations: 5\n\n",
       "Netscape application extension: NETSCAPE 2.0\n03 01 05 00\n\n"},
      {"NETSCAPE1.0 has data sub-blocks, no loop",
       std::move(Gif().application_head("NETSCAPE", "1.0").sub_block(3).terminator()),
       "Netscape application extension found!\n"
       "  Data Sub-block listing (size 3 bytes):\n                00 01 02 \n\n",
       "Netscape application extension: NETSCAPE 1.0\n  Data Sub-block listing:\n03 00 01 02 \n\n"},
      {"a three-letter identifier pads on the left",
       std::move(Gif().application_head("ABC", "1").sub_block(16).sub_block(17).terminator()),
       "Unknown Application Extension found: \"     ABC\" \"  1\"\n"
       "  Data Sub-block listing (size 16 bytes):"
       "\n                00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
       "  Data Sub-block listing (size 17 bytes):"
       "\n                00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
       "\n                10 \n\n",
       "Unknown Application Extension found:      ABC   1\n"
       "  Data Sub-block listing:\n10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
       "  Data Sub-block listing:\n11 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 \n\n"},
      {"label 0x02 is read as an application extension",
       std::move(Gif().raw({0x21, 0x02, 0x0B}).text("XYZWVUTS1.0").terminator()),
       "Unknown Application Extension found: \"XYZWVUTS\" \"1.0\"\n\n",
       "Unknown Application Extension found: XYZWVUTS 1.0\n\n"},
      {"a loop sub-block of one data byte: the rest shows as 0",
       std::move(Gif().application_head("NETSCAPE", "2.0").raw({1, 1}).terminator()),
       "Netscape application extension found!\n    Looping block found\n"
       "    Loop iterations: 0\n\n",
       "Netscape application extension: NETSCAPE 2.0\n01 01 00 00\n\n"},
      {"the terminator taken as loop sub-block",
       std::move(Gif().application_head("NETSCAPE", "2.0").terminator()),
       "Netscape application extension found!\n    Looping block found\n"
       "    Loop iterations: 0\n\n",
       "Netscape application extension: NETSCAPE 2.0\n00 00 00 00\n\n"},
      {"a long loop sub-block and more data",
       std::move(Gif()
                     .application_head("NETSCAPE", "2.0")
                     .raw({5, 1, 0xFF, 0xFF, 9, 9})
                     .sub_block(1)
                     .terminator()),
       "Netscape application extension found!\n    Looping block found\n"
       "    Loop iterations: 65535\n  Data Sub-block listing (size 1 bytes):\n"
       "                00 \n\n",
       "Netscape application extension: NETSCAPE 2.0\n05 01 FF FF\n"
       "  Data Sub-block listing:\n01 00 \n\n"},
      {"input ends inside the chain",
       std::move(Gif().application_head("ABCDEFGH", "XYZ").sub_block(1).raw({4, 1})),
       "Unknown Application Extension found: \"ABCDEFGH\" \"XYZ\"\n"
       "  Data Sub-block listing (size 1 bytes):\n                00 \n\n",
       "Unknown Application Extension found: ABCDEFGH XYZ\n  Data Sub-block listing:\n01 00 \n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto normal = inspect_block(c.gif);
    // Chosen by the start of the case name, so a renamed case changes what is expected. In that
    // case the last sub-block declares four bytes and has one; the Trailer that inspect_block
    // appends is read as its second, and the sub-block is still cut.
    const bool cut = std::string_view(c.name).starts_with("input ends");
    EXPECT_EQ(cut ? kCutInsideBlock : kOk, normal.result);
    EXPECT_EQ(c.normal, normal.listing);
    Bytes b = c.gif.bytes();
    if (cut) {
      // The two bytes removed are the size and the single data byte of that sub-block.
      b.resize(b.size() - 2);  // the cut sub-block is left out and the chain closed
      b.push_back(gifstream::kBlockTerminator);
    }
    EXPECT_EQ(hex_of(b), normal.copy);
    EXPECT_EQ(c.single, inspect_block(c.gif, single_line()).listing);
  }
}

// The packed byte holds transparency in bit 0, user input in bit 1, disposal in bits 2 to 4 and
// reserved bits above. 0xF6 thus gives transparency off, input expected and disposal 5. The
// single-line form lists these three in that order, then the delay as a signed number and the
// index. The normal form names the index only while transparency is on, which is why index 3 is
// missing from the second case.
TEST(GraphicControl, ListsEveryFieldInBothForms) {
  struct Case {
    const char* name;
    std::uint8_t packed;
    std::uint16_t delay;
    std::uint8_t index;
    std::string normal, single;
  };
  const Case cases[] = {
      {"transparent, disposal 2", 0x09, 10, 7,
       "Graphic Control Extension found\nDisposal method:\n    Restore to background color.\n"
       "User input is not expected.\nTransparency is on.\nTransparency color index: 7\n"
       "Delay time: 10\n",
       "Graphic Control Extension found: 1 0 2 10 7\n"},
      {"disposal 5, delay 65535, reserved bits set", 0xF6, 65535, 3,
       "Graphic Control Extension found\nDisposal method:\nUnknown disposal method (5).\n"
       "User input is expected.\nTransparency is off.\nDelay time: 65535\n",
       "Graphic Control Extension found: 0 1 5 -1 3\n"},
      {"disposal 0", 0x00, 0, 0,
       "Graphic Control Extension found\nDisposal method:\n    None.\n"
       "User input is not expected.\nTransparency is off.\nDelay time: 0\n",
       "Graphic Control Extension found: 0 0 0 0 0\n"},
      {"disposal 1 and 3", 0x04, 1, 0,
       "Graphic Control Extension found\nDisposal method:\n    Do not dispose (same as 0).\n"
       "User input is not expected.\nTransparency is off.\nDelay time: 1\n",
       "Graphic Control Extension found: 0 0 1 1 0\n"},
      {"disposal 3", 0x0C, 2, 0,
       "Graphic Control Extension found\nDisposal method:\n    Restore to previous.\n"
       "User input is not expected.\nTransparency is off.\nDelay time: 2\n",
       "Graphic Control Extension found: 0 0 3 2 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Gif gce = std::move(Gif().graphic_control(c.packed, c.delay, c.index));
    const auto normal = inspect_block(gce);
    EXPECT_EQ(c.normal, normal.listing);
    // Compared with the input bytes, so the reserved bits that neither form lists must survive in
    // the copy.
    EXPECT_EQ(hex_of(gce.bytes()), normal.copy);
    EXPECT_EQ(c.single, inspect_block(gce, single_line()).listing);
  }
}

// Text of successive sub-blocks is joined without a separator, and one line break is added after
// the chain; an empty comment therefore lists as its heading and a blank line. Bytes are passed
// through as they are, so expected strings with a NUL need an explicit length: 14 for the heading
// line, 4 for the text and 1 for the line break make 19. In the single-line form, 40000 prints as
// 40000 - 65536 = -25536.
TEST(TextExtensions, CommentAndPlainTextInBothForms) {
  struct Case {
    const char* name;
    Gif gif;
    std::string normal, single;
  };
  const Case cases[] = {
      {"two sub-blocks run on as one text", std::move(Gif().comment({"AB", "CD"})),
       "Comment found\nABCD\n", "Comment found\nABCD\n"},
      {"an empty comment", std::move(Gif().comment({})), "Comment found\n\n", "Comment found\n\n"},
      {"bytes print unchanged, NUL included",
       std::move(Gif().comment({std::string_view("a\0\tb", 4)})),
       std::string("Comment found\na\0\tb\n", 19), std::string("Comment found\na\0\tb\n", 19)},
      {"plain text",
       std::move(Gif()
                     .plain_text_head(0, 40000, 100, 20, 8, 16, 1, 0)
                     .text_sub_block("Hello")
                     .terminator()),
       "Plain text found\nText Grid Left Position: 0\nText Grid Top Position:  40000\n"
       "Text Grid Width:         100\nText Grid Height:        20\n"
       "Character Cell Width:    8\nCharacter Cell Height:   16\n"
       "Foreground Color Index:  1\nBackground Color Index:  0\nHello\n",
       "Plain text found: 0 -25536 100 20 8 16 1 0\nHello\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto normal = inspect_block(c.gif);
    EXPECT_EQ(kOk, normal.result);
    EXPECT_EQ(c.normal, normal.listing);
    EXPECT_EQ(hex_of(c.gif.bytes()), normal.copy);
    EXPECT_EQ(c.single, inspect_block(c.gif, single_line()).listing);
  }
}

// Heads of graphic control and plain text extensions are as long as their Block Size says, and
// a chain follows them, as decoders read them: the image after such a block is never swallowed.
TEST(Extensions, HeadsFollowTheirBlockSize) {
  struct Case {
    const char* name;
    Gif block;
    std::string listing;      // of the block, in both forms, or in the normal one when
    std::string single = {};  // is not empty
  };
  // Shared by the two cases that list a normal graphic control. 0x05 is transparency on with
  // disposal 1, and the delay bytes 02 01 make 0x0102, which is 258.
  const std::string gce_lines =
      "Graphic Control Extension found\nDisposal method:\n    Do not dispose (same as 0).\n"
      "User input is not expected.\nTransparency is on.\nTransparency color index: 9\n"
      "Delay time: 258\n";
  // The fields need 4 bytes for graphic control, 12 for plain text and 11 for an application. A
  // smaller Block Size lists the head's bytes raw; a larger one takes the fields from the front
  // and passes over the rest, such as 0xEE or "xy", without listing it. Sub-blocks chained to a
  // graphic control are not listed either. The copy has to hold all of these bytes regardless.
  const Case cases[] = {
      {"plain text of Block Size 4",
       std::move(Gif().raw({0x21, 0x01, 4, 1, 2, 3, 4}).text_sub_block("ab").terminator()),
       "Plain text found, its Block Size (4) too small for its fields: 01 02 03 04 \nab\n"},
      {"plain text of Block Size 0", std::move(Gif().raw({0x21, 0x01, 0}).terminator()),
       "Plain text found, its Block Size (0) too small for its fields:\n\n"},
      {"plain text of Block Size 13: fields from the first 12",
       std::move(Gif()
                     .raw({0x21, 0x01, 13, 1, 0, 2, 0, 3, 0, 4, 0, 5, 6, 7, 8, 0xEE})
                     .text_sub_block("t")
                     .terminator()),
       "Plain text found\nText Grid Left Position: 1\nText Grid Top Position:  2\n"
       "Text Grid Width:         3\nText Grid Height:        4\nCharacter Cell Width:    5\n"
       "Character Cell Height:   6\nForeground Color Index:  7\nBackground Color Index:  8\nt\n"},
      {"graphic control of Block Size 2",
       std::move(Gif().raw({0x21, 0xF9, 2, 0x05, 0x02}).terminator()),
       "Graphic Control Extension found, its Block Size (2) too small for its fields: 05 02 \n"},
      {"graphic control of Block Size 5: fields from the first 4",
       std::move(Gif().raw({0x21, 0xF9, 5, 0x05, 0x02, 0x01, 9, 0xEE}).terminator()), gce_lines},
      {"graphic control with a sub-block before its terminator",
       std::move(Gif().raw({0x21, 0xF9, 4, 0x05, 0x02, 0x01, 9}).sub_block(3).terminator()),
       gce_lines},
      {"label 0x02 of two sub-blocks",
       std::move(Gif().raw({0x21, 0x02, 3, 'a', 'b', 'c'}).sub_block(2).terminator()),
       "Unknown Application Extension found, its Block Size (3) too small for its fields: "
       "61 62 63 \n  Data Sub-block listing (size 2 bytes):\n                00 01 \n\n",
       "Unknown Application Extension found, its Block Size (3) too small for its fields: "
       "61 62 63 \n  Data Sub-block listing:\n02 00 01 \n\n"},
      {"application of Block Size 3",
       std::move(Gif().raw({0x21, 0xFF, 3, 'a', 'b', 'c'}).sub_block(2).terminator()),
       "Unknown Application Extension found, its Block Size (3) too small for its fields: "
       "61 62 63 \n  Data Sub-block listing (size 2 bytes):\n                00 01 \n\n",
       "Unknown Application Extension found, its Block Size (3) too small for its fields: "
       "61 62 63 \n  Data Sub-block listing:\n02 00 01 \n\n"},
      {"application of Block Size 0: the chain after it is read on",
       std::move(Gif().raw({0x21, 0xFF, 0}).sub_block(1).terminator()),
       "Unknown Application Extension found, its Block Size (0) too small for its fields:\n"
       "  Data Sub-block listing (size 1 bytes):\n                00 \n\n",
       "Unknown Application Extension found, its Block Size (0) too small for its fields:\n"
       "  Data Sub-block listing:\n01 00 \n\n"},
      {"application of Block Size 13: fields from the first 11",
       std::move(Gif().raw({0x21, 0xFF, 13}).text("ABCDEFGH1.0xy").sub_block(1).terminator()),
       "Unknown Application Extension found: \"ABCDEFGH\" \"1.0\"\n"
       "  Data Sub-block listing (size 1 bytes):\n                00 \n\n",
       "Unknown Application Extension found: ABCDEFGH 1.0\n  Data Sub-block listing:\n01 00 \n\n"},
      {"a looping application of Block Size 12",
       std::move(Gif().raw({0x21, 0xFF, 12}).text("NETSCAPE2.0!").raw({3, 1, 7, 0}).terminator()),
       "Netscape application extension found!\n    Looping block found\n"
       "    Loop iterations: 7\n\n",
       "Netscape application extension: NETSCAPE 2.0\n03 01 07 00\n\n"},
  };
  // Follows each block under test. If the walk took a head as one byte too long or too short, it
  // would lose its place, and the image would not be listed and copied intact.
  const Gif image = std::move(Gif().image(0, 0, 1, 1, 0).raw({2}).sub_block(2).terminator());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gif body = c.block;
    body.raw(image.bytes());
    const auto normal = inspect_block(body);
    EXPECT_EQ(kOk, normal.result);
    EXPECT_EQ(hex_of(body.bytes()), normal.copy);
    EXPECT_TRUE(normal.listing.starts_with(c.listing + "Image Descriptor found!\n"))
        << normal.listing;
    const auto single = inspect_block(body, single_line());
    if (!c.single.empty()) {
      EXPECT_TRUE(single.listing.starts_with(c.single + "Image Descriptor found!\n"))
          << single.listing;
    } else if (!c.listing.starts_with("Graphic Control Extension found\n") &&
               !c.listing.starts_with("Plain text found\n")) {
      EXPECT_TRUE(single.listing.starts_with(c.listing + "Image Descriptor found!\n"))
          << single.listing;
    }
    // Stripped, the whole block is left out and the image is copied.
    Options strip = strip_all();
    EXPECT_EQ(hex_of(image.bytes()), inspect_block(body, strip).copy);
  }
}

// A head cut short lists nothing and copies nothing, not even its introducer and label, and each
// kind of head has its own code. Once the head is whole, a missing end is kCutInsideBlock: the
// block is listed, and the copy is given the 00 that closes its chain.
TEST(Extensions, CutShortEndTheWalkWithTheirCode) {
  struct Case {
    const char* name;
    Gif gif;
    Result want;
    std::string listing;
    std::string copy;
  };
  const Case cases[] = {
      {"label missing", std::move(Gif().raw({0x21})), kExtensionLabelMissing, "", ""},
      {"application head short", std::move(Gif().application_head("NETSCAPE", "2.0").raw({})),
       kApplicationHeadShort, "", ""},
      {"graphic control head short", std::move(Gif().raw({0x21, 0xF9, 4, 0, 0, 0})),
       kGraphicControlShort, "", ""},
      {"graphic control without its terminator", std::move(Gif().raw({0x21, 0xF9, 4, 8, 0, 0, 0})),
       kCutInsideBlock,
       "Graphic Control Extension found\nDisposal method:\n    Restore to background color.\n"
       "User input is not expected.\nTransparency is off.\nDelay time: 0\n",
       "21 F9 04 08 00 00 00 00"},
      {"comment head alone: the chain is cut", std::move(Gif().raw({0x21, 0xFE})), kCutInsideBlock,
       "Comment found\n\n", "21 FE 00"},
      {"plain text head short", std::move(Gif().raw({0x21, 0x01, 12, 0, 0})), kTextExtensionShort,
       "", ""},
      {"comment cut inside its chain",
       std::move(Gif().raw({0x21, 0xFE}).text_sub_block("AB").raw({3, 'x'})), kCutInsideBlock,
       "Comment found\nAB\n", "21 FE 02 41 42 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body = c.gif.bytes();
    // application_head builds all 14 bytes, so this case is shortened here, to the three leading
    // bytes and 7 of the 11 that should follow. The name comparison has to match the case exactly.
    if (std::string_view(c.name) == "application head short") body.resize(10);
    Gif gif;
    gif.raw(body);
    const auto o = inspect_block(gif, {}, false);
    EXPECT_EQ(c.want, o.result);
    EXPECT_EQ(c.listing, o.listing);
    EXPECT_EQ(c.copy, o.copy);
  }
}

// A stream with every block kind, sub-blocks of every size class and a Trailer.
Gif every_kind() {
  // The packed bytes and the table lengths belong together: 0x81 declares four entries and 0x80
  // two. A change to one without the other would shift the blocks that follow.
  return std::move(Gif()
                       .header()
                       .screen(3, 3, 0x81)
                       .color_table(4)
                       .graphic_control(0x09, 5, 1)
                       .comment({"hi"})
                       .netscape_loop(0)
                       .application_head("ABC", "1.0")
                       .sub_block(200)
                       .sub_block(255)
                       .terminator()
                       .image(0, 0, 3, 3, 0x80)
                       .color_table(2)
                       .raw({2})
                       .sub_block(255)
                       .sub_block(255)
                       .sub_block(7)
                       .terminator()
                       .plain_text_head(1, 2, 3, 4, 5, 6, 7, 8)
                       .text_sub_block("t")
                       .terminator()
                       .trailer());
}

Options strip_all() {
  Options o;
  // With all of these set, the extension blocks used in these tests are left out of the copy and
  // the images remain. Listings are not shortened by them.
  o.strip_comments = o.strip_unknown = o.strip_plain_text = o.strip_graphic_control =
      o.strip_netscape_loops = true;
  return o;
}

TEST(Walk, ListsTheSameWithoutACopyAndHoweverTheInputIsSplit) {
  const Gif gif = every_kind();
  for (const Options& o : {Options{}, single_line(), strip_all()}) {
    SCOPED_TRACE(o.single_line);
    const auto whole = inspect_bytes(gif.bytes(), o);
    EXPECT_EQ(kOk, whole.result);
    // Equality with the input holds just for unstripped runs. For the stripped run, the copies of
    // the split reads are compared with that of the whole read.
    if (!o.strips_anything()) {
      EXPECT_EQ(hex_of(gif.bytes()), whole.copy);
    }
    const auto no_copy = inspect_bytes(gif.bytes(), o, false);
    EXPECT_EQ(whole.listing, no_copy.listing);
    EXPECT_EQ("", no_copy.copy);
    for (unsigned code = 1; code <= gifstream::kSplitPatterns + 1; ++code) {
      SCOPED_TRACE(code);
      // The pattern gives the sizes of the pieces in which the source hands out the input, so
      // block heads, tables and sub-blocks get divided at many different places.
      const std::vector<std::size_t> pattern = gifstream::split_pattern(code);
      gifstream::SplitSource source(gif.bytes(), pattern);
      const auto piecewise = inspect_source(source, o);
      EXPECT_EQ(kOk, piecewise.result);
      EXPECT_EQ(whole.listing, piecewise.listing);
      EXPECT_EQ(whole.copy, piecewise.copy);
      // Makes sure the input really was divided. If the first piece already covers the whole
      // stream no short read need occur, so that situation is exempt.
      if (gif.size() > pattern.front()) {
        EXPECT_GT(source.short_reads(), 0u);
      }
    }
  }
}

// Writes every call back as the bytes it stands for: the records must keep every byte read.
class ReencodingListing final : public Listing {
 public:
  Bytes bytes;

  void signature(const gifstream::Header& h, std::string_view) override { put(h.encode()); }
  void logical_screen(const gifstream::LogicalScreenDescriptor& d) override { put(d.encode()); }
  void global_color_table(std::span<const std::uint8_t> entries) override { put(entries); }
  // Adds nothing, because the encoded descriptor that follows already begins with the introducer
  // byte; writing it here would double it.
  void image_start() override {}
  void image_descriptor(const gifstream::ImageDescriptor& d) override { put(d.encode()); }
  void local_color_table(const gifstream::ImageDescriptor&,
                         std::span<const std::uint8_t> entries) override {
    put(entries);
  }
  void lzw_code_size(std::uint8_t code_size) override { bytes.push_back(code_size); }
  // The span starts with the size byte, so it can be written back as it stands. The other
  // sub-block calls work the same way.
  void raster_sub_block(std::span<const std::uint8_t> sub_block) override { put(sub_block); }
  void raster_end(bool terminated) override { end(terminated); }
  // The encoded record already ends with the block's terminator. No extension_end call follows for
  // this kind of block, unlike the other extensions.
  void graphic_control(const gifstream::GraphicControlExtension& g) override { put(g.encode()); }
  void comment_head() override { put(gifstream::CommentExtensionHead{}.encode()); }
  void plain_text_head(const gifstream::PlainTextExtensionHead& h) override { put(h.encode()); }
  void short_head(std::span<const std::uint8_t> head) override {
    put(head);
    // head[0] is the introducer and head[1] the label. A short graphic control gets no separate
    // end call either, so its terminator has to be added here; for the other labels extension_end
    // does it.
    if (head[1] == gifstream::kGraphicControlLabel) end(true);  // listed with its chain, as above
  }
  void text_sub_block(std::span<const std::uint8_t> sub_block) override { put(sub_block); }
  void netscape_head(const gifstream::ApplicationExtensionHead& h) override { put(h.encode()); }
  void loop_sub_block(const gifstream::LoopSubBlock& loop) override { put(loop.encode()); }
  void other_application_head(const gifstream::ApplicationExtensionHead& h) override {
    put(h.encode());
  }
  void data_sub_block(std::span<const std::uint8_t> sub_block) override { put(sub_block); }
  void extension_end(bool terminated) override { end(terminated); }
  void unknown_block(std::uint8_t introducer) override { bytes.push_back(introducer); }
  void end_of_stream(std::uint64_t, bool trailer) override {
    if (trailer) bytes.push_back(gifstream::kTrailer);
  }

 private:
  void put(std::span<const std::uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  // The walk reports a chain's end as a flag rather than a byte. A chain that the input cut off
  // must not gain a terminator it never had.
  void end(bool terminated) {
    if (terminated) bytes.push_back(gifstream::kBlockTerminator);
  }
};

TEST(Walk, HandsOnRecordsThatKeepEveryByte) {
  // Reserved bits set, heads too short for their fields, an application Block Size other than
  // the usual, an unknown label and a version the records must not normalise.
  const Gif gif = std::move(Gif()
                                .header("GIF87a")
                                .screen(0x1234, 0xFEDC, 0xF9, 7, 0xFF)
                                .color_table(4)
                                .raw({0x21, 0xF9, 0x04, 0xFF, 0x34, 0x12, 0x05, 0x00})
                                .raw({0x21, 0xF9, 0x02, 0xE1, 0x07, 0x00})
                                .comment({"a", "bc"})
                                .raw({0x21, 0x01, 0x0C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
                                .text_sub_block("t")
                                .terminator()
                                .raw({0x21, 0x01, 0x03, 1, 2, 3})
                                .text_sub_block("u")
                                .terminator()
                                .netscape_loop(0xABCD)
                                .application_head("NETSCAPE", "2.1")
                                .sub_block(3)
                                .terminator()
                                .raw({0x21, 0x02, 0x0A, 'X', 'Y', 'Z', 0, 0, 0, 0, 0, 0, 0})
                                .sub_block(1)
                                .terminator()
                                .image(1, 2, 3, 4, 0x99)
                                .color_table(4)
                                .raw({8})
                                .sub_block(255)
                                .sub_block(1)
                                .terminator()
                                .image(0, 0, 1, 1, 0x18)
                                .raw({2})
                                .terminator()
                                .trailer());
  // A plain start followed by a byte that begins no block. It needs an input of its own because
  // the walk ends there, and so it covers the unknown_block call.
  const Bytes unknown = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0, 0, 0, 0x99};
  for (const Bytes* input : {&gif.bytes(), &unknown}) {
    gifstream::MemorySource source(*input);
    ReencodingListing listing;
    inspect(source, listing, nullptr, {}, "in.gif");
    EXPECT_EQ(hex_of(*input), hex_of(listing.bytes));
  }
}

// A read error anywhere is met as the end of the input there would be, and is never a success;
// once the walk has its Trailer it reads no further.
TEST(Walk, AReadErrorEndsTheWalkWhereTheEndWouldAndFailsIt) {
  const Gif fixture = every_kind();
  const Bytes& gif = fixture.bytes();
  const std::size_t pattern[] = {1, 2, 3, 7};
  for (const Options& o : {Options{}, strip_all()}) {
    // Tries each length from the empty input to the whole stream, so the failure falls inside
    // every piece and on every boundary between pieces.
    for (std::size_t n = 0; n <= gif.size(); ++n) {
      SCOPED_TRACE(n);
      const Bytes cut(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(n));
      // The reference run: the same bytes with an ordinary end at n. The failing source below must
      // give the same listing and copy and may differ in the result code alone.
      const auto at_end = inspect_bytes(cut, o);
      gifstream::SplitSource source(gif, pattern, n);
      const auto failed = inspect_source(source, o);
      EXPECT_EQ(at_end.listing, failed.listing);
      EXPECT_EQ(at_end.copy, failed.copy);
      // With all bytes available the walk stops at the Trailer and never asks for the read that
      // would fail, so the source must not have failed yet.
      if (n == gif.size()) {
        EXPECT_EQ(kOk, failed.result);
        EXPECT_FALSE(source.failed());
      } else {
        // A read error is no cut file, wherever it cuts the input.
        const Result r = at_end.result;
        // General codes are replaced by kInputReadFailed, and codes that name a particular missing
        // piece are kept. At n = 3 the short header becomes a read failure, while at n = 8 the
        // walk still reports kScreenDescriptorShort.
        EXPECT_EQ(r == kOk || r == kHeaderShort || r == kCutInsideBlock ? kInputReadFailed : r,
                  failed.result);
      }
    }
  }
}

TEST(Walk, ReadAndCopyFailuresAreNotReportedAsSuccess) {
  const Gif gif = std::move(test::plain_start().comment({"abc"}));  // no Trailer: ends on a read
  {
    gifstream::SplitSource source(gif.bytes(), {}, gif.size());  // fails at the end
    gifstream::MemorySink out;
    textout::TextOut text(out);
    NormalListing listing(text);
    EXPECT_EQ(kInputReadFailed, inspect(source, listing, nullptr, {}, "in.gif"));
  }
  // Each of these sinks makes the copy fail at a different stage. The result must be kCopyFailed
  // each time, although the input itself is good.
  for (int refused : {1, 3, 5}) {
    SCOPED_TRACE(refused);
    gifstream::MemorySource source(gif.bytes());
    gifstream::MemorySink out, copy(refused);
    {
      textout::TextOut text(out);
      NormalListing listing(text);
      EXPECT_EQ(kCopyFailed, inspect(source, listing, &copy, {}, "in.gif"));
    }
    // The listing goes on to its end.
    EXPECT_TRUE(test::as_text(out.bytes()).ends_with("Comment found\nabc\nEOI/EOF encountered.\n"));
  }
  // A walk failure that comes first keeps its own code.
  const Gif junk = std::move(test::plain_start().raw({0x07}));
  gifstream::MemorySource source(junk.bytes());
  gifstream::MemorySink out, copy(1);
  textout::TextOut text(out);
  NormalListing listing(text);
  EXPECT_EQ(kUnknownBlock, inspect(source, listing, &copy, {}, "in.gif"));
}

// Generates a GIF whose single image carries `raster_bytes` of 255-byte sub-blocks.
class LargeGifSource final : public gifstream::ByteSource {
 public:
  explicit LargeGifSource(std::uint64_t sub_blocks) : sub_blocks_(sub_blocks) {
    // Ends with the LZW code size, 24 bytes in all, so the raster chain begins right behind it.
    prefix_ = Gif().header().screen(1, 1, 0).image(0, 0, 1, 1, 0).raw({8}).bytes();
  }
  // Computes each byte from pos_ instead of storing the stream, so gigabytes can be walked with
  // little memory. The regions are the prefix, the sub-blocks, the chain's terminator and the
  // Trailer; beyond them the loop breaks and further calls return 0.
  std::size_t read_some(std::span<std::uint8_t> out) override {
    std::size_t n = 0;
    while (n < out.size()) {
      if (pos_ < prefix_.size()) {
        out[n++] = prefix_[pos_++];
      } else if (const std::uint64_t k = pos_ - prefix_.size(); k < sub_blocks_ * 256) {
        // A sub-block takes 256 bytes, its size byte and 255 of data. The run goes at most to the
        // end of the current one: at offset 10 within it, 246 bytes are filled, or fewer if the
        // buffer is smaller.
        const std::size_t run = std::min<std::uint64_t>(out.size() - n, 256 - k % 256);
        std::memset(out.data() + n, 0x11, run);
        // Only a run that begins on a sub-block boundary contains a size byte. It must be set
        // after the memset, which would overwrite it.
        if (k % 256 == 0) out[n] = 255;
        n += run;
        pos_ += run;
      } else if (k == sub_blocks_ * 256) {
        out[n++] = 0;
        ++pos_;
      } else if (k == sub_blocks_ * 256 + 1) {
        out[n++] = gifstream::kTrailer;
        ++pos_;
      } else {
        break;
      }
    }
    return n;
  }
  // The 2 stands for the terminator and the Trailer.
  std::uint64_t size() const { return prefix_.size() + sub_blocks_ * 256 + 2; }

 private:
  Bytes prefix_;
  std::uint64_t sub_blocks_;
  std::uint64_t pos_ = 0;
};

// Counts the raster sub-blocks and notes where the stream ended, and nothing else.
class OffsetListing final : public DiscardedListing {
 public:
  std::uint64_t sub_blocks = 0, end = 0;
  bool terminated = false, trailer = false;
  // Just these three calls matter, so the rest are left to the base class and no listing text is
  // built for gigabytes of raster data.
  void raster_sub_block(std::span<const std::uint8_t>) override { ++sub_blocks; }
  void raster_end(bool t) override { terminated = t; }
  void end_of_stream(std::uint64_t offset, bool t) override {
    end = offset;
    trailer = t;
  }
};

TEST(Walk, PositionsPastFourGibibytesStayExact) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "walks 4.3 GB: too slow under the address sanitizer; run in the default build";
#endif
  // 2^32 / 256 is 16777216 sub-blocks, which fill 4 GiB exactly; the extra 1000 push the end
  // 256000 bytes further. A position kept in 32 bits would wrap round to a small number and fail
  // the last check.
  const std::uint64_t blocks = (std::uint64_t{1} << 32) / 256 + 1000;
  LargeGifSource source(blocks);
  OffsetListing listing;
  EXPECT_EQ(kOk, inspect(source, listing, nullptr, {}, "big.gif"));
  EXPECT_EQ(blocks, listing.sub_blocks);
  EXPECT_TRUE(listing.terminated);
  EXPECT_TRUE(listing.trailer);
  // The reported offset is that of the Trailer byte itself, the last byte of the stream, hence one
  // less than the size.
  EXPECT_EQ(source.size() - 1, listing.end);
}

}  // namespace
}  // namespace inspector
