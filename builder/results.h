// Result codes of the builder. 0 is success; a number may stand for several conditions,
// told apart by the statement on the reported line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace builder {

using Result = std::uint8_t;

// The only code outside 198 to 255. That whole range is taken, so a new condition needs a number
// below 198 or has to share one under another subject.
inline constexpr Result kOk = 0;

// Driver and sequencer.
inline constexpr Result kUsage = 255;
inline constexpr Result kCannotOpen = 254;
// There is no code for a wrong signature: write_document_header copies the first characters of the
// value whatever they are. When at_end() holds after a failed header statement, 201 replaces this
// code and the two below it.
inline constexpr Result kHeaderNoSeparator = 253;
inline constexpr Result kHeaderNoValue = 252;
inline constexpr Result kHeaderWriteFailed = 251;
// write_logical_screen replaces this code and the three below it, and even success, with
// kScriptEndsAfterScreen when at_end() holds. A statement with the two values 3 5 thus gives 248
// with more script behind it, but 202 when it ends the script.
inline constexpr Result kScreenNoSeparator = 250;
inline constexpr Result kScreenNoValues = 249;
inline constexpr Result kScreenTooFewValues = 248;
inline constexpr Result kScreenWriteFailed = 247;
// This code and the three below it do not come from the search for the header or the screen
// statement. There find_statement passes over another known statement with a warning, and a line
// without a keyword with no error at all, so free text can stand before the header.
inline constexpr Result kSecondHeader = 229;
inline constexpr Result kSecondScreen = 228;
inline constexpr Result kStrayColorTable = 227;
inline constexpr Result kUnknownStatement = 226;
// Also the outcome when no screen statement is found: screen_statement then returns kOk and leaves
// the failure to the at_end() test of its caller.
inline constexpr Result kScriptEndsAfterScreen = 202;
// A header that was written returns kOk before the at_end() test, so a script that stops right
// after it does not get this code; the screen step reports it with 202.
inline constexpr Result kScriptEndsBeforeHeader = 201;
inline constexpr Result kOutputFailed = 203;  // a write seen only at a flush, the close or untested
inline constexpr Result kScriptReadFailed = 204;
// What was written before the interrupt stays in the sink. A setimagepixels image stopped at a row
// leaves 6 + 7 + 10 = 23 bytes: Header, Logical Screen Descriptor and Image Descriptor.
inline constexpr Result kInterrupted = 205;
inline constexpr Result kOutputRefused = 210;  // an existing file not a GIF, or a GIF script
// Interlaced rows stand in the script from top to bottom but are encoded in pass order, 0, 4, 2,
// 1, 3 for five rows. Row 4 is needed before row 1, so the rows cannot be encoded as they arrive.
inline constexpr Result kOutOfMemory = 198;

// Color table section.
inline constexpr Result kColorTableNoSeparator = 246;
// setimagedescriptor and setimagepixels use 244 to 246 for their own lines as well. Only the
// section in Place tells a fault in the table from one in the statement that announced it.
inline constexpr Result kColorTableNoValue = 245;
inline constexpr Result kColorEntryWriteFailed = 244;

// Data sub-block section.
inline constexpr Result kSubBlockNoSize = 243;
inline constexpr Result kSubBlockTooFewBytes = 242;
inline constexpr Result kSubBlockWriteFailed = 241;

// setimagedescriptor.
inline constexpr Result kImageNoSeparator = 246;
inline constexpr Result kImageNoValues = 245;
inline constexpr Result kImageTooFewValues = 244;
inline constexpr Result kImageWriteFailed = 243;

// setgraphiccontrolblock.
inline constexpr Result kGraphicControlNoSeparator = 242;
// 241 has three meanings: missing numbers here, a failed sub-block write when the section is
// kSubBlockSection, and a failed write of encoded pixels under kImagePixels.
inline constexpr Result kGraphicControlNoValues = 241;
inline constexpr Result kGraphicControlTooFewValues = 240;
inline constexpr Result kGraphicControlWriteFailed = 239;

// setcomment.
inline constexpr Result kCommentNoSeparator = 238;
// Profile::accepts_empty_comment is true for kBuild32 and false for kBuild16, so whether an empty
// comment is a fault depends on the build.
inline constexpr Result kCommentEmpty = 237;

// setplaintext.
inline constexpr Result kPlainTextNoSeparator = 236;
inline constexpr Result kPlainTextNoValues = 235;
inline constexpr Result kPlainTextTooFewValues = 234;
// Not next to 236 to 234, since 233 to 230 belong to setapplicationextension. A code cannot be
// found by counting down from the first of its group.
inline constexpr Result kPlainTextWriteFailed = 200;

// setapplicationextension.
inline constexpr Result kApplicationNoSeparator = 233;
inline constexpr Result kApplicationNoValues = 232;
inline constexpr Result kApplicationTooFewWords = 231;
inline constexpr Result kApplicationWriteFailed = 230;

// setnetscapeloop.
inline constexpr Result kLoopNoSeparator = 209;
inline constexpr Result kLoopNoValue = 208;
inline constexpr Result kLoopNotANumber = 207;
inline constexpr Result kLoopWriteFailed = 206;

// setextension, with codes of its own for the lines of its data sub-block section.
inline constexpr Result kExtensionNoSeparator = 225;
inline constexpr Result kExtensionNoLabel = 224;
inline constexpr Result kExtensionBadLabel = 223;  // the first word is not two hex digits
inline constexpr Result kExtensionWriteFailed = 222;
// The shared section codes for these three faults are 243 to 241. With 221 to 219 find_result
// meets no section row and takes the statement's, even while the section is kSubBlockSection.
inline constexpr Result kExtensionSubBlockNoSize = 221;
inline constexpr Result kExtensionSubBlockTooFewBytes = 220;
inline constexpr Result kExtensionSubBlockWriteFailed = 219;

// setrawbytes.
inline constexpr Result kRawBytesBadWord = 218;  // a word that is not two hex digits
inline constexpr Result kRawBytesWriteFailed = 217;

// setimagepixels: the statement line's codes are setimagedescriptor's; the rows have their own.
inline constexpr Result kPixelsNoSeparator = 246;
inline constexpr Result kPixelsNoValues = 245;
// Eight numbers, as in "0 0 2 2 0 0 0 0", end here with nothing written; the ninth is the LZW code
// size.
inline constexpr Result kPixelsTooFewValues = 244;
inline constexpr Result kPixelsWriteFailed = 243;
// The descriptor is a write of its own before the data. If the first write is refused the code is
// 243 and the output stays empty; if the second is, the code is 241 and the descriptor remains.
inline constexpr Result kPixelsDataWriteFailed = 241;
// Half a pixel is a length fault, not bad hex: "00 0" for a width of 2 is one pixel and a lone
// digit. With a small color table a pixel is one digit, so "0120" under a table of 4 counts as
// four pixels.
inline constexpr Result kPixelsRowLength = 216;
inline constexpr Result kPixelsRowCount = 215;  // too few rows at endset, or one too many
// With two digits to a pixel, "0 0 01" ends here, since the first blank splits a pixel.
inline constexpr Result kPixelsNotHex = 214;
// Takes precedence over kPixelsCodeSize when an index breaks both rules: 25 hex is 37, beyond a
// table of 32 entries and beyond the 3 that code size 2 can carry, and the table is reported.
inline constexpr Result kPixelsIndexBeyondTable = 213;
// Given at two moments. A code size of 1 or 9 is refused before any byte is written; index 4 under
// code size 2, which carries 0 to 3, is met in its row, when the descriptor is already out.
inline constexpr Result kPixelsCodeSize = 212;
// With code size 2 the clear code is 4, the end code 5 and the first free entry 6, so "lzw clearat
// 5" is refused. Lines that can be read but no longer match the pixels do not fail: the default
// encoding is used and a message says so.
inline constexpr Result kPixelsBadEncodingLine = 211;
// A count equal to the limit passes: 2 x 2 pixels compile under a limit of 4 and not under 3. By
// default 9459 x 9460 = 89482140 is refused. The meaning in kResults spells out the default, so it
// must change together with kDefaultMaxPixels; a test compares them.
inline constexpr Result kPixelsBeyondLimit = 199;  // width times height above --max-pixels

// What a code is about: the statement or section whose reading gave it, or the run as a whole.
// Codes that share a number are told apart by it.
enum class Subject : std::uint8_t {
  // Has two uses: as a statement it means the run as a whole, as a section it means none.
  // find_result therefore never matches it as a section, and its empty name lets the report begin
  // with the meaning.
  kRun,
  kDocumentHeader,
  kLogicalScreen,
  // This and kSubBlockSection are parts of statements and have no keyword. subject_name names them
  // in its switch and is_section lists them; a new section needs both, or its report loses the
  // section's or the statement's name.
  kColorTableSection,
  kSubBlockSection,
  kImage,
  kGraphicControl,
  kComment,
  kPlainText,
  kApplication,
  kNetscapeLoop,
  // No row of kResults has this subject. Unless a section row fits, a code met here is explained
  // by the first row with its number.
  kEndOfImage,
  kExtension,
  kRawBytes,
  kImagePixels,
};

// Every code a run can end with: one row per name above, with what it means. The meaning is
// also the error report's words: it follows the subject's name, or stands alone for kRun.
struct ResultInfo {
  // Not a key on its own: 246 stands in three rows. Code and subject together identify a row, and
  // find_result takes the first such pair, so a second row with the same pair would never be
  // reported.
  Result code;
  // The constant's own spelling. It tells rows apart where the number cannot: 244 is
  // kColorEntryWriteFailed, kImageTooFewValues and kPixelsTooFewValues.
  std::string_view name;
  Subject subject;
  // Written without a final period, and in lower case unless a name comes first, because
  // sentence() adds the period and capitalizes a meaning that stands alone: "an unknown statement"
  // is reported as "An unknown statement".
  std::string_view meaning;
};

// Order counts for shared numbers: when neither section nor statement fits, the first row with the
// code is used, which for 246 is the color table's. The table lives as long as the program, so the
// pointers find_result returns stay valid.
inline constexpr ResultInfo kResults[] = {
    {kOk, "kOk", Subject::kRun, "success: the GIF was written"},
    {kUsage, "kUsage", Subject::kRun,
     "fewer than two file names, an unknown -- word, or --max-pixels without a count; the usage "
     "line is printed"},
    {kCannotOpen, "kCannotOpen", Subject::kRun,
     "the script cannot be opened, the output cannot be created, the output or standard output "
     "is the script, or another run is writing it"},
    {kHeaderNoSeparator, "kHeaderNoSeparator", Subject::kDocumentHeader,
     "no = separator word after the keyword"},
    {kHeaderNoValue, "kHeaderNoValue", Subject::kDocumentHeader,
     "no signature and version after the = separator word (a value glued to the = is part of "
     "that word)"},
    {kHeaderWriteFailed, "kHeaderWriteFailed", Subject::kDocumentHeader,
     "the Header could not be written"},
    {kScreenNoSeparator, "kScreenNoSeparator", Subject::kLogicalScreen,
     "no = separator word after the keyword"},
    {kScreenNoValues, "kScreenNoValues", Subject::kLogicalScreen,
     "no numbers after the = separator word (a value glued to the = is part of that word)"},
    {kScreenTooFewValues, "kScreenTooFewValues", Subject::kLogicalScreen,
     "fewer than eight numbers in the value part"},
    {kScreenWriteFailed, "kScreenWriteFailed", Subject::kLogicalScreen,
     "the Logical Screen Descriptor could not be written"},
    {kSecondHeader, "kSecondHeader", Subject::kRun,
     "a second setdocumentheader statement: a script has one, at its start"},
    {kSecondScreen, "kSecondScreen", Subject::kRun,
     "a second setlogicalscreendescriptor statement: a script has one, after its header"},
    {kStrayColorTable, "kStrayColorTable", Subject::kRun,
     "a setrgbcolortable statement that no descriptor announced: a table follows only a "
     "descriptor whose color table flag is not 0"},
    {kUnknownStatement, "kUnknownStatement", Subject::kRun,
     "an unknown statement: no keyword begins the line in its first column"},
    {kScriptEndsAfterScreen, "kScriptEndsAfterScreen", Subject::kRun,
     "the script ends before or with setlogicalscreendescriptor and its color table: it must go "
     "on after them"},
    {kScriptEndsBeforeHeader, "kScriptEndsBeforeHeader", Subject::kRun,
     "the script ended before a setdocumentheader statement was compiled"},
    {kOutputFailed, "kOutputFailed", Subject::kRun,
     "a write to the output failed: a write that no statement tests, a flush or the close"},
    {kScriptReadFailed, "kScriptReadFailed", Subject::kRun,
     "the script could not be read: a read error"},
    {kInterrupted, "kInterrupted", Subject::kRun, "interrupted by SIGINT, SIGTERM or SIGHUP"},
    {kOutputRefused, "kOutputRefused", Subject::kRun,
     "the output is an existing file that is not a GIF; nothing was written (-f overwrites it); "
     "or the script is a GIF, refused before the output is touched"},
    {kOutOfMemory, "kOutOfMemory", Subject::kRun,
     "the run found no memory for what it had to hold (an interlaced image of setimagepixels is "
     "held whole)"},
    {kColorTableNoSeparator, "kColorTableNoSeparator", Subject::kColorTableSection,
     "no = separator word after the setrgbcolortable keyword"},
    {kColorTableNoValue, "kColorTableNoValue", Subject::kColorTableSection,
     "nothing after the = separator word of the setrgbcolortable line (a value glued to the = "
     "is part of that word)"},
    {kColorEntryWriteFailed, "kColorEntryWriteFailed", Subject::kColorTableSection,
     "a color table entry could not be written"},
    {kSubBlockNoSize, "kSubBlockNoSize", Subject::kSubBlockSection,
     "the size in columns 1 and 2 is not a hexadecimal number, or is negative"},
    {kSubBlockTooFewBytes, "kSubBlockTooFewBytes", Subject::kSubBlockSection,
     "fewer data bytes than the size in columns 1 and 2 (data begin in column 4)"},
    {kSubBlockWriteFailed, "kSubBlockWriteFailed", Subject::kSubBlockSection,
     "a sub-block could not be written"},
    {kImageNoSeparator, "kImageNoSeparator", Subject::kImage,
     "no = separator word after the keyword"},
    {kImageNoValues, "kImageNoValues", Subject::kImage,
     "no numbers after the = separator word (a value glued to the = is part of that word)"},
    {kImageTooFewValues, "kImageTooFewValues", Subject::kImage,
     "fewer than nine numbers in the value part"},
    {kImageWriteFailed, "kImageWriteFailed", Subject::kImage,
     "the Image Descriptor could not be written"},
    {kGraphicControlNoSeparator, "kGraphicControlNoSeparator", Subject::kGraphicControl,
     "no = separator word after the keyword"},
    {kGraphicControlNoValues, "kGraphicControlNoValues", Subject::kGraphicControl,
     "no numbers after the = separator word (a value glued to the = is part of that word)"},
    {kGraphicControlTooFewValues, "kGraphicControlTooFewValues", Subject::kGraphicControl,
     "fewer than five numbers in the value part"},
    {kGraphicControlWriteFailed, "kGraphicControlWriteFailed", Subject::kGraphicControl,
     "the Graphic Control Extension could not be written"},
    {kCommentNoSeparator, "kCommentNoSeparator", Subject::kComment,
     "no = separator word after the keyword"},
    {kCommentEmpty, "kCommentEmpty", Subject::kComment,
     "nothing after the = separator word: the 16-bit build writes no empty comment"},
    {kPlainTextNoSeparator, "kPlainTextNoSeparator", Subject::kPlainText,
     "no = separator word after the keyword"},
    {kPlainTextNoValues, "kPlainTextNoValues", Subject::kPlainText,
     "no numbers after the = separator word (a value glued to the = is part of that word)"},
    {kPlainTextTooFewValues, "kPlainTextTooFewValues", Subject::kPlainText,
     "fewer than eight numbers in the value part"},
    {kPlainTextWriteFailed, "kPlainTextWriteFailed", Subject::kPlainText,
     "the Plain Text Extension head could not be written"},
    {kApplicationNoSeparator, "kApplicationNoSeparator", Subject::kApplication,
     "no = separator word after the keyword"},
    {kApplicationNoValues, "kApplicationNoValues", Subject::kApplication,
     "no words after the = separator word (a value glued to the = is part of that word)"},
    {kApplicationTooFewWords, "kApplicationTooFewWords", Subject::kApplication,
     "fewer than two words in the value part: an identifier and an authentication code"},
    {kApplicationWriteFailed, "kApplicationWriteFailed", Subject::kApplication,
     "the Application Extension head could not be written"},
    {kLoopNoSeparator, "kLoopNoSeparator", Subject::kNetscapeLoop,
     "no = separator word after the keyword"},
    {kLoopNoValue, "kLoopNoValue", Subject::kNetscapeLoop,
     "no loop count after the = separator word (a value glued to the = is part of that word)"},
    {kLoopNotANumber, "kLoopNotANumber", Subject::kNetscapeLoop,
     "the value part does not begin with a decimal number"},
    {kLoopWriteFailed, "kLoopWriteFailed", Subject::kNetscapeLoop,
     "the extension could not be written"},
    {kExtensionNoSeparator, "kExtensionNoSeparator", Subject::kExtension,
     "no = separator word after the keyword"},
    {kExtensionNoLabel, "kExtensionNoLabel", Subject::kExtension,
     "no label after the = separator word (a value glued to the = is part of that word)"},
    {kExtensionBadLabel, "kExtensionBadLabel", Subject::kExtension,
     "the label is not a word of two hexadecimal digits"},
    {kExtensionWriteFailed, "kExtensionWriteFailed", Subject::kExtension,
     "the Extension Introducer and label could not be written"},
    {kExtensionSubBlockNoSize, "kExtensionSubBlockNoSize", Subject::kExtension,
     "in its data sub-block section, the size in columns 1 and 2 is not a hexadecimal number, "
     "or is negative"},
    {kExtensionSubBlockTooFewBytes, "kExtensionSubBlockTooFewBytes", Subject::kExtension,
     "in its data sub-block section, fewer data bytes than the size in columns 1 and 2"},
    {kExtensionSubBlockWriteFailed, "kExtensionSubBlockWriteFailed", Subject::kExtension,
     "in its data sub-block section, a sub-block could not be written"},
    {kRawBytesBadWord, "kRawBytesBadWord", Subject::kRawBytes,
     "a word that is not two hexadecimal digits"},
    {kRawBytesWriteFailed, "kRawBytesWriteFailed", Subject::kRawBytes,
     "the bytes of a line could not be written"},
    {kPixelsNoSeparator, "kPixelsNoSeparator", Subject::kImagePixels,
     "no = separator word after the keyword"},
    {kPixelsNoValues, "kPixelsNoValues", Subject::kImagePixels,
     "no numbers after the = separator word (a value glued to the = is part of that word)"},
    {kPixelsTooFewValues, "kPixelsTooFewValues", Subject::kImagePixels,
     "fewer than nine numbers in the value part"},
    {kPixelsWriteFailed, "kPixelsWriteFailed", Subject::kImagePixels,
     "the Image Descriptor could not be written"},
    {kPixelsDataWriteFailed, "kPixelsDataWriteFailed", Subject::kImagePixels,
     "a sub-block of the encoded pixels could not be written"},
    {kPixelsRowLength, "kPixelsRowLength", Subject::kImagePixels,
     "a pixel row whose pixel count is not the image width"},
    {kPixelsRowCount, "kPixelsRowCount", Subject::kImagePixels,
     "endset, or the end of the script, before the last pixel row, or a row below the last"},
    {kPixelsNotHex, "kPixelsNotHex", Subject::kImagePixels,
     "a character in a pixel row that is neither a hexadecimal digit nor a blank between pixels"},
    {kPixelsIndexBeyondTable, "kPixelsIndexBeyondTable", Subject::kImagePixels,
     "a pixel index beyond the color table in use"},
    {kPixelsCodeSize, "kPixelsCodeSize", Subject::kImagePixels,
     "a code size outside 2 to 8, or a pixel index it cannot carry"},
    {kPixelsBadEncodingLine, "kPixelsBadEncodingLine", Subject::kImagePixels,
     "an lzw encoding line that cannot be read, out of order, or after the first row"},
    {kPixelsBeyondLimit, "kPixelsBeyondLimit", Subject::kImagePixels,
     "an image of more pixels (width times height) than the limit, 89478485 unless --max-pixels "
     "N gives another; nothing of it is written"},
};

// Shared numbers do no harm, as the first hit settles it. kOk counts as a builder result; 1 and
// 197 do not.
constexpr bool is_builder_result(Result r) {
  for (const ResultInfo& info : kResults) {
    if (info.code == r) return true;
  }
  return false;
}

// Where a run is: the statement being compiled and the section of it being read (kRun: none).
struct Place {
  // Picks among rows that share a number when no section row fits: 246 is setimagedescriptor's
  // missing separator for kImage and setimagepixels' for kImagePixels.
  Subject statement = Subject::kRun;
  // Has to be kRun again once the section's lines are done. With kColorTableSection left behind,
  // 244 for too few image values would be reported as a color table entry that could not be
  // written.
  Subject section = Subject::kRun;
};

// The keyword or section a subject names in messages ("setimagedescriptor", "color table
// section"); empty for kRun.
std::string_view subject_name(Subject s);

// The row of the table that r means at where: the section's row before the statement's, and
// for a number of one meaning that row; nullptr for a code outside the table.
const ResultInfo* find_result(Result r, Place where);

// The line of the error report after the line number: the statement (and its section) named,
// then what was wrong, as a sentence without a line feed.
std::string describe_failure(Result r, Place where);
// A row's words as describe_failure gives them, with no statement around a section's row.
std::string describe_result(const ResultInfo& row);

}  // namespace builder
