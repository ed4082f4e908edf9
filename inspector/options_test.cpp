/*
 * Checks, in tables of cases, how the words of a command line become a CommandLine and how a frame
 * pattern becomes file names. The command-line tests put a program name before the words of each
 * case, call parse_command_line and compare a few fields of the result, or just whether it is a
 * usage error. The cases share no state, so a row can be added or moved freely. Each loop sets a
 * trace, since the same EXPECT line runs for every row.
 */
#include "inspector/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace inspector {
namespace {

// Packs the flags into one string, so that one comparison covers them and a failure shows both
// sets. The letters come in the fixed order 1CUTGN, not in the order of the words: `-c -C -xyz1`
// gives "1C". read_to_end and edits are left out, so these cases say nothing about them.
std::string flags(const Options& o) {
  std::string s;
  if (o.single_line) s += '1';
  if (o.strip_comments) s += 'C';
  if (o.strip_unknown) s += 'U';
  if (o.strip_plain_text) s += 'T';
  if (o.strip_graphic_control) s += 'G';
  if (o.strip_netscape_loops) s += 'N';
  return s;
}

TEST(CommandLine, OptionWordsAndNames) {
  struct Case {
    const char* name;
    std::vector<std::string_view> words;  // after the program name
    std::string flags;
    const char* input;  // nullptr: none
    std::string output;
  };
  // A word that begins with a slash may be an option or a path, and a further slash or a dot
  // decides: `/nt` sets N and T, `/tmp/x` and `/in.gif` are names, and `/out` after a name shows
  // up as UT. An empty word still takes its place among the names, as the last two rows show.
  const Case cases[] = {
      {"a lone word is the input, whatever it begins with", {"-?"}, "", "-?", ""},
      {"a lone slash word too", {"/1a"}, "", "/1a", ""},
      {"letters in either case add up", {"-c", "-C", "-xyz1", "in.gif"}, "1C", "in.gif", ""},
      {"A sets the five strip flags, not 1", {"-a", "in.gif"}, "CUTGN", "in.gif", ""},
      {"slash words without a further slash or dot are options",
       {"/nt", "/1c", "/a", "in.gif"},
       "1CUTGN",
       "in.gif",
       ""},
      {"an absolute output path is a name",
       {"-a", "in.gif", "/home/me/out.gif"},
       "CUTGN",
       "in.gif",
       "/home/me/out.gif"},
      {"an absolute input path is a name",
       {"-c", "/data/in.gif", "out.gif"},
       "C",
       "/data/in.gif",
       "out.gif"},
      {"a dot after the slash makes a name", {"/in.gif", "/out"}, "UT", "/in.gif", ""},
      {"so does a second slash", {"/tmp/x", "//"}, "", "/tmp/x", "//"},
      {"a bare dash is standard input", {"-", "/", "out.gif"}, "", "-", "out.gif"},
      {"quiet and force are no flags of the walk", {"-qf1", "in.gif"}, "1", "in.gif", ""},
      {"options only", {"-1", "-c"}, "1C", nullptr, ""},
      {"names in any order", {"a", "-n", "b"}, "N", "a", "b"},
      {"an empty last name leaves no output", {"a", "-c", ""}, "C", "a", ""},
      {"an empty first name is the input", {"", "-g", "b"}, "G", "", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any word will do here: parse_command_line takes words[0] for the program's own name.
    std::vector<std::string_view> words{"quessa"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CommandLine cl = parse_command_line(words);
    EXPECT_FALSE(cl.no_arguments);
    EXPECT_FALSE(cl.usage_error());
    EXPECT_EQ(c.flags, flags(cl.options));
    // ASSERT, because the dereference below needs a value whenever the case has an input; a
    // failure ends the whole test, later rows included. An input of "" is a name that was given,
    // nullptr is no name at all.
    ASSERT_EQ(c.input != nullptr, cl.input_name.has_value());
    if (c.input) {
      EXPECT_EQ(c.input, *cl.input_name);
    }
    // The output has no such distinction: an empty second name and no second name both leave
    // output_name empty.
    EXPECT_EQ(c.output, cl.output_name);
  }
  // Kept out of the table, whose rows all expect no_arguments to be false.
  const std::vector<std::string_view> none{"quessa"};
  EXPECT_TRUE(parse_command_line(none).no_arguments);
}

// Three names, or a long word nobody knows, are usage errors: a wildcard or a mistyped option
// must not turn the last file into an output.
TEST(CommandLine, UsageErrorsAndWordsOfTheSuite) {
  struct Case {
    std::vector<std::string_view> words;
    bool usage_error, help, version, quiet;
    std::string_view ignored;
  };
  // Unknown letters are gathered in ignored_letters, while an unknown long word is an error.
  // `--json` needs something to list: alone it fails, with `--files-from list` it passes. `--check
  // -0 a.gif` fails because there is no list for the separator to split.
  const Case cases[] = {
      {{"a.gif", "b.gif", "c.gif"}, true, false, false, false, ""},
      {{"-a", "a.gif", "b.gif", "c.gif"}, true, false, false, false, ""},
      {{"--keep-all", "in", "out"}, true, false, false, false, ""},
      {{"--json"}, true, false, false, false, ""},
      {{"--help"}, false, true, false, false, ""},
      {{"in.gif", "--version"}, false, false, true, false, ""},
      {{"-q", "in.gif"}, false, false, false, true, ""},
      {{"-s", "a.gif", "b.gif"}, false, false, false, false, "s"},
      {{"-xyz1", "in.gif"}, false, false, false, false, "xyz"},
      // -0 is the list's NUL separator; the listing keeps it as a letter that means nothing.
      {{"-0", "a.gif", "b.gif"}, false, false, false, false, "0"},
      {{"--check", "--files-from", "-", "-0"}, false, false, false, false, ""},
      {{"--json", "--null", "--files-from", "list"}, false, false, false, false, ""},
      {{"--check", "-0", "a.gif"}, true, false, false, false, ""},
      {{"--null", "a.gif"}, true, false, false, false, ""},
      {{"--files-from", "list", "a.gif"}, true, false, false, false, ""},
      // --jobs N, 0 to 256, with --check or --json only.
      {{"--check", "--jobs", "0", "a.gif"}, false, false, false, false, ""},
      {{"--json", "a.gif", "--jobs", "256"}, false, false, false, false, ""},
      {{"--check", "--jobs", "257", "a.gif"}, true, false, false, false, ""},
      {{"--check", "--jobs", "-1", "a.gif"}, true, false, false, false, ""},
      {{"--check", "a.gif", "--jobs"}, true, false, false, false, ""},
      {{"--jobs", "4", "a.gif"}, true, false, false, false, ""},
  };
  for (const Case& c : cases) {
    // Rows that begin with the same word, such as the `--check` ones, read alike in a failure.
    SCOPED_TRACE(c.words[0]);
    std::vector<std::string_view> words{"quessa"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CommandLine cl = parse_command_line(words);
    EXPECT_EQ(c.usage_error, cl.usage_error());
    EXPECT_EQ(c.help, cl.long_words.help);
    EXPECT_EQ(c.version, cl.long_words.version);
    EXPECT_EQ(c.quiet, cl.quiet);
    EXPECT_EQ(c.ignored, cl.ignored_letters);
  }
}

TEST(CommandLine, FramesTakeOneGifAPatternWithOneNumberAndAKnownProfile) {
  struct Case {
    std::vector<std::string_view> words;
    bool usage_error;
  };
  // Apart from `-`, a pattern without a number passes only where a single frame is asked for:
  // `third.png` is accepted with `--frame 3` and refused without it. `-qf` goes with both
  // `--frames` and `--sheet`, but `-1` and `-c`, which belong to the listing and its copy, do not.
  const Case cases[] = {
      {{"--frames", "f-%03d.png", "a.gif"}, false},
      {{"--frames", "-", "--profile", "pillow", "a.gif"}, false},
      {{"--frame", "3", "--frames", "third.png", "-qf", "a.gif"}, false},
      {{"--frames", "third.png", "a.gif"}, true},          // no number, no --frame
      {{"--frames", "f-%d-%d.png", "a.gif"}, true},        // two numbers
      {{"--frames", "f-%s.png", "a.gif"}, true},           // not a number
      {{"--frames", "f-%d.png", "a.gif", "b.gif"}, true},  // two GIFs
      {{"--frames", "f-%d.png"}, true},                    // none
      {{"--frames", "-", "--profile", "firefox", "a.gif"}, true},
      {{"--frame", "0", "--frames", "-", "a.gif"}, true},  // frames count from 1
      {{"--frame", "2", "a.gif"}, true},                   // --frame without --frames
      {{"--frames", "-", "-1", "a.gif"}, true},
      {{"--frames", "-", "--check", "a.gif"}, true},
      {{"a.gif", "--frames"}, true},
      {{"--sheet", "all.png", "--profile", "pillow", "-qf", "a.gif"}, false},
      {{"--sheet", "-", "a.gif"}, false},
      {{"--sheet", "all.png", "--frames", "f-%d.png", "a.gif"}, true},  // one or the other
      {{"--sheet", "all.png", "--frame", "2", "a.gif"}, true},
      {{"--sheet", "all.png", "-c", "a.gif"}, true},
      {{"--sheet", "all.png", "a.gif", "b.gif"}, true},
      {{"a.gif", "--sheet"}, true},
  };
  for (const Case& c : cases) {
    // Reads two words, so a row needs at least that many.
    SCOPED_TRACE(std::string(c.words[0]) + " " + std::string(c.words[1]));
    std::vector<std::string_view> words{"quessa"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // Only the verdict is compared, so a row expected to fail should hold one mistake; with two,
    // it would still pass after one of the checks was lost.
    EXPECT_EQ(c.usage_error, parse_command_line(words).usage_error());
  }
}

TEST(FramePattern, NamesEachFrame) {
  struct Case {
    std::string_view pattern;
    std::uint64_t number;
    std::string_view want;  // "" for a pattern refused
  };
  // The width is a minimum: `%03d` turns 7 into 007 but leaves 1234 whole. `%2d` pads with zeros
  // too, so 3 becomes 03.
  const Case cases[] = {
      {"frame-%03d.png", 7, "frame-007.png"},
      {"frame-%03d.png", 1234, "frame-1234.png"},
      {"%d.png", 12, "12.png"},
      {"100%%-%2d.png", 3, "100%-03.png"},
      {"plain.png", 5, "plain.png"},
      {"f-%d%", 1, ""},
      {"f-%ld.png", 1, ""},
      {"f-%100d.png", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto p = parse_frame_pattern(c.pattern);
    // A refused pattern is null and compares as "", so a pattern that was accepted but gave an
    // empty name would look the same.
    EXPECT_EQ(c.want, p ? p->name(c.number) : "");
  }
}

}  // namespace
}  // namespace inspector
