// gif2vornik's decompilation of arbitrary bytes: every script compiles, and one written with no
// note rebuilds the input byte for byte through the build it was written for.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "builder/driver.h"
#include "decompiler/decompile.h"
#include "inspector/results.h"

namespace {

struct Counter final : decompiler::NoteSink {
  void note(std::uint64_t, std::string_view) override { ++count; }
  int count = 0;
};

// Hands out at most `chunk` bytes per read, as a pipe does.
class PipeSource final : public gifstream::ByteSource {
 public:
  PipeSource(std::span<const std::uint8_t> bytes, std::size_t chunk)
      : bytes_(bytes), chunk_(chunk) {}
  std::size_t read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min({out.size(), bytes_.size() - pos_, chunk_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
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
  PipeSource source(gif, data[0] & 2 ? 1 + data[0] / 4 : gif.size() + 1);
  gifstream::MemorySink script;
  Counter notes;
  decompiler::Decompiled d;
  {
    textout::TextOut out(script);
    d = decompiler::decompile(source, out, notes, target);
  }
  if (!inspector::is_walk_result(d.walk_result)) fail("a result the walk does not document");
  if (decompiler::is_not_a_gif(d.walk_result)) {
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
