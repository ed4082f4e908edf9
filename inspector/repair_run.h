// quessa --repair IN OUT [--patch FILE] and quessa --undo IN PATCH OUT: the runs around the
// repair and its patch, with the output rules of the copy.
#pragma once

#include "gifstream/streams.h"
#include "inspector/driver.h"
#include "inspector/options.h"

namespace inspector {

// Exit statuses of --repair and --undo besides the copy's own (233 an existing output, 234 a
// usage error, 237 an interrupt, 239 an output that is an input, 241 an output not written).
inline constexpr int kRepairClean = 0;       // the copy holds no error (nothing to mend, or all)
inline constexpr int kRepairErrorsLeft = 1;  // the copy still holds errors, each named
inline constexpr int kRepairUnreadable = 2;  // the input cannot be read, or is no GIF: no copy
inline constexpr int kUndoDone = 0;
inline constexpr int kUndoMismatch = 1;    // the patch was not made with this file: no output
inline constexpr int kUndoUnreadable = 2;  // IN or PATCH cannot be opened or read: no output
inline constexpr int kUndoMalformed = 3;   // PATCH is not a patch that --repair writes

int run_repair(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
               Terminals terminals = {});
int run_undo(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
             Terminals terminals = {});

}  // namespace inspector
