/*
 * Runs the writers over scripts held in memory and compares the result code and the exact bytes of
 * the GIF, written out in hex. Single statements go through compile_statement, the two sections
 * are called directly, and whole scripts go through run_sequencer, where failures that a writer
 * does not test come to light. A case can have its n-th write refused, which also pins down the
 * order in which a writer makes its writes. Sub-block lines are checked against a second reading
 * built on sscanf as well.
 */
#include "builder/writers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>

#include "builder/test_support.h"
#include "gifstream/streams.h"

namespace builder {
namespace {

using testing::Fixture;

// One statement with the lines that follow it. The statement is handed over directly and the
// reader sees only rest, so line counts start at the first line of rest. The profile is held by
// reference and must outlive the table.
struct Case {
  const char* name;
  const Profile& profile;
  std::string_view statement;  // compiled through the statement table
  std::string_view rest;       // the script lines after it
  Result want;
  std::string_view want_hex;  // "" = nothing written
  int refuse_write = 0;       // the n-th write to the GIF fails
};

// compile_statement is called without the sequencer's settle step, so a refused write shows in the
// result only if the writer itself tests it. The Sequencer cases cover the untested ones.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  Fixture f(c.rest, c.profile, 0, c.refuse_write);
  EXPECT_EQ(c.want, compile_statement(c.statement, f.reader, f.out));
  EXPECT_EQ(c.want_hex, f.gif.hex());
}

// In the first row the values are transparency flag 1, user input 0, disposal 2, delay 10 and
// index 5: disposal shifted left by 2 gives 8, the flag makes it 09, and the delay follows low
// byte first as 0A 00. Wide values are cut to their field, so disposal 9 keeps its low three bits,
// 1, and index 300 becomes 2C. A flag is set by any non-zero value at the build's width: 65536
// sets it with 32 bits and is 0 with 16.
const Case kExtensionCases[] = {
    {"graphic control", kBuild32, "setgraphiccontrolblock = 1 0 2 10 5", "", kOk,
     "21 F9 04 09 0A 00 05 00"},
    {"user input, disposal 1", kBuild32, "setgraphiccontrolblock = 0 1 1 100 0", "", kOk,
     "21 F9 04 06 64 00 00 00"},
    {"values cut to width", kBuild32, "setgraphiccontrolblock = 5 -1 9 65535 300", "", kOk,
     "21 F9 04 07 FF FF 2C 00"},
    {"65536 is a set flag", kBuild32, "setgraphiccontrolblock = 65536 0 0 0 0", "", kOk,
     "21 F9 04 01 00 00 00 00"},
    {"65536 wraps to a clear flag", kBuild16, "setgraphiccontrolblock = 65536 0 0 0 0", "", kOk,
     "21 F9 04 00 00 00 00 00"},
    {"four values", kBuild32, "setgraphiccontrolblock = 1 0 2 10", "", kGraphicControlTooFewValues,
     ""},
    {"no separator", kBuild32, "setgraphiccontrolblock 1 0 2 10 5", "", kGraphicControlNoSeparator,
     ""},
    {"no values", kBuild32, "setgraphiccontrolblock =", "", kGraphicControlNoValues, ""},
    {"write fails", kBuild32, "setgraphiccontrolblock = 1 0 2 10 5", "", kGraphicControlWriteFailed,
     "", 1},

    {"comment", kBuild32, "setcomment = Hello world", "", kOk,
     "21 FE 0B 48 65 6C 6C 6F 20 77 6F 72 6C 64 00"},
    {"separator word swallows", kBuild32, "setcomment =Hello world", "", kOk,
     "21 FE 05 77 6F 72 6C 64 00"},
    {"trailing blanks kept", kBuild32, "setcomment = a  ", "", kOk, "21 FE 03 61 20 20 00"},
    {"empty comment", kBuild32, "setcomment =", "", kOk, "21 FE 00"},
    {"empty comment refused", kBuild16, "setcomment =", "", kCommentEmpty, ""},
    {"comment without separator", kBuild32, "setcomment Hello", "", kCommentNoSeparator, ""},

    {"plain text", kBuild32, "setplaintext = 0 0 100 20 8 16 1 0", "Hello\n", kOk,
     "21 01 0C 00 00 00 00 64 00 14 00 08 10 01 00 05 48 65 6C 6C 6F 00"},
    {"empty text line", kBuild16, "setplaintext = 0 0 0 0 0 0 0 0", "\nsetcomment = x\n", kOk,
     "21 01 0C 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"script ends at the statement", kBuild32, "setplaintext = 0 0 0 0 0 0 0 0", "", kOk,
     "21 01 0C 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"a statement as text", kBuild32, "setplaintext = 1 2 3 4 5 6 7 8", "seteoi\n", kOk,
     "21 01 0C 01 00 02 00 03 00 04 00 05 06 07 08 06 73 65 74 65 6F 69 00"},
    {"seven values", kBuild32, "setplaintext = 0 0 100 20 8 16 1", "Hello\n",
     kPlainTextTooFewValues, ""},
    {"plain text no separator", kBuild32, "setplaintext 1", "", kPlainTextNoSeparator, ""},
    {"plain text no values", kBuild32, "setplaintext = ", "", kPlainTextNoValues, ""},
    {"plain text head fails", kBuild32, "setplaintext = 0 0 0 0 0 0 0 0", "x\n",
     kPlainTextWriteFailed, "", 1},

    {"loop forever", kBuild32, "setnetscapeloop = 0", "", kOk,
     "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00 00"},
    {"loop with words after", kBuild32, "setnetscapeloop = 5 times", "", kOk,
     "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 05 00 00"},
    {"loop -1", kBuild16, "setnetscapeloop = -1", "", kOk,
     "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 FF FF 00"},
    {"loop 65536", kBuild32, "setnetscapeloop = 65536", "", kOk,
     "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00 00"},
    {"loop not a number", kBuild32, "setnetscapeloop = forever", "", kLoopNotANumber, ""},
    {"loop no separator", kBuild32, "setnetscapeloop 0", "", kLoopNoSeparator, ""},
    {"loop no value", kBuild32, "setnetscapeloop = ", "", kLoopNoValue, ""},
    {"loop head fails", kBuild32, "setnetscapeloop = 0", "", kLoopWriteFailed, "", 1},
    {"loop sub-block fails", kBuild32, "setnetscapeloop = 0", "", kLoopWriteFailed,
     "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30", 2},
    {"loop terminator fails", kBuild32, "setnetscapeloop = 0", "", kLoopWriteFailed,
     "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00", 3},

    {"application as loop", kBuild32, "setapplicationextension = NETSCAPE 2.0",
     "03 01 00 00\nendset\n", kOk, "21 FF 0B 4E 45 54 53 43 41 50 45 32 2E 30 03 01 00 00 00"},
    {"short words zero-filled", kBuild32, "setapplicationextension = AB 1", "endset\n", kOk,
     "21 FF 0B 41 42 00 00 00 00 00 00 31 00 00 00"},
    {"long words cut", kBuild32, "setapplicationextension = ABCDEFGHIJ XYZW", "endset\n", kOk,
     "21 FF 0B 41 42 43 44 45 46 47 48 58 59 5A 00"},
    {"one word", kBuild32, "setapplicationextension = ONEWORD", "endset\n", kApplicationTooFewWords,
     ""},
    {"application no separator", kBuild32, "setapplicationextension", "", kApplicationNoSeparator,
     ""},
    {"application no values", kBuild32, "setapplicationextension = ", "", kApplicationNoValues, ""},
    {"application head fails", kBuild32, "setapplicationextension = A B", "endset\n",
     kApplicationWriteFailed, "", 1},
    {"forgotten endset", kBuild32, "setapplicationextension = A B", "01 02\nseteoi\n",
     kSubBlockNoSize, "21 FF 0B 41 00 00 00 00 00 00 00 42 00 00 01 02"},
};

// A line that fails its own checks leaves the output empty. Rows that fail and still expect bytes
// fail later, on a refused second or third write or on a bad section line.
TEST(ExtensionStatements, WriteTheirByteImagesOrNothing) {
  for (const Case& c : kExtensionCases) check(c);
}

// In the 32-bit build the progress message for the text line goes to standard error instead of
// standard output; the 16-bit build gives none. Both count the line.
TEST(PlainTextStatement, TextLineIsCountedAndReportedOnStandardError) {
  Fixture f32("Hello\n", kBuild32);
  EXPECT_EQ(kOk, compile_statement("setplaintext = 0 0 0 0 0 0 0 0", f32.reader, f32.out));
  EXPECT_EQ(1u, f32.reader.line_count());
  EXPECT_EQ("\rProcessing line #1...", f32.stderr_text());
  EXPECT_EQ("", f32.stdout_text());

  Fixture ended("", kBuild32);  // no text line: still counted and reported
  EXPECT_EQ(kOk, compile_statement("setplaintext = 0 0 0 0 0 0 0 0", ended.reader, ended.out));
  EXPECT_EQ(1u, ended.reader.line_count());
  EXPECT_EQ("\rProcessing line #1...", ended.stderr_text());

  Fixture f16("Hello\n", kBuild16);
  EXPECT_EQ(kOk, compile_statement("setplaintext = 0 0 0 0 0 0 0 0", f16.reader, f16.out));
  EXPECT_EQ(1u, f16.reader.line_count());
  EXPECT_EQ("", f16.stderr_text());
  EXPECT_EQ("", f16.stdout_text());

  Fixture cut(std::string(300, 'a') + "\n");
  EXPECT_EQ(kOk, compile_statement("setplaintext = 0 0 0 0 0 0 0 0", cut.reader, cut.out));
  // Fifteen bytes of head (21 01 0C and twelve more), one size byte, 254 characters and the
  // terminator make 271. The other 46 characters are lost, not put into a second sub-block.
  EXPECT_EQ(15u + 1 + 254 + 1, cut.gif.bytes().size());
  EXPECT_EQ(0xFE, cut.gif.bytes()[15]);
}

// The two verbatim statements behave alike in both builds and however the script arrives.
struct VerbatimCase {
  const char* name;
  std::string_view statement;
  std::string_view rest;
  Result want;
  std::string_view want_hex;
  // 0 refuses none. An extension's head is one write and each sub-block line another, so 2 hits
  // the first sub-block; raw bytes take one write per line of bytes, so 2 hits the second line.
  int refuse_write = 0;
};

const VerbatimCase kVerbatimCases[] = {
    {"comment with a line feed, two sub-blocks", "setextension = FE", "02 0A 00\n01 41\nendset\n",
     kOk, "21 FE 02 0A 00 01 41 00"},
    {"reserved bits, words after the label", "setextension = f9 graphic control, disposal 7",
     "04 FF 00 00 00\nendset\n", kOk, "21 F9 04 FF 00 00 00 00"},
    {"odd block size", "setextension = F9", "05 00 00 00 00 00\nendset\n", kOk,
     "21 F9 05 00 00 00 00 00 00"},
    {"unknown label, no data", "SETEXTENSION= 7a", "ENDSET\n", kOk, "21 7A 00"},
    {"zero lines after the chain", "setextension = FE", "01 41\n00\n\n00\nendset\n", kOk,
     "21 FE 01 41 00 00 00"},
    {"script ends inside the chain", "setextension = 01", "01 41\n", kOk, "21 01 01 41"},
    {"extension no separator", "setextension FE", "endset\n", kExtensionNoSeparator, ""},
    {"keyword runs on", "setextensions = FE", "endset\n", kExtensionNoSeparator, ""},
    {"no label", "setextension =", "endset\n", kExtensionNoLabel, ""},
    {"label glued to the separator", "setextension =FE", "endset\n", kExtensionNoLabel, ""},
    {"one digit", "setextension = F", "endset\n", kExtensionBadLabel, ""},
    {"three digits", "setextension = FE0", "endset\n", kExtensionBadLabel, ""},
    {"signed label", "setextension = +F", "endset\n", kExtensionBadLabel, ""},
    {"prefixed label", "setextension = 0x", "endset\n", kExtensionBadLabel, ""},
    {"not hex", "setextension = G1", "endset\n", kExtensionBadLabel, ""},
    {"extension head fails", "setextension = FE", "endset\n", kExtensionWriteFailed, "", 1},
    {"forgotten endset", "setextension = FE", "01 41\nseteoi\n", kExtensionSubBlockNoSize,
     "21 FE 01 41"},
    {"sub-block too short", "setextension = FE", "02 41\nendset\n", kExtensionSubBlockTooFewBytes,
     "21 FE"},
    {"sub-block write fails", "setextension = FE", "01 41\nendset\n", kExtensionSubBlockWriteFailed,
     "21 FE", 2},

    {"bytes as they stand", "setrawbytes", "47 49 46\n38\t39   61 \nendset\n", kOk,
     "47 49 46 38 39 61"},
    {"separator and text ignored", "setrawbytes = junk after the Trailer", "3b 00\nENDSET more\n",
     kOk, "3B 00"},
    {"empty and blank lines", "SetRawBytes", "\n \t \n01\n\nendset\n", kOk, "01"},
    {"nothing at endset", "setrawbytes", "endset\n", kOk, ""},
    {"script ends inside", "setrawbytes", "01 02\n03", kOk, "01 02 03"},
    {"script ends at the statement", "setrawbytes", "", kOk, ""},
    {"one digit", "setrawbytes", "01\n02 3\n04\n", kRawBytesBadWord, "01"},
    {"three digits", "setrawbytes", "010\n", kRawBytesBadWord, ""},
    {"bad word after good ones", "setrawbytes", "01 02 0G\n", kRawBytesBadWord, ""},
    {"signed", "setrawbytes", "+1\n", kRawBytesBadWord, ""},
    {"indented endset", "setrawbytes", "  endset\n", kRawBytesBadWord, ""},
    {"forgotten endset", "setrawbytes", "01\nseteoi\n", kRawBytesBadWord, "01"},
    {"raw write fails", "setrawbytes", "01\n02\nendset\n", kRawBytesWriteFailed, "01", 2},
};

TEST(VerbatimStatements, WriteTheirBytesInBothBuildsAtAnyReadSize) {
  for (const VerbatimCase& c : kVerbatimCases) {
    for (const Profile* profile : {&kBuild32, &kBuild16}) {
      // The chunk size moves the points where the reader refills, and the bytes written must not
      // change with them.
      for (const std::size_t chunk : {0u, 1u, 4u}) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << ", " << profile->value_bits << " bits, chunk " << chunk);
        Fixture f(c.rest, *profile, chunk, c.refuse_write);
        EXPECT_EQ(c.want, compile_statement(c.statement, f.reader, f.out));
        EXPECT_EQ(c.want_hex, f.gif.hex());
      }
    }
  }
}

// The line holds 341 bytes, 2 characters for the first and 3 for each of the other 340, which is
// exactly the 1022 characters of one piece. That fills the array in write_raw_bytes_line to its
// last element, so the write happens inside its loop and nothing is left for the one after it.
TEST(RawBytesStatement, AFullLineIsOneWrite) {
  std::string line = "00";
  // Odd positions hold FF and even ones 00, so a byte lost or shifted near the end shows.
  for (int i = 1; i < 341; ++i) line.append(i % 2 ? " FF" : " 00");
  ASSERT_EQ(ScriptReader::kMaxPiece, line.size());
  Fixture f(line + "\n01\nendset\n");
  EXPECT_EQ(kOk, compile_statement("setrawbytes", f.reader, f.out));
  ASSERT_EQ(342u, f.gif.bytes().size());
  EXPECT_EQ(0xFF, f.gif.bytes()[339]);
  EXPECT_EQ(0x00, f.gif.bytes()[340]);
  EXPECT_EQ(0x01, f.gif.bytes()[341]);
  EXPECT_EQ(2, f.gif.writes());
  EXPECT_EQ(4u, f.reader.line_count());  // the line's own line feed arrives as an empty line
}

TEST(CommentStatement, TextIsCutTo254Characters) {
  Fixture f("");
  const std::string line = "setcomment = " + std::string(300, 'c');
  EXPECT_EQ(kOk, compile_statement(line, f.reader, f.out));
  // The text is cut, not continued in a second sub-block: introducer and label, size byte FE, 254
  // characters and terminator make 258 bytes.
  ASSERT_EQ(2u + 1 + 254 + 1, f.gif.bytes().size());
  EXPECT_EQ(0xFE, f.gif.bytes()[2]);
  EXPECT_EQ(0x00, f.gif.bytes().back());
}

const Case kImageCases[] = {
    {"complete image", kBuild32, "setimagedescriptor = 0 0 16 16 1 0 0 1 2",
     "setrgbcolortable = 4\n000000 FFFFFF\nff0000 0000ff\nendset\n05 01 02 03 04 05\nendset\n", kOk,
     "2C 00 00 00 00 10 00 10 00 81 00 00 00 FF FF FF FF 00 00 00 00 FF 02 05 01 02 03 04 05 "
     "00"},
    {"interlaced, no table", kBuild32, "setimagedescriptor = 10 20 300 200 0 0 1 0 8", "endset\n",
     kOk, "2C 0A 00 14 00 2C 01 C8 00 40 08 00"},
    {"flags and size cut", kBuild32, "setimagedescriptor = 0 0 1 1 9 2 -1 0 2", "endset\n", kOk,
     "2C 00 00 00 00 01 00 01 00 61 02 00"},
    {"positions cut", kBuild32, "setimagedescriptor = -1 65537 0 0 0 0 0 0 2", "endset\n", kOk,
     "2C FF FF 01 00 00 00 00 00 00 02 00"},
    {"table flag 65536 in 16 bits", kBuild16, "setimagedescriptor = 0 0 1 1 0 0 0 65536 2",
     "01 00\nendset\n", kOk, "2C 00 00 00 00 01 00 01 00 00 02 01 00 00"},
    {"eight values", kBuild32, "setimagedescriptor = 0 0 16 16 1 0 0 1", "", kImageTooFewValues,
     ""},
    {"image no separator", kBuild32, "setimagedescriptor 0", "", kImageNoSeparator, ""},
    {"image no values", kBuild32, "setimagedescriptor = ", "", kImageNoValues, ""},
    {"descriptor fails", kBuild32, "setimagedescriptor = 0 0 1 1 0 0 0 0 2", "endset\n",
     kImageWriteFailed, "", 1},
    {"table section read as sub-blocks", kBuild32, "setimagedescriptor = 0 0 1 1 0 0 0 0 2",
     "setrgbcolortable = 2\n", kSubBlockNoSize, "2C 00 00 00 00 01 00 01 00 00 02"},
    {"raster lines lost before a table", kBuild32, "setimagedescriptor = 0 0 1 1 0 0 0 1 2",
     "01 00\nendset\n", kOk, "2C 00 00 00 00 01 00 01 00 80 02"},
    {"table statement fails", kBuild32, "setimagedescriptor = 0 0 1 1 0 0 0 1 2",
     "setrgbcolortable\n", kColorTableNoSeparator, "2C 00 00 00 00 01 00 01 00 80"},
};

TEST(ImageStatement, WritesACompleteImage) {
  for (const Case& c : kImageCases) check(c);
}

// A section reader is called directly and takes all its lines from script, so there is no
// statement here. There is no profile either: the tests that use these cases run the 32-bit build.
struct SectionCase {
  const char* name;
  std::string_view script;
  Result want;
  std::string_view want_hex;
  int refuse_write = 0;
};

// Each entry is one write of three bytes. A short word runs on into the next: AABB CCDDEE gives AA
// BB CC, and CCDDEE still gives its own entry. At the end of the line missing components are 0. A
// bad word drops the rest of its line, which is also what happens to the setcomment line after a
// forgotten endset. An indented endset does not end the section: its e reads as 0E, n ends the
// digits, and the other two components are 0.
TEST(ColorTableSection, AnEntryPerWord) {
  const SectionCase kCases[] = {
      {"two rows", "setrgbcolortable = 4\n000000 FFFFFF\nff0000 0000ff\nendset\n", kOk,
       "00 00 00 FF FF FF FF 00 00 00 00 FF"},
      {"row as listed", "setrgbcolortable = 2\n        000000 FFFFFF \nENDSET\n", kOk,
       "00 00 00 FF FF FF"},
      {"count unused", "setrgbcolortable = 256\n1A2B3C\nendset\n", kOk, "1A 2B 3C"},
      {"lines before", "free text\n\nsetrgbcolortable = 1\n0A0B0C\nendset\n", kOk, "0A 0B 0C"},
      {"long word", "setrgbcolortable = 1\nAABBCCDD\nendset\n", kOk, "AA BB CC"},
      {"short word borrows", "setrgbcolortable = 2\nAABB CCDDEE\nendset\n", kOk,
       "AA BB CC CC DD EE"},
      {"bad word drops the line", "setrgbcolortable = 2\nGG0000 A4A5A6\nendset\n", kOk, ""},
      {"empty and blank lines", "setrgbcolortable = 1\n\n   \n1A2A3A\nendset\n", kOk, "1A 2A 3A"},
      {"missing components are 0", "setrgbcolortable = 1\nFF00\nendset\n", kOk, "FF 00 00"},
      {"indented end line is an entry", "setrgbcolortable = 1\n  endset\nendset\n", kOk,
       "0E 00 00"},
      {"forgotten end line", "setrgbcolortable = 1\n010203\nsetcomment = x\nendsetx\n", kOk,
       "01 02 03"},
      {"script ends first", "setrgbcolortable = 1\n010203\n", kOk, "01 02 03"},
      {"no statement at all", "010203\nendset\n", kOk, ""},
      {"bare keyword", "setrgbcolortable\n", kColorTableNoSeparator, ""},
      {"empty value", "setrgbcolortable =\n", kColorTableNoValue, ""},
      {"count glued to separator", "setrgbcolortable =4\n", kColorTableNoValue, ""},
      {"entry write fails, section read on",
       "setrgbcolortable = 3\n010101 020202\n030303\nendset\n", kColorEntryWriteFailed, "01 01 01",
       2},
  };
  for (const SectionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script, kBuild32, 0, c.refuse_write);
    // The size value stays 0 while the tables hold from none to four entries: a count that does
    // not match it leaves the result and the bytes as they are.
    EXPECT_EQ(c.want, read_color_table_section(f.reader, f.out, 0));
    EXPECT_EQ(c.want_hex, f.gif.hex());
    if (c.refuse_write) {
      EXPECT_EQ(4u, f.reader.line_count());  // read on to its end line
    }
  }
}

TEST(ColorTableSection, SearchIsSilentInThe16BitBuild) {
  Fixture f16("x\nsetrgbcolortable = 1\n010203\nendset\n", kBuild16);
  EXPECT_EQ(kOk, read_color_table_section(f16.reader, f16.out, 0));
  EXPECT_EQ(4u, f16.reader.line_count());
  EXPECT_EQ("\rProcessing line #3...\rProcessing line #4...", f16.stdout_text());
}

// The data start at the fourth column whatever the size looked like: in 5 10 20 that column holds
// the 0 of 10, so the first byte is 00. Of a longer word two digits count, and words past the size
// are ignored. An indented endset reads as size 0E with n as its first data character, hence too
// few bytes and not a missing size. A sub-block is gathered before it is written, so a short line
// adds nothing, not even its size.
TEST(SubBlockSection, ASubBlockPerLine) {
  const SectionCase kCases[] = {
      {"five bytes", "05 01 02 03 04 05\nendset\n", kOk, "05 01 02 03 04 05 00"},
      {"extra word ignored", "03 0A 0B 0C 0D\nendset\n", kOk, "03 0A 0B 0C 00"},
      {"too few", "03 0A 0B\nendset\n", kSubBlockTooFewBytes, ""},
      {"bad byte", "03 0A ZZ 0C\n", kSubBlockTooFewBytes, ""},
      {"lower case", "02 ab cd\nENDSET\n", kOk, "02 AB CD 00"},
      {"two digits of a word", "02 ABCD EF\nendset and more\n", kOk, "02 AB EF 00"},
      {"two blanks", "02  AB CD\nendset\n", kOk, "02 AB CD 00"},
      {"one-digit size", "5 10 20 30 40 50\nendset\n", kOk, "05 00 20 30 40 50 00"},
      {"size 0 goes on", "00\n01 07\nendset\n", kOk, "00 01 07 00"},
      {"size alone", "05\n", kSubBlockTooFewBytes, ""},
      {"bad size", "01 02\nZZ 01\n", kSubBlockNoSize, "01 02"},
      {"blank line", "   \n", kSubBlockNoSize, ""},
      {"indented endset", "  endset\n", kSubBlockTooFewBytes, ""},
      {"signed size", "+5 01 02 03 04 05\nendset\n", kOk, "05 01 02 03 04 05 00"},
      {"negative size", "-5 01 02 03 04 05\nendset\n", kSubBlockNoSize, ""},
      {"empty lines passed over", "\n01 02\n\nendset\n", kOk, "01 02 00"},
      {"script ends first", "01 02\n", kOk, "01 02"},
      {"write fails", "01 02\n01 03\n", kSubBlockWriteFailed, "01 02", 2},
      {"size 0 write fails", "00\n", kSubBlockWriteFailed, "", 1},
  };
  for (const SectionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script, kBuild32, 0, c.refuse_write);
    EXPECT_EQ(c.want, read_sub_block_section(f.reader, f.out));
    EXPECT_EQ(c.want_hex, f.gif.hex());
  }
}

// The longest sub-block, 255 bytes holding 00 to FE, with a blank after each byte including the
// last. That blank matters: read_plain_bytes takes whole groups of three characters, and here 765
// / 3 is 255, so the quick path reads them all. At 768 characters the line still fits one piece of
// the reader.
TEST(SubBlockSection, TheListingsLineShapeRoundTrips) {
  std::string line = "FF ";
  std::string want = "FF";
  for (int i = 0; i < 255; ++i) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    line += {kDigits[i >> 4], kDigits[i & 15], ' '};
    want += std::string(" ") + kDigits[i >> 4] + kDigits[i & 15];
  }
  ASSERT_EQ(768u, line.size());
  Fixture f(line + "\nendset\n");
  EXPECT_EQ(kOk, read_sub_block_section(f.reader, f.out));
  EXPECT_EQ(want + " 00", f.gif.hex());
}

// A sub-block line read step by step with the C library's "%02X": the result and the bytes
// written, in the fixture's hex form.
std::pair<Result, std::string> reference_sub_block(const std::string& line) {
  unsigned size = 0;
  // The width admits two characters, so -5 scans as a wrapped unsigned value that turns negative
  // as an int; the section refuses such a size too.
  if (std::sscanf(line.c_str(), "%02X", &size) != 1 || static_cast<int>(size) < 0)
    return {kSubBlockNoSize, ""};
  char hex[12];
  std::snprintf(hex, sizeof hex, "%02X", size);
  std::string written = hex;
  std::size_t pos = std::min<std::size_t>(3, line.size());
  const auto space = [&](std::size_t i) {
    return std::isspace(static_cast<unsigned char>(line[i]));
  };
  for (unsigned i = 0; i < size; ++i) {
    while (pos < line.size() && space(pos)) ++pos;
    unsigned byte = 0;
    if (pos == line.size() || std::sscanf(line.c_str() + pos, "%02X", &byte) != 1)
      return {kSubBlockTooFewBytes, ""};
    // A word such as -1 scans to a value wider than a byte; the mask keeps the low eight bits, as
    // the section's cast does.
    std::snprintf(hex, sizeof hex, "%02X", byte & 0xFF);
    written += std::string(" ") + hex;
    while (pos < line.size() && !space(pos)) ++pos;
  }
  // The closing 00 is the Block Terminator for the endset line that the test adds.
  return {kOk, written + " 00"};
}

// Lines of mostly "XX " words with odd words and white space among them, so the reader's fast
// run over plain words and its full step take turns.
TEST(SubBlockSection, AgreesWithFormattedInputOnMixedLines) {
  // Anything but a plain pair of digits: one digit, more than two, hex prefixes, signs, and
  // letters that are not digits. In 1g the one good digit counts, while g1 fails.
  static const char* const kOdd[] = {"A",  "ABC", "ABCD", "1234", "0x1", "0X", "+7", "-",
                                     "ZZ", "g1",  "1g",   "-0",   "+-1", "7",  "x1", "0"};
  // One blank lets the fast run go on; a second blank, a tab or other white space hands over to
  // the full step.
  static const char* const kGaps[] = {" ", "  ", "\t", " \v", "\f "};
  // Sizes with a sign, a leading blank or one digit among them. After 0A, which has no blank, a
  // word BC puts B in the third column, so the data begin with C.
  static const char* const kSizes[] = {"FF ", "05 ", "5 1", "0A", "+3 ", " 4 ", "10 ", "03\t"};
  std::mt19937 rng(12);
  const auto pick = [&](auto& list) { return list[rng() % std::size(list)]; };
  for (int n = 0; n < 20000; ++n) {
    std::string line = pick(kSizes);
    // About half the lines have up to 39 words, the rest 250 to 259, which lies on both sides of
    // the 255 that a size of FF needs.
    const int words = static_cast<int>(rng() % 2 ? rng() % 40 : 250 + rng() % 10);
    const unsigned odd_one_in = 4u << (rng() % 8);  // some lines all but plain
    for (int w = 0; w < words; ++w) {
      if (rng() % odd_one_in == 0) {
        line += pick(kOdd);
      } else {
        static constexpr char kDigits[] = "0123456789ABCDEFabcdef";
        line += kDigits[rng() % 22];
        line += kDigits[rng() % 22];
      }
      line += rng() % odd_one_in == 0 ? pick(kGaps) : " ";
    }
    // Without its blank the last word is one that the fast run does not take and the full step
    // must read.
    if (rng() % 2 && !line.empty() && line.back() == ' ') line.pop_back();
    SCOPED_TRACE(line);
    const auto [want, want_hex] = reference_sub_block(line);
    Fixture f(line + "\nendset\n");
    ASSERT_EQ(want, read_sub_block_section(f.reader, f.out));
    ASSERT_EQ(want_hex, f.gif.hex());
  }
}

// want_line is the reader's line count when the run ends, with passed-over lines and section lines
// included. refuse_write counts over the whole GIF: the header is write 1, the screen write 2, and
// the first statement without a global table starts at 3.
struct RunCase {
  const char* name;
  const Profile& profile;
  std::string_view script;
  Result want;
  std::string_view want_hex;
  std::uint32_t want_line;
  int refuse_write = 0;
};

// A screen statement on a last line without a line feed gives kScriptEndsAfterScreen although its
// bytes are out; with the line feed the script succeeds. seteoi ends nothing: later statements are
// still compiled, and a script without it gets no 3B. In the 32-bit build a comment precedes that
// byte. The rows named untested refuse a write that the writer does not check; settle turns it
// into kOutputFailed after that statement, so the second setcomment is not reached. A line of
// blanks is not empty and counts as an unknown statement.
TEST(Sequencer, WholeScripts) {
  const RunCase kCases[] = {
      {"empty script", kBuild32, "", kScriptEndsBeforeHeader, "", 0},
      {"header only", kBuild32, "setdocumentheader = GIF89a\n", kScriptEndsAfterScreen,
       "47 49 46 38 39 61", 1},
      {"screen without line feed", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0",
       kScriptEndsAfterScreen, "47 49 46 38 39 61 01 00 01 00 00 00 00", 2},
      {"screen with line feed", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n", kOk,
       "47 49 46 38 39 61 01 00 01 00 00 00 00", 2},
      {"text passed over", kBuild32,
       "hello\nsetcomment = x\nsetdocumentheader = GIF89a and more\nsetcomment = y\n"
       "setlogicalscreendescriptor = 320 200 7 0 7 0 1 49\n",
       kOk, "47 49 46 38 39 61 40 01 C8 00 77 01 31", 5},
      {"short header", kBuild32,
       "setdocumentheader = GIF8\nsetlogicalscreendescriptor = 0 0 0 0 0 0 0 0\n", kOk,
       "47 49 46 38 00 00 00 00 00 00 00", 2},
      {"global table", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 1 0 0\n"
       "setrgbcolortable = 2\n000000 FFFFFF\nendset\nseteoi\n",
       kOk,
       "47 49 46 38 39 61 01 00 01 00 80 00 00 00 00 00 FF FF FF 21 FE 1F 47 49 46 20 63 6F 6E "
       "73 74 72 75 63 74 65 64 20 62 79 20 56 6F 72 6E 69 6B 20 30 2E 30 32 2E 00 3B",
       6},
      {"table running to the end", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 1 0 0\n"
       "setrgbcolortable = 1\n000000\n",
       kScriptEndsAfterScreen, "47 49 46 38 39 61 01 00 01 00 80 00 00 00 00 00", 4},
      {"header no separator", kBuild32, "setdocumentheader GIF89a\n", kHeaderNoSeparator, "", 1},
      {"header no separator, last line", kBuild32, "setdocumentheader GIF89a",
       kScriptEndsBeforeHeader, "", 1},
      {"header no value", kBuild32, "setdocumentheader =\n", kHeaderNoValue, "", 1},
      {"header write fails", kBuild32, "setdocumentheader = GIF89a\n", kHeaderWriteFailed, "", 1,
       1},
      {"screen no separator", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor\nx\n", kScreenNoSeparator,
       "47 49 46 38 39 61", 2},
      {"screen no values", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor =\nx\n", kScreenNoValues,
       "47 49 46 38 39 61", 2},
      {"screen seven values", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0\nx\n",
       kScreenTooFewValues, "47 49 46 38 39 61", 2},
      {"screen write fails", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\nx\n",
       kScreenWriteFailed, "47 49 46 38 39 61", 2, 2},
      {"second header", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n\n"
       "setdocumentheader = GIF89a\n",
       kSecondHeader, "47 49 46 38 39 61 01 00 01 00 00 00 00", 4},
      {"second screen", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n",
       kSecondScreen, "47 49 46 38 39 61 01 00 01 00 00 00 00", 3},
      {"stray table", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setrgbcolortable = 2\n",
       kStrayColorTable, "47 49 46 38 39 61 01 00 01 00 00 00 00", 3},
      {"statements after the end, 16 bits", kBuild16,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "SETEOI now\nsetcomment = x\nseteoi\n",
       kOk, "47 49 46 38 39 61 01 00 01 00 00 00 00 3B 21 FE 01 78 00 3B", 5},
      {"no seteoi, no trailer", kBuild16,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setcomment = x\n",
       kOk, "47 49 46 38 39 61 01 00 01 00 00 00 00 21 FE 01 78 00", 3},
      {"untested trailer write fails", kBuild16,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\nseteoi\n",
       kOutputFailed, "47 49 46 38 39 61 01 00 01 00 00 00 00", 3, 3},
      {"untested comment write fails", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setcomment = x\nsetcomment = y\n",
       kOutputFailed, "47 49 46 38 39 61 01 00 01 00 00 00 00 21 FE", 3, 4},
      {"untested code size write fails", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setimagedescriptor = 0 0 1 1 0 0 0 0 2\nendset\n",
       kOutputFailed, "47 49 46 38 39 61 01 00 01 00 00 00 00 2C 00 00 00 00 01 00 01 00 00", 4, 4},
      {"untested terminator write fails", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setapplicationextension = A B\nendset\n",
       kOutputFailed,
       "47 49 46 38 39 61 01 00 01 00 00 00 00 21 FF 0B 41 00 00 00 00 00 00 00 42 00 00", 4, 4},
      {"untested extension terminator write fails", kBuild16,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setextension = FE\n01 41\nendset\n",
       kOutputFailed, "47 49 46 38 39 61 01 00 01 00 00 00 00 21 FE 01 41", 5, 5},
      {"bytes after the Trailer, a block cut short", kBuild16,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "seteoi\nsetrawbytes\n00 21\nendset\nsetextension = FE\n03 41\n",
       kExtensionSubBlockTooFewBytes, "47 49 46 38 39 61 01 00 01 00 00 00 00 3B 00 21 21 FE", 8},
      {"a raw line's failure is reported on its line", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setrawbytes\n01\nzz\n02\n",
       kRawBytesBadWord, "47 49 46 38 39 61 01 00 01 00 00 00 00 01", 5},
      {"unknown statement", kBuild32,
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n   \n",
       kUnknownStatement, "47 49 46 38 39 61 01 00 01 00 00 00 00", 3},
  };
  for (const RunCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script, c.profile, 0, c.refuse_write);
    EXPECT_EQ(c.want, run_sequencer(f.reader, f.out));
    EXPECT_EQ(c.want_hex, f.gif.hex());
    EXPECT_EQ(c.want_line, f.reader.line_count());
  }
}

// The closing line feed belongs to the loop: a run that fails in the prologue returns before it
// and leaves the progress line open.
TEST(Sequencer, LineFeedAfterTheLoopOnlyWhenTheLoopRan) {
  Fixture loop("setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\nbad\n");
  EXPECT_EQ(kUnknownStatement, run_sequencer(loop.reader, loop.out));
  // Both streams in one record: the error message's own line feed ends the progress line, and the
  // last one is the sequencer's.
  EXPECT_EQ("\rProcessing line #1...\rProcessing line #2...\rProcessing line #3...\nbad\n\n",
            loop.both());

  Fixture prologue("setdocumentheader GIF89a\n");
  EXPECT_EQ(kHeaderNoSeparator, run_sequencer(prologue.reader, prologue.out));
  EXPECT_EQ("\rProcessing line #1...", prologue.both());
}

// A source that gives no bytes looks like the end of the script unless failed is asked. The result
// must be kScriptReadFailed and not the kScriptEndsBeforeHeader of an empty script, and the end
// indicator must stay unset.
TEST(Sequencer, ReadErrorIsNotTheEnd) {
  struct Failing final : gifstream::ByteSource {
    std::size_t read_some(std::span<std::uint8_t>) override { return 0; }
    bool failed() const override { return true; }
  } source;
  gifstream::MemorySink out_text, err_text, gif;
  Console console(out_text, err_text, false);
  OutputSink out(gif);
  ScriptReader reader(source, console, kBuild32);
  EXPECT_EQ(kScriptReadFailed, run_sequencer(reader, out));
  EXPECT_FALSE(reader.at_end());
}

}  // namespace
}  // namespace builder
