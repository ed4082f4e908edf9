// gif2vornik from its command line to its exit status: a GIF back into the builder script that
// compiles to the same bytes.
#pragma once

#include <span>
#include <string_view>

#include "cli/console.h"

namespace decompiler {

// words[0] is the program's name. Opens and closes the named files itself; the console gets
// --help and --version on its standard output, and every message on its standard error.
int run(std::span<const std::string_view> words, cli::Console& console);

}  // namespace decompiler
