// gif2vornik's decompilation of arbitrary bytes: a file it calls exact must rebuild byte for
// byte through the builder, and the nearest script of any other must compile.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
  const bool for16 = data[0] & 1;
  const std::span<const std::uint8_t> gif(data + 1, size - 1);
  gifstream::MemorySource source(gif);
  gifstream::MemorySink script;
  Counter notes;
  decompiler::Decompiled d;
  {
    inspector::TextOut out(script);
    d = decompiler::decompile(source, &out, notes,
                              for16 ? decompiler::Target::kBuild16 : decompiler::Target::kBuild32);
  }
  if (decompiler::is_not_a_gif(d.walk_result)) return 0;
  gifstream::MemorySink rebuilt, console_out, console_err;
  const auto r =
      builder::compile_in_memory(script.bytes(), for16 ? builder::kBuild16 : builder::kBuild32, 0,
                                 rebuilt, console_out, console_err);
  if (r != 0) fail("the script does not compile");
  if (notes.count == 0 &&
      !std::equal(rebuilt.bytes().begin(), rebuilt.bytes().end(), gif.begin(), gif.end()))
    fail("a file called exact does not rebuild byte for byte");
  return 0;
}
