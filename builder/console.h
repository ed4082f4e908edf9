// The builder's console: the shared one, with the progress message of each script line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/console.h"

namespace builder {

class Console : public cli::Console {
 public:
  using cli::Console::Console;
  // "\rProcessing line #%u..."
  void progress(std::uint32_t line);
  void progress_on_err(std::uint32_t line);
};

// "\rProcessing line #%u..." for line, into a buffer of at least 32 bytes; returns its length.
std::size_t format_progress(char* buffer, std::uint32_t line);

}  // namespace builder
