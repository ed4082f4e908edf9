// quessa --check FILE...: the findings of every file, one line each, and an exit status that
// says whether any file holds an error.
#pragma once

#include <optional>
#include <string>

#include "cli/fd_streams.h"
#include "gifstream/streams.h"
#include "inspector/checker.h"
#include "inspector/driver.h"
#include "inspector/options.h"
#include "inspector/results.h"

namespace inspector {

inline constexpr int kCheckClean = 0;       // no error found (notes and warnings may be)
inline constexpr int kCheckErrors = 1;      // an error found in some file
inline constexpr int kCheckUnreadable = 2;  // some file could not be opened or read
// The findings could not be written (not to a reader that closed the pipe), as a listing's.
inline constexpr int kCheckWriteFailed = kListingFailed;

// The line that says why standard output took no more: the system's reason `error` (0: none).
std::string output_failed_line(int error);

// The file open as `fd` read again from where it stands now (its first byte, as a rule), into
// `source`, for check_stream(): null where it cannot be (a pipe, a terminal). Made before the
// first reading.
ReadAgain read_again(int fd, std::optional<cli::FdSource>& source);

// Checks cl.names in order ("-" is standard input), then the names of cl.files_from; `out`
// gets the findings, `err` why a file cannot be read.
int run_check(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
              Terminals terminals = {});

}  // namespace inspector
