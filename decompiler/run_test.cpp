// gif2vornik's run, called in-process in a folder of its own.
#include "decompiler/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/console.h"
#include "decompiler/results.h"
#include "inspector/test_gif.h"
#include "tests/test_kit.h"

namespace decompiler {
namespace {

namespace fs = std::filesystem;
using test_kit::read_file;
using test_kit::write_file;

// Runs the program in-process with both output streams caught in memory, then checks status,
// messages and the files left behind. run_words() does one run; the test converts a tiny GIF, then
// tries refused command lines in the same folder, where every row relies on the files written at
// the start.
struct Ran {
  int code;
  std::string out, err;
};

Ran run_words(std::vector<std::string_view> words) {
  // run() parses from words[1], so without a program name the first argument would be skipped.
  words.insert(words.begin(), "gif2vornik");
  gifstream::MemorySink out, err;
  int code;
  {
    // The inner block destroys the console before its sinks are read.
    cli::Console console(out, err, false);
    code = run(words, console);
  }
  return {code, std::string(out.bytes().begin(), out.bytes().end()),
          std::string(err.bytes().begin(), err.bytes().end())};
}

TEST(Gif2vornikRun, WritesTheScriptAndRefusesWhatWouldDestroyAFile) {
  test_kit::TempDir dir;
  test_kit::InFolder in_dir(dir.path);
  const std::vector<std::uint8_t> gif = inspector::test::Gif()
                                            .header()
                                            .screen(1, 1, 0)
                                            .image(0, 0, 1, 1, 0)
                                            .raw({2})
                                            .sub_block(2)
                                            .terminator()
                                            .trailer()
                                            .bytes();
  write_file("a.gif", gif);
  write_file("b.gif", gif);
  Ran r = run_words({"a.gif", "a.script"});
  EXPECT_EQ(kExact, r.code);
  // A single note would print here and turn the status into kWrittenWithNotes.
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(read_file("a.script").starts_with("# gif2vornik wrote this script from a.gif"));

  struct Case {
    std::vector<std::string_view> words;
    int code;
    // Only a prefix of the message, as usage text may follow; an empty one matches anything,
    // leaving the status as the real check.
    std::string err;
  };
  // a.gif onto itself is also an existing GIF, yet must give kFileError, not kOutputRefused.
  const Case kCases[] = {
      {{"a.gif", "b.gif"},
       kOutputRefused,
       "gif2vornik: b.gif: is a GIF file; nothing written (-f overwrites it)\n"},
      {{"a.gif", "a.gif"}, kFileError, "gif2vornik: a.gif: is the input file; nothing written\n"},
      {{"a.gif", "a.script", "c.script"}, kUsage, ""},
      {{"--bogus", "a.gif"}, kUsage, "gif2vornik: unknown option --bogus\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    r = run_words(c.words);
    EXPECT_EQ(c.code, r.code);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(std::string(gif.begin(), gif.end()), read_file("b.gif"));
    EXPECT_EQ(std::string(gif.begin(), gif.end()), read_file("a.gif"));
    // Three names are refused while parsing, before any file is opened.
    EXPECT_FALSE(fs::exists("c.script"));
  }
}

}  // namespace
}  // namespace decompiler
