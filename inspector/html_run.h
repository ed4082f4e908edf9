// quessa --html FILE: the page of one GIF (html_page.h) on standard output, made from the JSON
// listing with the checker's findings and from the frames as the compositor's profiles show them.
#pragma once

#include <string>
#include <string_view>

#include "gifstream/streams.h"
#include "inspector/driver.h"
#include "inspector/options.h"
#include "inspector/results.h"

namespace inspector {

// The page of the regular file open as `fd`, which is read from its first byte several times,
// shown by the name `name`. Returns kOk once the page is written whole, the file damaged or not;
// kInputReadFailed (its reason in `problem`), kInterrupted, kOutOfMemory.
Result write_page(int fd, std::string_view name, gifstream::ByteSink& out, std::string& problem);

// Returns kOk, kNoInput (the file cannot be opened or read more than once), kInputReadFailed,
// kListingFailed (standard output took no more), kInterrupted, kOutOfMemory.
int run_html(const CommandLine& cl, gifstream::ByteSink& out, gifstream::ByteSink& err,
             Terminals terminals = {});

}  // namespace inspector
