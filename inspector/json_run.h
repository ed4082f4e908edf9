// quessa --json FILE...: the JSON Lines listing of every file, one after another, in one process.
#pragma once

#include <span>
#include <string_view>

#include "gifstream/streams.h"
#include "inspector/driver.h"

namespace inspector {

// `words` follow --json: file names, "-" for standard input, and "--files-from LIST" for a
// list of names, one a line ("-": standard input), listed after the names given. `out` gets
// the listing, `err` why a file cannot be read. Returns 0 when every file was read whole, else
// the code of the first that was not (kNoInput, kInputReadFailed), or kListingFailed,
// kInterrupted, kNoArguments (no file named).
int run_json(std::span<const std::string_view> words, gifstream::ByteSink& out,
             gifstream::ByteSink& err, Terminals terminals = {});

}  // namespace inspector
