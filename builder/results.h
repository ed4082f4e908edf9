// Result codes of the builder. 0 is success; a number may stand for several conditions,
// told apart by the statement on the reported line.
#pragma once

#include <cstdint>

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

// Every code a run can end with.
constexpr bool is_builder_result(Result r) {
  return r == kOk || (r >= 200 && r <= 209) || r >= 217;
}

}  // namespace builder
