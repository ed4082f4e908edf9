// The words of the error report and the warnings, each with its exact text.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "builder/results.h"
#include "builder/test_support.h"
#include "builder/writers.h"

namespace builder {
namespace {

using testing::Fixture;
using namespace std::literals;

// The two prologue statements, with no color table.
constexpr std::string_view kStart =
    "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n";

// Puts a case's own lines after the two prologue statements, so the first line of rest is line #3
// of the script and, with refuse_write, its first write is the third: the Header and the Logical
// Screen Descriptor take the first two. The warnings below count on this, as in
// "setimagedescriptor on line #3". The view is copied into a string first because kStart itself
// must stay unchanged for the other cases.
std::string after_start(std::string_view rest) { return std::string(kStart).append(rest); }

// One script that must make the run fail, with the code and the report text it must give. The rows
// below are filled in by position, so the order of the fields matters; the two fields with
// defaults stand last so that a row which needs neither can stop after its words.
struct WordsCase {
  const char* name;
  // Owned, not a view: after_start returns a temporary string, and a view of it would dangle as
  // soon as the table was built.
  std::string script;
  // The code alone does not settle the words. kSubBlockTooFewBytes, for one, is wanted by an image
  // row and by an application row, and the two expect different text.
  Result want;
  // A view is enough here because the rows give string literals, which live as long as the
  // program. The text has no line feed at its end: the driver adds that when it builds its error
  // report.
  std::string_view words;
  // Counted from 1 over the whole run, prologue included; 0 leaves the writes alone. In "image
  // table entry write" the Header is write 1, the screen descriptor 2, the Image Descriptor 3 and
  // the first color table entry 4, so 4 makes that entry fail. A statement that starts to write in
  // more or fewer pieces shifts these numbers.
  int refuse_write = 0;           // the n-th write to the GIF fails
  // Null runs the case under both builds. It is compared by address, so it has to point at
  // kBuild32 or kBuild16 themselves; a copy of a profile would match neither, and the case would
  // be skipped without a word.
  const Profile* only = nullptr;  // the build that gives the code, when only one does
};

// A whole run that fails, and the line its error report gives after the line number. The codes
// that share a number come from different statements and sections and say so.
const WordsCase kWordsCases[] = {
    {"empty script", "", kScriptEndsBeforeHeader,
     "The script ended before a setdocumentheader statement was compiled."},
    {"header without separator", "setdocumentheader GIF89a\n", kHeaderNoSeparator,
     "setdocumentheader: no = separator word after the keyword."},
    {"header value glued", "setdocumentheader =GIF89a\n", kHeaderNoValue,
     "setdocumentheader: no signature and version after the = separator word (a value glued to "
     "the = is part of that word)."},
    {"header write", "setdocumentheader = GIF89a\n", kHeaderWriteFailed,
     "setdocumentheader: the Header could not be written.", 1},
    {"screen without separator", "setdocumentheader = GIF89a\nsetlogicalscreendescriptor\n\n",
     kScreenNoSeparator, "setlogicalscreendescriptor: no = separator word after the keyword."},
    {"screen empty", "setdocumentheader = GIF89a\nsetlogicalscreendescriptor =\n\n",
     kScreenNoValues,
     "setlogicalscreendescriptor: no numbers after the = separator word (a value glued to the = "
     "is part of that word)."},
    {"screen seven numbers",
     "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0\n\n",
     kScreenTooFewValues,
     "setlogicalscreendescriptor: fewer than eight numbers in the value part."},
    {"screen write", after_start("\n"), kScreenWriteFailed,
     "setlogicalscreendescriptor: the Logical Screen Descriptor could not be written.", 2},
    {"script ends with the screen", std::string(kStart.substr(0, kStart.size() - 1)),
     kScriptEndsAfterScreen,
     "The script ends before or with setlogicalscreendescriptor and its color table: it must go "
     "on after them."},
    {"screen table, no separator",
     "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 1 0 "
     "0\nsetrgbcolortable\n\n",
     kColorTableNoSeparator,
     "setlogicalscreendescriptor, color table section: no = separator word after the "
     "setrgbcolortable keyword."},
    {"second header", after_start("setdocumentheader = GIF89a\n"), kSecondHeader,
     "A second setdocumentheader statement: a script has one, at its start."},
    {"second screen", after_start("setlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"), kSecondScreen,
     "A second setlogicalscreendescriptor statement: a script has one, after its header."},
    {"stray table", after_start("setrgbcolortable = 2\n"), kStrayColorTable,
     "A setrgbcolortable statement that no descriptor announced: a table follows only a "
     "descriptor whose color table flag is not 0."},
    {"indented statement", after_start(" seteoi\n"), kUnknownStatement,
     "An unknown statement: no keyword begins the line in its first column."},
    {"untested write", after_start("setcomment = x\n"), kOutputFailed,
     "A write to the output failed: a write that no statement tests, a flush or the close.", 3},

    // 246 to 243 from setimagedescriptor, its color table section and its sub-block section.
    {"image without separator", after_start("setimagedescriptor 0 0 1 1 0 0 0 0 2\n"),
     kImageNoSeparator, "setimagedescriptor: no = separator word after the keyword."},
    {"image table without separator",
     after_start("setimagedescriptor = 0 0 1 1 0 0 0 1 2\nsetrgbcolortable\n"),
     kColorTableNoSeparator,
     "setimagedescriptor, color table section: no = separator word after the setrgbcolortable "
     "keyword."},
    {"image empty", after_start("setimagedescriptor =\n"), kImageNoValues,
     "setimagedescriptor: no numbers after the = separator word (a value glued to the = is part "
     "of that word)."},
    {"image table count glued",
     after_start("setimagedescriptor = 0 0 1 1 0 0 0 1 2\nsetrgbcolortable =2\n"),
     kColorTableNoValue,
     "setimagedescriptor, color table section: nothing after the = separator word of the "
     "setrgbcolortable line (a value glued to the = is part of that word)."},
    {"image eight numbers", after_start("setimagedescriptor = 0 0 1 1 0 0 0 1\n"),
     kImageTooFewValues, "setimagedescriptor: fewer than nine numbers in the value part."},
    {"image table entry write",
     after_start("setimagedescriptor = 0 0 1 1 0 0 0 1 2\nsetrgbcolortable = 2\n000000\nendset\n"),
     kColorEntryWriteFailed,
     "setimagedescriptor, color table section: a color table entry could not be written.", 4},
    {"image descriptor write", after_start("setimagedescriptor = 0 0 1 1 0 0 0 0 2\n"),
     kImageWriteFailed, "setimagedescriptor: the Image Descriptor could not be written.", 3},
    {"image raster size", after_start("setimagedescriptor = 0 0 1 1 0 0 0 0 2\nZZ 01\n"),
     kSubBlockNoSize,
     "setimagedescriptor, data sub-block section: the size in columns 1 and 2 is not a "
     "hexadecimal number, or is negative."},
    {"image raster short", after_start("setimagedescriptor = 0 0 1 1 0 0 0 0 2\n03 01 02\n"),
     kSubBlockTooFewBytes,
     "setimagedescriptor, data sub-block section: fewer data bytes than the size in columns 1 "
     "and 2 (data begin in column 4)."},
    {"image raster write", after_start("setimagedescriptor = 0 0 1 1 0 0 0 0 2\n01 00\n"),
     kSubBlockWriteFailed,
     "setimagedescriptor, data sub-block section: a sub-block could not be "
     "written.",
     5},

    // 242 to 239 from setgraphiccontrolblock.
    {"graphic control without separator", after_start("setgraphiccontrolblock 1 0 2 10 5\n"),
     kGraphicControlNoSeparator, "setgraphiccontrolblock: no = separator word after the keyword."},
    {"graphic control empty", after_start("setgraphiccontrolblock =5\n"), kGraphicControlNoValues,
     "setgraphiccontrolblock: no numbers after the = separator word (a value glued to the = is "
     "part of that word)."},
    {"graphic control four numbers", after_start("setgraphiccontrolblock = 1 0 2 10\n"),
     kGraphicControlTooFewValues,
     "setgraphiccontrolblock: fewer than five numbers in the value part."},
    {"graphic control write", after_start("setgraphiccontrolblock = 1 0 2 10 5\n"),
     kGraphicControlWriteFailed,
     "setgraphiccontrolblock: the Graphic Control Extension could not be written.", 3},

    {"comment without separator", after_start("setcommentary = x\n"), kCommentNoSeparator,
     "setcomment: no = separator word after the keyword."},
    {"empty comment", after_start("setcomment =\n"), kCommentEmpty,
     "setcomment: nothing after the = separator word: the 16-bit build writes no empty comment.", 0,
     &kBuild16},
    {"plain text without separator", after_start("setplaintext\n"), kPlainTextNoSeparator,
     "setplaintext: no = separator word after the keyword."},
    {"plain text empty", after_start("setplaintext = \n"), kPlainTextNoValues,
     "setplaintext: no numbers after the = separator word (a value glued to the = is part of that "
     "word)."},
    {"plain text seven numbers", after_start("setplaintext = 0 0 0 0 0 0 0\n"),
     kPlainTextTooFewValues, "setplaintext: fewer than eight numbers in the value part."},
    {"plain text head write", after_start("setplaintext = 0 0 0 0 0 0 0 0\ntext\n"),
     kPlainTextWriteFailed, "setplaintext: the Plain Text Extension head could not be written.", 3},

    {"application without separator", after_start("setapplicationextension\n"),
     kApplicationNoSeparator, "setapplicationextension: no = separator word after the keyword."},
    {"application empty", after_start("setapplicationextension =\n"), kApplicationNoValues,
     "setapplicationextension: no words after the = separator word (a value glued to the = is "
     "part of that word)."},
    {"application one word", after_start("setapplicationextension = NETSCAPE\n"),
     kApplicationTooFewWords,
     "setapplicationextension: fewer than two words in the value part: an identifier and an "
     "authentication code."},
    {"application head write", after_start("setapplicationextension = A B\nendset\n"),
     kApplicationWriteFailed,
     "setapplicationextension: the Application Extension head could not be written.", 3},
    {"application data short", after_start("setapplicationextension = A B\n03 01\n"),
     kSubBlockTooFewBytes,
     "setapplicationextension, data sub-block section: fewer data bytes than the size in "
     "columns 1 and 2 (data begin in column 4)."},

    {"loop without separator", after_start("setnetscapeloop 0\n"), kLoopNoSeparator,
     "setnetscapeloop: no = separator word after the keyword."},
    {"loop empty", after_start("setnetscapeloop =0\n"), kLoopNoValue,
     "setnetscapeloop: no loop count after the = separator word (a value glued to the = is part "
     "of that word)."},
    {"loop not a number", after_start("setnetscapeloop = forever\n"), kLoopNotANumber,
     "setnetscapeloop: the value part does not begin with a decimal number."},
    {"loop write", after_start("setnetscapeloop = 0\n"), kLoopWriteFailed,
     "setnetscapeloop: the extension could not be written.", 3},

    {"extension without separator", after_start("setextension FE\n"), kExtensionNoSeparator,
     "setextension: no = separator word after the keyword."},
    {"extension empty", after_start("setextension =FE\n"), kExtensionNoLabel,
     "setextension: no label after the = separator word (a value glued to the = is part of that "
     "word)."},
    {"extension label", after_start("setextension = FFE\n"), kExtensionBadLabel,
     "setextension: the label is not a word of two hexadecimal digits."},
    {"extension head write", after_start("setextension = FE\nendset\n"), kExtensionWriteFailed,
     "setextension: the Extension Introducer and label could not be written.", 3},
    {"extension size", after_start("setextension = FE\nx\n"), kExtensionSubBlockNoSize,
     "setextension: in its data sub-block section, the size in columns 1 and 2 is not a "
     "hexadecimal number, or is negative."},
    {"extension short", after_start("setextension = FE\n02 41\n"), kExtensionSubBlockTooFewBytes,
     "setextension: in its data sub-block section, fewer data bytes than the size in columns 1 "
     "and 2."},
    {"extension write", after_start("setextension = FE\n01 41\n"), kExtensionSubBlockWriteFailed,
     "setextension: in its data sub-block section, a sub-block could not be written.", 4},

    {"raw word", after_start("setrawbytes\n0x41\n"), kRawBytesBadWord,
     "setrawbytes: a word that is not two hexadecimal digits."},
    {"raw write", after_start("setrawbytes\n41\n"), kRawBytesWriteFailed,
     "setrawbytes: the bytes of a line could not be written.", 3},
    {"pixels without separator", after_start("setimagepixels 0 0 1 1 0 0 0 0 2\n"),
     kPixelsNoSeparator, "setimagepixels: no = separator word after the keyword."},
    {"pixels empty", after_start("setimagepixels =\n"), kPixelsNoValues,
     "setimagepixels: no numbers after the = separator word (a value glued to the = is part of "
     "that word)."},
    {"pixels eight numbers", after_start("setimagepixels = 0 0 1 1 0 0 0 0\n"), kPixelsTooFewValues,
     "setimagepixels: fewer than nine numbers in the value part."},
    {"pixels descriptor write", after_start("setimagepixels = 0 0 1 1 0 0 0 0 2\n"),
     kPixelsWriteFailed, "setimagepixels: the Image Descriptor could not be written.", 3},
    {"pixels data write", after_start("setimagepixels = 0 0 1 1 0 0 0 0 2\n00\nendset\n"),
     kPixelsDataWriteFailed,
     "setimagepixels: a sub-block of the encoded pixels could not be written.", 4},
    {"pixels row length", after_start("setimagepixels = 0 0 1 1 0 0 0 0 2\n00 00\n"),
     kPixelsRowLength, "setimagepixels: a pixel row whose pixel count is not the image width."},
    {"pixels row count", after_start("setimagepixels = 0 0 1 2 0 0 0 0 2\n00\nendset\n"),
     kPixelsRowCount,
     "setimagepixels: endset, or the end of the script, before the last pixel row, or a row "
     "below the last."},
    {"pixels not hex", after_start("setimagepixels = 0 0 1 1 0 0 0 0 2\n0x\n"), kPixelsNotHex,
     "setimagepixels: a character in a pixel row that is neither a hexadecimal digit nor a blank "
     "between pixels."},
    {"pixels beyond the table",
     after_start("setimagepixels = 0 0 1 1 0 0 0 1 2\nsetrgbcolortable = 2\n000000 FFFFFF\n"
                 "endset\n2\n"),
     kPixelsIndexBeyondTable, "setimagepixels: a pixel index beyond the color table in use."},
    {"pixels code size", after_start("setimagepixels = 0 0 1 1 0 0 0 0 9\n"), kPixelsCodeSize,
     "setimagepixels: a code size outside 2 to 8, or a pixel index it cannot carry."},
    {"pixels lzw line", after_start("setimagepixels = 0 0 1 1 0 0 0 0 2\nlzw nonsense\n"),
     kPixelsBadEncodingLine,
     "setimagepixels: an lzw encoding line that cannot be read, out of order, or after the first "
     "row."},
    {"pixels beyond the limit", after_start("setimagepixels = 0 0 65535 65535 0 0 1 0 2\n"),
     kPixelsBeyondLimit,
     "setimagepixels: an image of more pixels (width times height) than the limit, 89478485 "
     "unless --max-pixels N gives another; nothing of it is written."},
};

// The codes that come before or beside the script: the same words wherever the run is.
struct RunWordsCase {
  // A plain number is accepted here, which is what lets the last row use 197, a value that has no
  // constant of its own.
  Result code;
  // One text for each code, whatever the place: the test asks for it with an empty place and again
  // from inside a section.
  std::string_view words;
};
// These rows carry no script because several of the codes are set outside run_sequencer: kUsage
// comes from the command line, kCannotOpen and kOutputRefused from opening the files. They are
// therefore passed straight to describe_failure. The 197 row holds only while the result table has
// no row of that number; giving a new result that number means choosing another unused one here.
const RunWordsCase kRunWordsCases[] = {
    {kOk, "Success: the GIF was written."},
    {kUsage,
     "Fewer than two file names, an unknown -- word, or --max-pixels without a count; the usage "
     "line is printed."},
    {kOutOfMemory,
     "The run found no memory for what it had to hold (an interlaced image of setimagepixels is "
     "held whole)."},
    {kCannotOpen,
     "The script cannot be opened, the output cannot be created, the output or standard output "
     "is the script, or another run is writing it."},
    {kScriptReadFailed, "The script could not be read: a read error."},
    {kInterrupted, "Interrupted by SIGINT, SIGTERM or SIGHUP."},
    {kOutputRefused,
     "The output is an existing file that is not a GIF; nothing was written (-f overwrites it); "
     "or the script is a GIF, refused before the output is touched."},
    {197, "Result 197."},  // no row: a fault, said plainly rather than hidden
};

// Each row of the result table is met by a case of the two tables, so that no code goes without
// its words tested.
TEST(ErrorReportWords, NameTheStatementAndWhatWasWrong) {
  // Collects the names of the result rows the cases reach. Names are used because codes of
  // different statements can share a number, so a number would not tell which row was met. As a
  // set it takes the same row again without harm, which happens when both builds run a case. The
  // views point into kResults, which outlives the test.
  std::set<std::string_view> met;
  for (const WordsCase& c : kWordsCases) {
    // The same words are demanded of both builds, so a text that comes to differ between them
    // needs a row for each, marked with its build.
    for (const Profile* profile : {&kBuild32, &kBuild16}) {
      // Without this skip the "empty comment" row would also run under kBuild32, although its code
      // belongs to the 16-bit build.
      if (c.only && c.only != profile) continue;
      // All cases fail at the same source lines, so the trace is what tells which case and which
      // build a failure belongs to.
      SCOPED_TRACE(std::string(c.name) + (profile == &kBuild16 ? " (16)" : " (32)"));
      // A new fixture for each build and case: the script is read from its start again, and the
      // count of writes up to the refused one begins anew.
      Fixture f(c.script, *profile, 0, c.refuse_write);
      // The sequencer is called directly, not through compile_in_memory, because the reader must
      // still be there after the run: its place is needed to find the words, and compile_in_memory
      // keeps its reader to itself and returns just the result.
      const Result r = run_sequencer(f.reader, f.out);
      // A wrong code ends the whole test here, since comparing the words of another failure would
      // say nothing. The cases after it and the check of unmet rows at the end are then not run,
      // so the first wrong code has to be put right before the rest is seen.
      ASSERT_EQ(c.want, r);
      // The place is read after the run and tells where the reader stood when it failed. It turns
      // the one code kColorTableNoSeparator into "setlogicalscreendescriptor, color table section"
      // in one row and "setimagedescriptor, color table section" in another.
      EXPECT_EQ(c.words, describe_failure(r, f.reader.place()));
      // The lookup can come back null for a code without a row. Nothing is recorded then, and a
      // row that should have been met shows up in the last loop.
      if (const ResultInfo* row = find_result(r, f.reader.place())) met.insert(row->name);
    }
  }
  // No script and no profile here, so nothing is repeated for the two builds.
  for (const RunWordsCase& c : kRunWordsCases) {
    SCOPED_TRACE(c.code);
    // An empty place stands for a run that failed before a statement was begun, as with a script
    // that cannot be opened.
    EXPECT_EQ(c.words, describe_failure(c.code, {}));
    // The same code again, now as if the run had stopped in the sub-block section of an image. The
    // words must not take on the name of that statement, because the cause lies outside it; an
    // interrupt, for example, can come at any line.
    EXPECT_EQ(c.words, describe_failure(c.code, {Subject::kImage, Subject::kSubBlockSection}));
    // For 197 this finds no row and adds nothing, so the odd code does not disturb the count of
    // rows met.
    if (const ResultInfo* row = find_result(c.code, {})) met.insert(row->name);
  }
  // The check in the other direction, which has to follow both loops: a row added to kResults
  // without a case that reaches it fails here and is named. EXPECT lets the loop go on, so one run
  // lists all the unmet rows.
  for (const ResultInfo& row : kResults) EXPECT_TRUE(met.count(row.name)) << row.name;
}

// One script with its result and its warnings. It has neither a refused write nor a build of its
// own: the rows run under both builds with the writes left alone.
struct WarningCase {
  const char* name;
  std::string script;
  // Given for each row because a warning can stand beside success or failure. A seteoi passed over
  // in search of a color table still ends in kOk, while a seteoi met where a sub-block size
  // belongs is warned of and then fails with kSubBlockNoSize.
  Result want;
  // Compared as a whole, so order and line feeds count, and an empty text proves that nothing was
  // said. For the declared sizes, take the row with size value 9: its low three bits are 1, and 2
  // to the power 1 + 1 gives the 4 entries the warning names. The line number is that of the last
  // line read, the endset line when there is one.
  std::string_view warnings;  // standard error, whole
};

// Warnings leave the GIF as written and the result as it was; both builds say the same.
const WarningCase kWarningCases[] = {
    {"a statement before the header",
     "notes\n setcomment = indented, no statement\nsetcomment = x\n" + std::string(kStart), kOk,
     "\nWarning on line #3: setcomment before setdocumentheader is passed over, not compiled.\n"},
    {"statements before the logical screen",
     "setdocumentheader = GIF89a\nfree text\nsetcomment = x\n\nsetnetscapeloop = 0\n"
     "setlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n",
     kOk,
     "\nWarning on line #3: setcomment before setlogicalscreendescriptor is passed over, not "
     "compiled.\n"
     "\nWarning on line #5: setnetscapeloop before setlogicalscreendescriptor is passed over, "
     "not compiled.\n"},
    {"a global table short of its size",
     "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 1 0 0 1 0 0\n"
     "setrgbcolortable = 4\n000000 FFFFFF\n808080\nendset\nseteoi\n",
     kOk,
     "\nWarning on line #6: the color table has 3 entries, but the size value 1 of "
     "setlogicalscreendescriptor on line #2 declares 4.\n"},
    {"a local table beyond its size",
     after_start("setimagedescriptor = 0 0 1 1 0 0 0 1 2\nsetrgbcolortable = 2\n"
                 "000000 FFFFFF 808080\nendset\n02 44 01\nendset\n"),
     kOk,
     "\nWarning on line #6: the color table has 3 entries, but the size value 0 of "
     "setimagedescriptor on line #3 declares 2.\n"},
    {"one entry, size cut to its low bits",
     after_start("setimagedescriptor = 0 0 1 1 9 0 0 1 2\nsetrgbcolortable = 1\n000000\n"), kOk,
     "\nWarning on line #5: the color table has 1 entry, but the size value 9 of "
     "setimagedescriptor on line #3 declares 4.\n"},
    {"tables of their size say nothing",
     "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 1 0 0 1 0 0\n"
     "setrgbcolortable = 4\n000000 FFFFFF\n808080 FF00\nendset\n"
     "setimagedescriptor = 0 0 1 1 0 0 0 1 2\nsetrgbcolortable = 2\n000000 FFFFFF\nendset\n"
     "02 44 01\nendset\n",
     kOk, ""},
    {"statements inside a color table section",
     "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 1 0 0\n"
     "setrgbcolortable = 2\n000000 FFFFFF\nsetcomment = x\nSETEOI\nendset\n",
     kOk,
     "\nWarning on line #5: setcomment inside the color table section of "
     "setlogicalscreendescriptor on line #2 is not compiled; is the section's endset line "
     "missing?\n"
     "\nWarning on line #6: seteoi inside the color table section of setlogicalscreendescriptor "
     "on line #2 is not compiled; is the section's endset line missing?\n"},
    {"a table where raster lines belong",
     after_start("setimagedescriptor = 0 0 1 1 0 0 0 0 2\nsetrgbcolortable = 2\n"), kSubBlockNoSize,
     "\nWarning on line #4: setrgbcolortable inside the data sub-block section of "
     "setimagedescriptor on line #3 is not compiled; is the section's endset line missing?\n"},
    {"a forgotten endset after application data",
     after_start("setapplicationextension = A B\n01 02\nseteoi\n"), kSubBlockNoSize,
     "\nWarning on line #5: seteoi inside the data sub-block section of setapplicationextension "
     "on line #3 is not compiled; is the section's endset line missing?\n"},
    {"a forgotten endset after an extension's data",
     after_start("setextension = FE\n01 02\nsetcomment = x\n"), kExtensionSubBlockNoSize,
     "\nWarning on line #5: setcomment inside the data sub-block section of setextension on "
     "line #3 is not compiled; is the section's endset line missing?\n"},
    {"a forgotten endset after raw bytes", after_start("setrawbytes\n01\nseteoi\n"),
     kRawBytesBadWord,
     "\nWarning on line #5: seteoi inside the byte lines of setrawbytes on line #3 is not "
     "compiled; is the section's endset line missing?\n"},
    {"raster lines where the table belongs",
     after_start("setimagedescriptor = 0 0 1 1 0 0 0 1 2\n02 44 01\nendset\nseteoi\n"), kOk,
     "\nWarning on line #6: seteoi is passed over, not compiled, while looking for the color "
     "table that setimagedescriptor on line #3 announces.\n"
     "\nWarning on line #6: the script ended before the color table that setimagedescriptor on "
     "line #3 announces.\n"},
    {"an announced global table never comes",
     "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 1 0 0\n",
     kScriptEndsAfterScreen,
     "\nWarning on line #2: the script ended before the color table that "
     "setlogicalscreendescriptor on line #2 announces.\n"},
};

// Runs each script under both builds and compares the result and the full standard error text, so
// an extra or repeated warning fails as surely as a missing one.
TEST(Warnings, OneLineEachWithItsLineNumber) {
  for (const WarningCase& c : kWarningCases) {
    for (const Profile* profile : {&kBuild32, &kBuild16}) {
      SCOPED_TRACE(std::string(c.name) + (profile == &kBuild16 ? " (16)" : " (32)"));
      Fixture f(c.script, *profile);
      // EXPECT here, unlike in the words test: the warnings are worth comparing even when the
      // result is wrong, and they often show why.
      EXPECT_EQ(c.want, run_sequencer(f.reader, f.out));
      // Rows that fail also expect warnings alone, because the "Error on or around line" report is
      // written by the driver's compile, which this test does not go through.
      EXPECT_EQ(c.warnings, f.stderr_text());
    }
  }
}

// The GIF a warning speaks of is written as the script gives it: three entries here.
TEST(Warnings, TheGifIsWrittenAsGiven) {
  // Size value 1 declares four entries and the section gives three. The script stops at endset
  // with no seteoi, so neither a signature comment nor a Trailer follows the table in the expected
  // bytes.
  Fixture short_table(
      "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 1 0 0 1 0 0\n"
      "setrgbcolortable = 4\n000000 FFFFFF\n808080\nendset\n");
  // The wrong count is a warning and not a failure, so kOk is required before the bytes are looked
  // at.
  ASSERT_EQ(kOk, run_sequencer(short_table.reader, short_table.out));
  // The last nine bytes are the three entries of the script, three bytes each. No fourth entry is
  // made up to fill the table, and the 81 before them still carries the size value 1 in its low
  // bits, beside the table flag: the builder neither pads the table nor corrects the size.
  EXPECT_EQ("47 49 46 38 39 61 01 00 01 00 81 00 00 00 00 00 FF FF FF 80 80 80",
            short_table.gif.hex());
}

// On one console the warning ends the progress line, and progress goes on after it.
TEST(Warnings, KeepTheirPlaceAmongTheProgressMessages) {
  Fixture f("setcomment = x\n" + std::string(kStart));
  // The run succeeds because kStart ends in a line feed. Without it the script would end with the
  // screen statement itself and give kScriptEndsAfterScreen, as a row of kWordsCases shows.
  EXPECT_EQ(kOk, run_sequencer(f.reader, f.out));
  // Both streams are taken together in the order they were written, which comparing them one by
  // one could not check. The line feed that opens the warning ends the "#1..." message, and the
  // one that closes it leaves an empty line for "\rProcessing line #2..." to start on. Had the
  // warning no line feed at its start, it would run on behind the progress text.
  EXPECT_EQ(
      "\rProcessing line #1...\nWarning on line #1: setcomment before setdocumentheader is passed "
      "over, not compiled.\n\rProcessing line #2...\rProcessing line #3...\n",
      f.both());
}

}  // namespace
}  // namespace builder
