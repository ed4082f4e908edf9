// gif2vornik's decompilation of arbitrary bytes: every script compiles, and one written with no
// note rebuilds the input byte for byte through the build it was written for. A first byte of
// F0 or more writes images as pixel rows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "builder/driver.h"
#include "decompiler/decompile.h"

namespace {

struct Counter final : decompiler::NoteSink {
  void note(std::uint64_t, std::string_view) override { ++count; }
  int count = 0;
};

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto target = data[0] & 1 ? decompiler::Target::kBuild16 : decompiler::Target::kBuild32;
  const std::span<const std::uint8_t> gif(data + 1, size - 1);
  const std::vector<std::size_t> split = gifstream::split_pattern(data[0] >> 1);
  gifstream::SplitSource source(gif, split);
  gifstream::MemorySink script;
  Counter notes;
  decompiler::Decompiled d;
  {
    textout::TextOut out(script);
    d = decompiler::decompile(source, out, notes, target, {},
                              decompiler::ScriptForm{.pixels = data[0] >= 0xF0});
  }
  if (d.start == decompiler::Start::kReadFailed) fail("memory could not be read");
  if (!split.empty() && gif.size() > split.front() && source.short_reads() == 0)
    fail("the split source handed out no short read");
  if (d.start != decompiler::Start::kGif) {
    if (!script.bytes().empty()) fail("a script was begun for what is not a GIF");
    return 0;
  }
  gifstream::MemorySink rebuilt, console_out, console_err;
  const auto r = builder::compile_in_memory(script.bytes(), decompiler::profile_of(target), 0,
                                            rebuilt, console_out, console_err);
  if (r != 0) fail("the script does not compile");
  if (notes.count == 0 &&
      !std::equal(rebuilt.bytes().begin(), rebuilt.bytes().end(), gif.begin(), gif.end()))
    fail("a script with no notes does not rebuild byte for byte");
  return 0;
}
