// Result codes of the builder. 0 is success; a number may stand for several conditions,
// told apart by the statement on the reported line.
#pragma once

#include <cstdint>
#include <string_view>

namespace builder {

using Result = std::uint8_t;

inline constexpr Result kOk = 0;

// Driver and sequencer.
inline constexpr Result kUsage = 255;
inline constexpr Result kCannotOpen = 254;
inline constexpr Result kHeaderNoSeparator = 253;
inline constexpr Result kHeaderNoValue = 252;
inline constexpr Result kHeaderWriteFailed = 251;
inline constexpr Result kScreenNoSeparator = 250;
inline constexpr Result kScreenNoValues = 249;
inline constexpr Result kScreenTooFewValues = 248;
inline constexpr Result kScreenWriteFailed = 247;
inline constexpr Result kSecondHeader = 229;
inline constexpr Result kSecondScreen = 228;
inline constexpr Result kStrayColorTable = 227;
inline constexpr Result kUnknownStatement = 226;
inline constexpr Result kScriptEndsAfterScreen = 202;
inline constexpr Result kScriptEndsBeforeHeader = 201;
inline constexpr Result kOutputFailed = 203;  // a write seen only at a flush, the close or untested
inline constexpr Result kScriptReadFailed = 204;
inline constexpr Result kInterrupted = 205;
inline constexpr Result kOutputRefused = 210;  // an existing file that is not a GIF; -f overwrites

// Color table section.
inline constexpr Result kColorTableNoSeparator = 246;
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
inline constexpr Result kGraphicControlNoValues = 241;
inline constexpr Result kGraphicControlTooFewValues = 240;
inline constexpr Result kGraphicControlWriteFailed = 239;

// setcomment.
inline constexpr Result kCommentNoSeparator = 238;
inline constexpr Result kCommentEmpty = 237;

// setplaintext.
inline constexpr Result kPlainTextNoSeparator = 236;
inline constexpr Result kPlainTextNoValues = 235;
inline constexpr Result kPlainTextTooFewValues = 234;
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
inline constexpr Result kExtensionSubBlockNoSize = 221;
inline constexpr Result kExtensionSubBlockTooFewBytes = 220;
inline constexpr Result kExtensionSubBlockWriteFailed = 219;

// setrawbytes.
inline constexpr Result kRawBytesBadWord = 218;  // a word that is not two hex digits
inline constexpr Result kRawBytesWriteFailed = 217;

// Every code a run can end with: one row per name above, with what it means.
struct ResultInfo {
  Result code;
  std::string_view name;
  std::string_view meaning;
};

inline constexpr ResultInfo kResults[] = {
    {kOk, "kOk", "success: the GIF was written"},
    {kUsage, "kUsage", "fewer than two file names; the usage line is printed"},
    {kCannotOpen, "kCannotOpen",
     "the script cannot be opened, the output cannot be created, is the script, or another run "
     "is writing it"},
    {kHeaderNoSeparator, "kHeaderNoSeparator", "setdocumentheader: no = separator word"},
    {kHeaderNoValue, "kHeaderNoValue", "setdocumentheader: empty value part"},
    {kHeaderWriteFailed, "kHeaderWriteFailed",
     "setdocumentheader: the Header could not be written"},
    {kScreenNoSeparator, "kScreenNoSeparator", "setlogicalscreendescriptor: no = separator word"},
    {kScreenNoValues, "kScreenNoValues", "setlogicalscreendescriptor: empty value part"},
    {kScreenTooFewValues, "kScreenTooFewValues",
     "setlogicalscreendescriptor: fewer than eight numbers"},
    {kScreenWriteFailed, "kScreenWriteFailed",
     "setlogicalscreendescriptor: the Logical Screen Descriptor could not be written"},
    {kSecondHeader, "kSecondHeader", "a second setdocumentheader statement"},
    {kSecondScreen, "kSecondScreen", "a second setlogicalscreendescriptor statement"},
    {kStrayColorTable, "kStrayColorTable",
     "a setrgbcolortable statement that no descriptor announced"},
    {kUnknownStatement, "kUnknownStatement", "an unknown statement"},
    {kScriptEndsAfterScreen, "kScriptEndsAfterScreen",
     "the script is at its end when the setlogicalscreendescriptor statement is done"},
    {kScriptEndsBeforeHeader, "kScriptEndsBeforeHeader",
     "the script ended before a setdocumentheader statement was compiled"},
    {kOutputFailed, "kOutputFailed",
     "a write to the output failed at a flush, the close, or a write of its own"},
    {kScriptReadFailed, "kScriptReadFailed", "the script could not be read: a read error"},
    {kInterrupted, "kInterrupted", "interrupted by SIGINT, SIGTERM or SIGHUP"},
    {kOutputRefused, "kOutputRefused",
     "the output is an existing file that is not a GIF; nothing was written (-f overwrites it)"},
    {kColorTableNoSeparator, "kColorTableNoSeparator",
     "color table section: no = separator word on the setrgbcolortable line"},
    {kColorTableNoValue, "kColorTableNoValue",
     "color table section: empty value part on the setrgbcolortable line"},
    {kColorEntryWriteFailed, "kColorEntryWriteFailed",
     "color table section: a color table entry could not be written"},
    {kSubBlockNoSize, "kSubBlockNoSize", "data sub-block section: the size cannot be read"},
    {kSubBlockTooFewBytes, "kSubBlockTooFewBytes",
     "data sub-block section: fewer data bytes than the size"},
    {kSubBlockWriteFailed, "kSubBlockWriteFailed",
     "data sub-block section: a sub-block could not be written"},
    {kImageNoSeparator, "kImageNoSeparator", "setimagedescriptor: no = separator word"},
    {kImageNoValues, "kImageNoValues", "setimagedescriptor: empty value part"},
    {kImageTooFewValues, "kImageTooFewValues", "setimagedescriptor: fewer than nine numbers"},
    {kImageWriteFailed, "kImageWriteFailed",
     "setimagedescriptor: the Image Descriptor could not be written"},
    {kGraphicControlNoSeparator, "kGraphicControlNoSeparator",
     "setgraphiccontrolblock: no = separator word"},
    {kGraphicControlNoValues, "kGraphicControlNoValues",
     "setgraphiccontrolblock: empty value part"},
    {kGraphicControlTooFewValues, "kGraphicControlTooFewValues",
     "setgraphiccontrolblock: fewer than five numbers"},
    {kGraphicControlWriteFailed, "kGraphicControlWriteFailed",
     "setgraphiccontrolblock: the block could not be written"},
    {kCommentNoSeparator, "kCommentNoSeparator", "setcomment: no = separator word"},
    {kCommentEmpty, "kCommentEmpty", "setcomment: empty value part, in the 16-bit build only"},
    {kPlainTextNoSeparator, "kPlainTextNoSeparator", "setplaintext: no = separator word"},
    {kPlainTextNoValues, "kPlainTextNoValues", "setplaintext: empty value part"},
    {kPlainTextTooFewValues, "kPlainTextTooFewValues", "setplaintext: fewer than eight numbers"},
    {kPlainTextWriteFailed, "kPlainTextWriteFailed",
     "setplaintext: the Plain Text Extension head could not be written"},
    {kApplicationNoSeparator, "kApplicationNoSeparator",
     "setapplicationextension: no = separator word"},
    {kApplicationNoValues, "kApplicationNoValues", "setapplicationextension: empty value part"},
    {kApplicationTooFewWords, "kApplicationTooFewWords",
     "setapplicationextension: fewer than two words"},
    {kApplicationWriteFailed, "kApplicationWriteFailed",
     "setapplicationextension: the Application Extension head could not be written"},
    {kLoopNoSeparator, "kLoopNoSeparator", "setnetscapeloop: no = separator word"},
    {kLoopNoValue, "kLoopNoValue", "setnetscapeloop: empty value part"},
    {kLoopNotANumber, "kLoopNotANumber",
     "setnetscapeloop: the value part does not begin with a decimal number"},
    {kLoopWriteFailed, "kLoopWriteFailed", "setnetscapeloop: the extension could not be written"},
    {kExtensionNoSeparator, "kExtensionNoSeparator", "setextension: no = separator word"},
    {kExtensionNoLabel, "kExtensionNoLabel", "setextension: empty value part"},
    {kExtensionBadLabel, "kExtensionBadLabel",
     "setextension: the label is not a word of two hexadecimal digits"},
    {kExtensionWriteFailed, "kExtensionWriteFailed",
     "setextension: the Extension Introducer and label could not be written"},
    {kExtensionSubBlockNoSize, "kExtensionSubBlockNoSize",
     "setextension, in its data sub-block section: the size cannot be read"},
    {kExtensionSubBlockTooFewBytes, "kExtensionSubBlockTooFewBytes",
     "setextension, in its data sub-block section: fewer data bytes than the size"},
    {kExtensionSubBlockWriteFailed, "kExtensionSubBlockWriteFailed",
     "setextension, in its data sub-block section: a sub-block could not be written"},
    {kRawBytesBadWord, "kRawBytesBadWord",
     "setrawbytes: a word that is not two hexadecimal digits"},
    {kRawBytesWriteFailed, "kRawBytesWriteFailed",
     "setrawbytes: the bytes of a line could not be written"},
};

constexpr bool is_builder_result(Result r) {
  for (const ResultInfo& info : kResults) {
    if (info.code == r) return true;
  }
  return false;
}

}  // namespace builder
