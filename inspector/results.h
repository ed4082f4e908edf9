// Result codes of the inspector; 0 is success and the first failure is passed up unchanged.
#pragma once

#include <cstdint>

namespace inspector {

using Result = std::uint8_t;

inline constexpr Result kOk = 0;
inline constexpr Result kListingFailed =
    236;                                     // the listing could not be written (not a closed pipe)
inline constexpr Result kInterrupted = 237;  // SIGINT, SIGTERM or SIGHUP stopped the run
inline constexpr Result kInputReadFailed = 238;      // a read error, not the end of the input
inline constexpr Result kOutputIsInput = 239;        // the output name denotes the input file
inline constexpr Result kTextExtensionShort = 240;   // comment or plain text head cut short
inline constexpr Result kCopyFailed = 241;           // the copy could not be created or written
inline constexpr Result kGraphicControlShort = 242;  // the 8-byte unit cut short
inline constexpr Result kExtensionLabelMissing = 243;
inline constexpr Result kApplicationHeadShort = 244;  // the 14-byte head cut short
inline constexpr Result kLocalColorTableEmpty = 245;  // not one whole entry
inline constexpr Result kCodeSizeMissing = 246;       // the LZW Minimum Code Size byte
inline constexpr Result kImageDescriptorShort = 247;
inline constexpr Result kUnknownBlock = 248;
inline constexpr Result kGlobalColorTableEmpty = 249;  // not one whole entry
inline constexpr Result kScreenDescriptorShort = 250;
inline constexpr Result kUnknownVersion = 251;
inline constexpr Result kNotGif = 252;
inline constexpr Result kHeaderShort = 253;
inline constexpr Result kNoInput = 254;  // no input name, or it cannot be opened
inline constexpr Result kNoArguments = 255;

}  // namespace inspector
