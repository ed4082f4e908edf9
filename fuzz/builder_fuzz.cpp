// Compiles arbitrary script bytes in both builds, in memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "builder/driver.h"
#include "builder/results.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the build and the read pattern; the rest is the script.
  const builder::Profile& profile = (data[0] & 1) ? builder::kBuild16 : builder::kBuild32;
  const std::vector<std::size_t> split = gifstream::split_pattern((data[0] >> 1) & 7);
  const std::span<const std::uint8_t> script(data + 1, size - 1);
  gifstream::SplitSource source(script, split);
  gifstream::MemorySink gif, out, err;
  const builder::Result r = builder::compile_in_memory(source, profile, gif, out, err);
  if (!builder::is_builder_result(r)) {
    std::fprintf(stderr, "undocumented result %d\n", r);
    std::abort();
  }
  if (!split.empty() && script.size() > split.front() && source.short_reads() == 0) {
    std::fprintf(stderr, "the split source handed out no short read\n");
    std::abort();
  }
  // The most any script byte yields is seteoi's: 7 characters for a comment and a Trailer.
  if (gif.bytes().size() > 5 * script.size() + 16) {
    std::fprintf(stderr, "%zu bytes written for a script of %zu\n", gif.bytes().size(),
                 script.size());
    std::abort();
  }
  return 0;
}
