// quessa --json FILE...: the JSON Lines listing of every file, one after another, in one process.
#pragma once

#include "gifstream/streams.h"
#include "inspector/driver.h"
#include "inspector/options.h"

namespace inspector {

// Lists cl.names in order ("-" is standard input), then the names of cl.files_from, one a line
// ("-": standard input), with the checker's findings when cl.check. `out` gets the listing, `err`
// why a file cannot be read. Returns 0 when every file was read whole, else the code of the
// first that was not (kNoInput, kInputReadFailed), or kListingFailed, kInterrupted; with the
// checker, the exit status of --check (check_run.h).
int run_json(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
             Terminals terminals = {});

}  // namespace inspector
