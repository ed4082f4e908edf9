#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "builder/driver.h"
#include "builder/language.h"
#include "builder/test_support.h"
#include "builder/writers.h"
#include "cli/signals.h"

namespace builder {
namespace {

using testing::Fixture;

// The statement is the line under test and rest is the script after it. The bytes are compared for
// failing cases too, so want_hex pins what was written before the fault.
struct Case {
  const char* name;
  std::string_view statement;
  std::string_view rest;
  Result want;
  std::string_view want_hex;  // "" = nothing written
  // Which write to refuse: 1 hits the descriptor, 2 the image data after it, and 0 refuses none.
  int refuse_write = 0;
  unsigned global_colors = 0;  // of the screen's table, 0 for none
};

// 2x2 pixels 0 1 2 3, code size 2: clear 0 1 2 in 3 bits, 3 and the end in 4.
// A failed image has its descriptor (and table) only: the encoder writes from the code size on.
#define DESCRIPTOR "2C 00 00 00 00 02 00 02 00 00"
#define HEAD DESCRIPTOR " 02"
// Codes fill each byte from its low bit: 44 holds 4 (clear), 0 and the low bits of 1; 34 holds the
// rest of 1, then 2 and 3; 05 is the end code with four zero bits above it.
constexpr std::string_view kSquare = HEAD " 03 44 34 05 00";
constexpr std::string_view kHeadOnly = DESCRIPTOR;

const Case kCases[] = {
    {"two digits without a table", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\n0203\nendset\n",
     kOk, kSquare},
    {"one digit with a 16-entry screen table", "SetImagePixels = 0 0 2 2 0 0 0 0 2",
     "\n01\n 2\t3 \nendset\n", kOk, kSquare, 0, 16},
    {"sub-blocks of one byte", "setimagepixels = 0 0 2 2 0 0 0 0 2",
     "lzw blocks 1 0\n00 01\n02 03\nendset\n", kOk, HEAD " 01 44 01 34 01 05 00"},
    {"local table of two: index 2", "setimagepixels = 0 0 2 2 0 0 0 1 2",
     "setrgbcolortable = 2\n000000 FFFFFF\nendset\n01\n12\nendset\n", kPixelsIndexBeyondTable,
     "2C 00 00 00 00 02 00 02 00 80 00 00 00 FF FF FF", 0, 256},
    {"index the code size cannot carry", "setimagepixels = 0 0 2 2 0 0 0 0 2", "04 00\n",
     kPixelsCodeSize, kHeadOnly},
    {"row too long", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01 02\n", kPixelsRowLength,
     kHeadOnly},
    {"row too short", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00\n", kPixelsRowLength, kHeadOnly},
    {"half a pixel", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 0\n", kPixelsRowLength, kHeadOnly},
    {"blank inside a pixel", "setimagepixels = 0 0 2 2 0 0 0 0 2", "0 0 01\n", kPixelsNotHex,
     kHeadOnly},
    {"not hex", "setimagepixels = 0 0 2 2 0 0 0 0 2", "0G 01\n", kPixelsNotHex, kHeadOnly},
    {"too many rows", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\n02 03\n00 00\nendset\n",
     kPixelsRowCount, kHeadOnly},
    {"too few rows", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\nendset\n", kPixelsRowCount,
     kHeadOnly},
    {"script ends before the last row", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\n",
     kPixelsRowCount, kHeadOnly},
    {"no rows for no width", "setimagepixels = 0 0 0 5 0 0 0 0 2", "endset\n", kOk,
     "2C 00 00 00 00 00 00 05 00 00 02 01 2C 00"},
    {"unknown lzw line", "setimagepixels = 0 0 2 2 0 0 0 0 2", "lzw frobnicate\n",
     kPixelsBadEncodingLine, kHeadOnly},
    {"a line after a row", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\nlzw noend\n",
     kPixelsBadEncodingLine, kHeadOnly},
    {"clearing before the first free entry", "setimagepixels = 0 0 2 2 0 0 0 0 2",
     "lzw clearat 5\n00 01\n", kPixelsBadEncodingLine, kHeadOnly},
    {"clears out of order", "setimagepixels = 0 0 2 2 0 0 0 0 2", "lzw clear 2\nlzw clear 1\n",
     kPixelsBadEncodingLine, kHeadOnly},
    {"sub-block size 0", "setimagepixels = 0 0 2 2 0 0 0 0 2", "lzw blocks 0 1\n",
     kPixelsBadEncodingLine, kHeadOnly},
    {"code size 9", "setimagepixels = 0 0 2 2 0 0 0 0 9", "", kPixelsCodeSize, ""},
    {"code size 1", "setimagepixels = 0 0 2 2 0 0 0 0 1", "", kPixelsCodeSize, ""},
    {"eight values", "setimagepixels = 0 0 2 2 0 0 0 0", "", kPixelsTooFewValues, ""},
    {"no separator", "setimagepixels 0", "", kPixelsNoSeparator, ""},
    {"no values", "setimagepixels =", "", kPixelsNoValues, ""},
    {"descriptor fails", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\n02 03\nendset\n",
     kPixelsWriteFailed, "", 1},
    {"data fails", "setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\n02 03\nendset\n",
     kPixelsDataWriteFailed, kHeadOnly, 2},
};

TEST(PixelsStatement, EncodesRowsOrFailsWithTheRowsCode) {
  for (const Case& c : kCases) {
    // Both settings must give the same code and the same bytes: how the script is delivered may
    // not show in the result.
    for (const std::size_t chunk : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", chunk " << chunk);
      Fixture f(c.rest, kBuild32, chunk, c.refuse_write);
      // No logical screen statement runs here, so the size of the screen's table is set by hand.
      f.reader.set_global_colors(c.global_colors);
      EXPECT_EQ(c.want, compile_statement(c.statement, f.reader, f.out));
      EXPECT_EQ(c.want_hex, f.gif.hex());
    }
  }
}

// Uses EXPECT, so a failed compile is reported but the bytes written so far are still returned for
// the caller's comparison.
std::string compiled(std::string_view statement, const std::string& rest,
                     std::string* err = nullptr) {
  Fixture f(rest);
  EXPECT_EQ(kOk, compile_statement(statement, f.reader, f.out));
  if (err != nullptr) *err = f.stderr_text();
  return f.gif.hex();
}

TEST(PixelsStatement, InterlacedRowsAreEncodedInPassOrder) {
  // Rows 0 to 4 of a 3x5 image; passes give 0, 4, 2, 1, 3.
  const std::string rows[] = {"00 01 02\n", "03 03 03\n", "02 02 01\n", "00 00 00\n", "01 02 03\n"};
  std::string display, stream;
  // The interlaced script lists its rows in display order; the progressive one lists the same rows
  // in the order the passes take them, so both encoders see one pixel sequence.
  for (const int r : {0, 1, 2, 3, 4}) display += rows[r];
  for (const int r : {0, 4, 2, 1, 3}) stream += rows[r];
  std::string interlaced = compiled("setimagepixels = 0 0 3 5 0 0 1 0 2", display + "endset\n");
  const std::string progressive =
      compiled("setimagepixels = 0 0 3 5 0 0 0 0 2", stream + "endset\n");
  ASSERT_EQ(progressive.size(), interlaced.size());
  // Each byte takes three characters with its blank, so the tenth byte, the packed field, starts
  // at 9 * 3 = 27. Once the flag is cleared, the two images must be equal.
  EXPECT_EQ("40", interlaced.substr(27, 2));  // the Interlace Flag
  interlaced.replace(27, 2, "00");
  EXPECT_EQ(progressive, interlaced);
}

TEST(PixelsStatement, ARowLongerThanAScriptLinePieceIsOneRow) {
  // 600 pixels: 1,799 characters with blanks, 1,200 without; both past one line piece.
  std::string spaced, packed;
  for (int x = 0; x < 600; ++x) {
    const char* p = x % 3 == 0 ? "01" : "02";
    if (x > 0) spaced += ' ';
    spaced += p;
    packed += p;
  }
  const std::string a =
      compiled("setimagepixels = 0 0 600 2 0 0 0 0 2", spaced + "\n" + packed + "\nendset\n");
  const std::string b =
      compiled("setimagepixels = 0 0 600 2 0 0 0 0 2", packed + "\n" + spaced + "\nendset\n");
  EXPECT_EQ(a, b);
  // A blank first: the piece ends inside a pixel, and the rest must be read as well.
  EXPECT_EQ(a, compiled("setimagepixels = 0 0 600 2 0 0 0 0 2",
                        " " + spaced + "\n" + packed + "\nendset\n"));
  // The first piece ends with a lone digit, the next begins with a pixel and a digit: a blank
  // inside a pixel, as in one piece.
  std::string split = " ";
  for (int x = 0; x < 340; ++x) split += "01 ";
  split += "012";
  for (int x = 341; x < 600; ++x) split += " 01";
  Fixture g(split + "\n");
  EXPECT_EQ(kPixelsNotHex,
            compile_statement("setimagepixels = 0 0 600 1 0 0 0 0 8", g.reader, g.out));
  Fixture f(packed.substr(0, 700) + std::string(1, '\0') + packed.substr(700) + "\n");
  EXPECT_EQ(kPixelsNotHex,
            compile_statement("setimagepixels = 0 0 600 1 0 0 0 0 2", f.reader, f.out));
}

TEST(PixelsStatement, LinesThatNoLongerMatchGiveWayToTheDefaultPolicy) {
  // No string of 3 pixels is in the table at pixel 0: the rows were edited since the lines were
  // written. The image is the default encoder's, its sub-blocks of 255 bytes too, and one line
  // says so.
  std::string err;
  const std::string steered =
      compiled("setimagepixels = 0 0 2 2 0 0 0 0 2",
               "lzw match 0 3\nlzw blocks 1 0\n00 01\n02 03\nendset\n", &err);
  EXPECT_EQ(kSquare, steered);
  EXPECT_NE(std::string::npos, err.find("no longer match its lzw lines from pixel"));
  EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n') - 1);
  std::string quiet;
  compiled("setimagepixels = 0 0 2 2 0 0 0 0 2", "lzw blocks 1 0\n00 01\n02 03\nendset\n", &quiet);
  EXPECT_EQ("", quiet);
}

// A row fault's line says what the row held against what the image wants, and where a bad
// index stands, also past the first piece of a long line.
TEST(PixelsStatement, RowFaultsSayWhatWasExpectedAndFound) {
  // 600 pixels of 01, packed: pixel x is at column 2x + 1; spaced after a blank: at 3x + 2,
  // where a piece ends inside a pixel.
  std::string long_row, spaced_row;
  for (int x = 0; x < 600; ++x) {
    long_row += x == 550 ? "FF" : "01";
    spaced_row += x == 550 ? " FF" : " 01";
  }
  struct FaultCase {
    const char* statement;
    std::string rows;
    Result want;
    std::string_view line;  // standard error before the report, without "\nsetimagepixels: "
    unsigned global_colors = 0;
  };
  const FaultCase kFaults[] = {
      {"setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01 02\n", kPixelsRowLength,
       "row 1 of 2: 3 pixels, but the image is 2 wide."},
      {"setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\n02 03 01 03 zz\n", kPixelsRowLength,
       "row 2 of 2: 4 pixels or more, but the image is 2 wide."},
      {"setimagepixels = 0 0 2 2 0 0 0 0 2", "00\n", kPixelsRowLength,
       "row 1 of 2: 1 pixel, but the image is 2 wide."},
      {"setimagepixels = 0 0 2 2 0 0 0 0 2", "00 0\n", kPixelsRowLength,
       "row 1 of 2: 1 pixel and a lone digit, but the image is 2 wide."},
      {"setimagepixels = 0 0 3 1 0 0 0 0 2", "0120\n", kPixelsRowLength,
       "row 1 of 1: 4 pixels, but the image is 3 wide.", 4},
      {"setimagepixels = 0 0 2 2 0 0 0 0 2", "00 01\n02 03\n00 00\n", kPixelsRowCount,
       "a row below the last: the image has 2 rows."},
      {"setimagepixels = 0 0 2 3 0 0 0 0 2", "00 01\nendset\n", kPixelsRowCount,
       "1 of its 3 rows before endset."},
      {"setimagepixels = 0 0 2 3 0 0 0 0 2", "00 01\n00 01\n", kPixelsRowCount,
       "2 of its 3 rows before the end of the script."},
      {"setimagepixels = 0 0 2 2 0 0 0 0 2", "  00 25\n", kPixelsIndexBeyondTable,
       "row 1 of 2: index 37 at x 1 (column 6); the color table in use has 32 entries.", 32},
      {"setimagepixels = 0 0 2 1 0 0 0 0 2", " 04 00\n", kPixelsCodeSize,
       "row 1 of 1: index 4 at x 0 (column 2); code size 2 carries indices up to 3."},
      {"setimagepixels = 0 0 600 1 0 0 0 0 8", long_row + "\n", kPixelsIndexBeyondTable,
       "row 1 of 1: index 255 at x 550 (column 1101); the color table in use has 128 entries.",
       128},
      {"setimagepixels = 0 0 600 1 0 0 0 0 8", spaced_row + "\n", kPixelsIndexBeyondTable,
       "row 1 of 1: index 255 at x 550 (column 1652); the color table in use has 128 entries.",
       128},
  };
  for (const FaultCase& c : kFaults) {
    for (const std::size_t chunk : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << c.line << ", chunk " << chunk);
      Fixture f(c.rows, kBuild32, chunk);
      f.reader.set_global_colors(c.global_colors);
      EXPECT_EQ(c.want, compile_statement(c.statement, f.reader, f.out));
      EXPECT_EQ("\nsetimagepixels: " + std::string(c.line) + "\n", f.stderr_text());
    }
  }
}

TEST(PixelsStatement, AnImageAboveThePixelLimitIsRefusedBeforeAnyByte) {
  struct LimitCase {
    const char* statement;
    std::uint64_t limit;  // 0: the default
    Result want;
  };
  // 9459 x 9460 is the first square-ish image above the default; 30000 x 30000 of a few hundred
  // kilobytes of GIF once made a script of 900 MB.
  const LimitCase kLimits[] = {
      {"setimagepixels = 0 0 9459 9460 0 0 0 0 2", 0, kPixelsBeyondLimit},
      {"setimagepixels = 0 0 30000 30000 0 0 1 0 2", 0, kPixelsBeyondLimit},
      {"setimagepixels = 0 0 2 2 0 0 0 0 2", 3, kPixelsBeyondLimit},
      {"setimagepixels = 0 0 2 2 0 0 1 0 2", 3, kPixelsBeyondLimit},
      {"setimagepixels = 0 0 2 2 0 0 0 0 2", 4, kOk},
  };
  for (const LimitCase& c : kLimits) {
    SCOPED_TRACE(::testing::Message() << c.statement << ", limit " << c.limit);
    Fixture f("00 01\n02 03\nendset\n");
    if (c.limit != 0) f.reader.set_max_pixels(c.limit);
    EXPECT_EQ(c.want, compile_statement(c.statement, f.reader, f.out));
    if (c.want == kOk) continue;
    EXPECT_EQ("", f.gif.hex());
    const std::uint64_t limit = c.limit != 0 ? c.limit : kDefaultMaxPixels;
    EXPECT_NE(std::string::npos,
              f.stderr_text().find("pixels, more than the limit of " + std::to_string(limit)))
        << f.stderr_text();
  }
  EXPECT_NE(std::string::npos, describe_failure(kPixelsBeyondLimit, {Subject::kImagePixels})
                                   .find(std::to_string(kDefaultMaxPixels)));
}

// Hands the script over in its pieces, and raises SIGINT as it hands over the one at `signal_at`.
class InterruptingSource final : public gifstream::ByteSource {
 public:
  InterruptingSource(std::vector<std::string> pieces, std::size_t signal_at)
      : pieces_(std::move(pieces)), signal_at_(signal_at) {}
  std::size_t read_some(std::span<std::uint8_t> out) override {
    if (next_ == pieces_.size()) return 0;
    const std::string& piece = pieces_[next_];
    if (next_++ == signal_at_) std::raise(SIGINT);
    std::copy(piece.begin(), piece.end(), out.begin());  // each far below a read's size
    return piece.size();
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t signal_at_, next_ = 0;
};

struct InterruptCase {
  const char* name;
  const char* statement;
  std::size_t signal_at;  // the piece: 0 the start, 1 the rows, 2 endset on
};

// The exit status of a run whose script raises SIGINT as the case says: 0 when it ended with
// kInterrupted and had written the descriptor alone, no code of the image.
int interrupted_run(const InterruptCase& c) {
  cli::catch_interrupts();
  const std::string start =
      "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 3 5 0 0 0 0 0 0\n";
  const std::string rows = "00 01 02\n03 03 03\n02 02 01\n00 00 00\n01 02 03\n";
  InterruptingSource source({start + c.statement, rows, "endset\nseteoi\n"}, c.signal_at);
  gifstream::MemorySink gif, out, err;
  const Result r = compile_in_memory(source, kBuild32, gif, out, err);
  return r == kInterrupted && gif.bytes().size() == 6 + 7 + 10 ? 0 : 100 + r % 100;
}

// An interrupt is acted on at the next row, as the rows are read and while a held interlaced
// image is encoded: a large image must not keep the run going for seconds.
TEST(PixelsStatementDeathTest, AnInterruptStopsTheRowsAtTheNextRow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const InterruptCase kInterrupts[] = {
      {"while rows are read", "setimagepixels = 0 0 3 5 0 0 0 0 2\n", 0},
      {"while interlaced rows are read", "setimagepixels = 0 0 3 5 0 0 1 0 2\n", 0},
      {"while a held interlaced image is encoded", "setimagepixels = 0 0 3 5 0 0 1 0 2\n", 2},
  };
  for (const InterruptCase& c : kInterrupts) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(std::exit(interrupted_run(c)), ::testing::ExitedWithCode(0), "");
  }
}

#undef HEAD
#undef DESCRIPTOR

}  // namespace
}  // namespace builder
