// Exit statuses of gif2vornik.
#pragma once

#include <string_view>

namespace decompiler {

// Gives the numbers run() returns their names, and kResults pairs each with its name as text and a
// meaning. A new status needs both a constant and a row. kExact is 0, the usual success status, so
// --help and --version end with it too.
inline constexpr int kExact = 0;
inline constexpr int kUsage = 1;
inline constexpr int kFileError = 2;
inline constexpr int kNotAGif = 3;
// Not a failure: run() keeps the script and returns this when nothing failed but at least one note
// was reported.
inline constexpr int kWrittenWithNotes = 5;
inline constexpr int kInterrupted = 6;
inline constexpr int kOutputRefused = 7;
// Wins over kInterrupted when both apply, since run() tests for it first.
inline constexpr int kOutOfMemory = 8;

// Every status a run can end with, one row per name above. 4 is no longer given.
struct ResultInfo {
  int code;
  std::string_view name;
  std::string_view meaning;
};

// The second column repeats the constant's identifier, so a rename must change both.
inline constexpr ResultInfo kResults[] = {
    {kExact, "kExact", "the script was written, and it compiles into the input's bytes"},
    {kUsage, "kUsage",
     "usage: no input name, more than two names, an unknown option, or --max-pixels without a "
     "count"},
    {kFileError, "kFileError",
     "the input cannot be opened or read or changed while it was read, the output cannot be "
     "created or was not written whole, or the output name denotes the input file"},
    {kNotAGif, "kNotAGif", "the input is not a GIF file: no Header and Logical Screen Descriptor"},
    {kWrittenWithNotes, "kWrittenWithNotes",
     "an input that is not a regular file ends inside a sub-block beyond the look-ahead: the "
     "script lacks the cut sub-block's bytes"},
    {kInterrupted, "kInterrupted",
     "interrupted by SIGINT, SIGTERM or SIGHUP; no partial script is left"},
    {kOutputRefused, "kOutputRefused",
     "the output script is an existing GIF file; it is left untouched (-f overwrites it)"},
    {kOutOfMemory, "kOutOfMemory",
     "the run found no memory for what it had to hold; no partial script is left"},
};

}  // namespace decompiler
