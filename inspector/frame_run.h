// quessa --frames PATTERN FILE: every frame of one GIF as a decoder shows it, each a PNG file
// named by the pattern, or all as raw RGBA on standard output (PATTERN "-").
#pragma once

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

}  // namespace inspector
