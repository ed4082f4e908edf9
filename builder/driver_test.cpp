#include "builder/driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builder/results.h"

namespace builder {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Compiled {
  Result result;
  Bytes gif, out, err;
};

Compiled compile_from(gifstream::ByteSource& script, const Profile& profile) {
  gifstream::MemorySink gif, out, err;
  const Result r = compile_in_memory(script, profile, gif, out, err);
  return {r, gif.bytes(), out.bytes(), err.bytes()};
}

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

Bytes example(const char* name) {
  std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Text-mode reading at its edges: CR LF, lone CRs, a NUL, free text longer than a line piece, a
// statement that reads its own lines, and a Ctrl-Z with text after it.
const std::string kEdgeScript =
    std::string(2000, 'f') + "\r\nsetdocumentheader = GIF89a\r\n" +
    "setlogicalscreendescriptor = 1 1 0 0 0 0 0 0\r\r\n" + "setcomment = a\rb\n" +
    std::string("setcomment = x\0y\n", 17) + "setrawbytes\n21 FE 01 41 00\r\nendset\n" +
    "setplaintext = 1 2 3 4 5 6 7 8\ntext\r\n" + "seteoi\n\x1a" + "not read\n";

TEST(CompileInMemory, TheSameGifAndConsoleHoweverTheScriptIsSplit) {
  for (const Bytes& script : {example("minimal.script"), example("animation.script"),
                              example("still.script"), bytes_of(kEdgeScript)}) {
    SCOPED_TRACE(script.size());
    for (const Profile* profile : {&kBuild32, &kBuild16}) {
      SCOPED_TRACE(profile->value_bits);
      gifstream::MemorySource whole_source(script);
      const Compiled whole = compile_from(whole_source, *profile);
      ASSERT_EQ(kOk, whole.result);
      for (unsigned code = 1; code <= gifstream::kSplitPatterns + 1; ++code) {
        SCOPED_TRACE(code);
        const std::vector<std::size_t> pattern = gifstream::split_pattern(code);
        gifstream::SplitSource source(script, pattern);
        const Compiled split = compile_from(source, *profile);
        EXPECT_EQ(whole.result, split.result);
        EXPECT_EQ(whole.gif, split.gif);
        EXPECT_EQ(whole.out, split.out);
        EXPECT_EQ(whole.err, split.err);
        if (script.size() > pattern.front()) {
          EXPECT_GT(source.short_reads(), 0u);
        }
      }
    }
  }
}

// A read error is never the end of the script: wherever it comes, the run fails, and what was
// written is what the script gave up to it.
TEST(CompileInMemory, AReadErrorAnywhereFailsTheRun) {
  const Bytes script = example("minimal.script");
  gifstream::MemorySource whole_source(script);
  const Compiled whole = compile_from(whole_source, kBuild32);
  ASSERT_EQ(kOk, whole.result);
  const std::size_t pattern[] = {1, 2, 3, 7};
  for (std::size_t n = 0; n <= script.size(); ++n) {
    SCOPED_TRACE(n);
    gifstream::SplitSource source(script, pattern, n);
    const Compiled failed = compile_from(source, kBuild32);
    EXPECT_EQ(kScriptReadFailed, failed.result);
    ASSERT_LE(failed.gif.size(), whole.gif.size());
    EXPECT_TRUE(std::equal(failed.gif.begin(), failed.gif.end(), whole.gif.begin()));
  }
}

}  // namespace
}  // namespace builder
