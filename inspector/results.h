// Result codes of the inspector; 0 is success and the first failure is passed up unchanged.
#pragma once

#include <cstdint>
#include <string_view>

namespace inspector {

using Result = std::uint8_t;

inline constexpr Result kOk = 0;
inline constexpr Result kCutInsideBlock = 235;  // the input ends inside a chain or color table
inline constexpr Result kListingFailed =
    236;                                     // the listing could not be written (not a closed pipe)
inline constexpr Result kInterrupted = 237;  // SIGINT, SIGTERM or SIGHUP stopped the run
inline constexpr Result kInputReadFailed = 238;      // a read error, not the end of the input
inline constexpr Result kOutputIsInput = 239;        // the output or standard output is the input
inline constexpr Result kTextExtensionShort = 240;   // comment or plain text head cut short
inline constexpr Result kCopyFailed = 241;           // the copy could not be created or written
inline constexpr Result kGraphicControlShort = 242;  // cut before its Block Size's last byte
inline constexpr Result kExtensionLabelMissing = 243;
inline constexpr Result kApplicationHeadShort = 244;  // cut before its Block Size's last byte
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
// From the command line and the files, before any walk.
inline constexpr Result kOutputRefused = 233;  // an existing file that is not empty; F overrides
inline constexpr Result kUsageError = 234;     // an unknown --word, or three or more names
inline constexpr Result kOutOfMemory = 232;    // in any mode
// --frames
inline constexpr Result kCanvasTooLarge = 231;    // the canvas a file asks for is over the limit
inline constexpr Result kPngUnavailable = 230;    // built without the PNG library
inline constexpr Result kFrameWriteFailed = 229;  // a frame could not be written
inline constexpr Result kNoSuchFrame = 228;       // --frame N beyond the frames shown
// --drop-frames, --keep-frames
inline constexpr Result kCutShowsDifferently = 227;  // a frame kept would show differently

// Every code a run can end with, one row per name above; `walk` marks those that the walk over
// a stream (inspect) can return, the others come from the command line, files and signals.
struct ResultInfo {
  Result code;
  std::string_view name;
  bool walk;
  std::string_view meaning;
};

inline constexpr ResultInfo kResults[] = {
    {kOk, "kOk", true, "the walk reached the Trailer, or the input ended where a block begins"},
    {kCutInsideBlock, "kCutInsideBlock", true,
     "the input ends inside a data sub-block chain or a color table; the copy's open chain is "
     "closed with a Block Terminator"},
    {kListingFailed, "kListingFailed", false,
     "the listing, or the findings of --check, could not be written, other than to a reader "
     "that closed the pipe"},
    {kInterrupted, "kInterrupted", false, "the run was interrupted by SIGINT, SIGTERM or SIGHUP"},
    {kInputReadFailed, "kInputReadFailed", true,
     "the input could not be read: a read error rather than its end"},
    {kOutputIsInput, "kOutputIsInput", false,
     "the output name, or standard output, denotes the input file"},
    {kTextExtensionShort, "kTextExtensionShort", true,
     "a comment extension ends before its label, or a plain text extension before the last "
     "byte its Block Size counts"},
    {kCopyFailed, "kCopyFailed", true,
     "the copy could not be created, or a write to it or its close failed"},
    {kGraphicControlShort, "kGraphicControlShort", true,
     "a graphic control extension ends before the last byte its Block Size counts"},
    {kExtensionLabelMissing, "kExtensionLabelMissing", true,
     "the label byte after an extension introducer is missing"},
    {kApplicationHeadShort, "kApplicationHeadShort", true,
     "an application extension, or one of a label read as one, ends before the last byte its "
     "Block Size counts"},
    {kLocalColorTableEmpty, "kLocalColorTableEmpty", true,
     "a Local Color Table holds not one whole entry"},
    {kCodeSizeMissing, "kCodeSizeMissing", true,
     "the LZW minimum code size byte of an image is missing"},
    {kImageDescriptorShort, "kImageDescriptorShort", true,
     "an Image Descriptor ends before its 10 bytes"},
    {kUnknownBlock, "kUnknownBlock", true, "a block begins with a byte other than 2C, 21 and 3B"},
    {kGlobalColorTableEmpty, "kGlobalColorTableEmpty", true,
     "the Global Color Table holds not one whole entry"},
    {kScreenDescriptorShort, "kScreenDescriptorShort", true,
     "the Logical Screen Descriptor ends before its 7 bytes"},
    {kUnknownVersion, "kUnknownVersion", true, "the version is neither 87a nor 89a"},
    {kNotGif, "kNotGif", true, "the signature is not GIF"},
    {kHeaderShort, "kHeaderShort", true, "the input holds fewer than 6 bytes"},
    {kNoInput, "kNoInput", false,
     "no input name among two or more words, or the input cannot be opened (--sheet: or is a "
     "pipe, a socket or a terminal, which cannot be read twice)"},
    {kNoArguments, "kNoArguments", false, "no argument at all; the usage text is printed"},
    {kOutputRefused, "kOutputRefused", false,
     "the output is an existing file that is not empty; it is left untouched (F overwrites it)"},
    {kUsageError, "kUsageError", false,
     "the command line names an unknown long option or three or more files, or --check none, "
     "or an edit's value is wrong; nothing is opened. A --delay list naming a frame the input "
     "lacks too"},
    {kOutOfMemory, "kOutOfMemory", false,
     "the run found no memory for what it had to hold, in any mode; a copy it was writing is "
     "left as far as it got"},
    {kCanvasTooLarge, "kCanvasTooLarge", false,
     "--frames: the canvas the file asks for (its logical screen, or a first frame that grows "
     "it) holds more than 89,478,485 pixels; no frame is written (--sheet: nor a sheet wider or "
     "taller than a PNG holds)"},
    {kPngUnavailable, "kPngUnavailable", false,
     "--frames: PNG files were asked for, and quessa was built without libpng"},
    {kFrameWriteFailed, "kFrameWriteFailed", false,
     "--frames: a frame could not be created or written (its file is removed), or it has no "
     "pixels; --sheet: the same of the sheet, or the file shows no frame or changed between "
     "its two reads"},
    {kNoSuchFrame, "kNoSuchFrame", false, "--frame N: the file shows fewer than N frames"},
    {kCutShowsDifferently, "kCutShowsDifferently", false,
     "--drop-frames, --keep-frames: a frame kept would show differently without the frames "
     "dropped, and cannot be drawn anew; no copy is made"},
};

constexpr const ResultInfo* find_result(Result r) {
  for (const ResultInfo& info : kResults) {
    if (info.code == r) return &info;
  }
  return nullptr;
}

// What the walk found, without what a copy would do about it (the part of the meaning before
// its ';'): for a run that makes no copy. Empty for a code that is not in the table.
constexpr std::string_view walk_meaning(Result r) {
  const ResultInfo* info = find_result(r);
  return info == nullptr ? std::string_view() : info->meaning.substr(0, info->meaning.find(';'));
}

// A code that the walk may end with; anything else from it is a fault.
constexpr bool is_walk_result(Result r) {
  const ResultInfo* info = find_result(r);
  return info != nullptr && info->walk;
}

}  // namespace inspector
