// The builder program from its command line to its exit status.
#pragma once

#include <cstddef>
#include <span>

#include "builder/language.h"
#include "builder/profile.h"
#include "builder/results.h"
#include "gifstream/streams.h"

namespace builder {

int run(int argc, char** argv, const Profile& profile);

// Compiles a script from any source as a run would, with memory for the GIF and console.
Result compile_in_memory(gifstream::ByteSource& script, const Profile& profile,
                         gifstream::ByteSink& gif, gifstream::ByteSink& console_out,
                         gifstream::ByteSink& console_err,
                         std::uint64_t max_pixels = kDefaultMaxPixels);
// The same for a script held in memory; chunk > 0 hands the script over that many bytes at a
// time, as a pipe would.
Result compile_in_memory(std::span<const std::uint8_t> script, const Profile& profile,
                         std::size_t chunk, gifstream::ByteSink& gif,
                         gifstream::ByteSink& console_out, gifstream::ByteSink& console_err);

}  // namespace builder
