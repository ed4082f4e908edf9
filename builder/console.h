// The builder's console is the suite's; the builder adds the progress message of each line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/console.h"

namespace builder {

using Console = cli::Console;

// "\rProcessing line #%u..." for line, into a buffer of at least 32 bytes; returns its length.
std::size_t format_progress(char* buffer, std::uint32_t line);
// The progress message of `line`, on standard output or on standard error.
void show_progress(Console& console, std::uint32_t line);
void show_progress_on_err(Console& console, std::uint32_t line);

}  // namespace builder
