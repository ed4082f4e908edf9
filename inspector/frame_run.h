// quessa --frames PATTERN FILE: every frame of one GIF as a decoder shows it, each a PNG file
// named by the pattern, or all as raw RGBA on standard output (PATTERN "-"). quessa --sheet
// OUT.png FILE: every frame in one picture, a grid of them in order.
#pragma once

#include <cstdint>

#include "gifstream/streams.h"
#include "inspector/driver.h"
#include "inspector/options.h"

namespace inspector {

// Frames are numbered from 1. With --frame N only frame N is written, the pattern's number (if
// any) being N. Returns kOk, or the first failure: the walk's result for a damaged file (the
// frames it shows are written), kCanvasTooLarge, kNoSuchFrame, kPngUnavailable, kOutputRefused,
// kOutputIsInput, kFrameWriteFailed, kNoInput, kInterrupted.
int run_frames(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
               Terminals terminals = {});

// The sheet: frames at full size, left to right and then down, kSheetGap transparent pixels
// between two, cells past the last frame transparent. The frames of one row of the sheet are
// held until its last one has been shown, so its columns (ceil(sqrt(frames)), at most
// kMaxSheetColumns) are as many as keep those held within kSheetHeldBytes beyond one canvas.
inline constexpr std::uint32_t kSheetGap = 2;
inline constexpr std::uint64_t kMaxSheetColumns = 16;
inline constexpr std::uint64_t kSheetHeldBytes = std::uint64_t{1} << 20;

struct SheetLayout {
  std::uint64_t columns = 0, rows = 0;
  std::uint64_t width = 0, height = 0;  // in pixels, gaps included
};
// For `frames` (at least 1) of `width` x `height` (each at least 1).
SheetLayout sheet_layout(std::uint64_t frames, std::uint32_t width, std::uint32_t height);

}  // namespace inspector
