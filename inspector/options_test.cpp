#include "inspector/options.h"

#include <gtest/gtest.h>

#include <vector>

namespace inspector {
namespace {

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
      {"a bare dash sets nothing", {"-", "/", "in.gif"}, "", "in.gif", ""},
      {"options only", {"-1", "-c"}, "1C", nullptr, ""},
      {"names in any order, the last output counts", {"a", "-n", "b", "c"}, "N", "a", "c"},
      {"an empty last name leaves no output", {"a", "b", ""}, "", "a", ""},
      {"an empty first name is the input", {"", "-g", "b"}, "G", "", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> words{"quessa"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const CommandLine cl = parse_command_line(words);
    EXPECT_FALSE(cl.no_arguments);
    EXPECT_EQ(c.flags, flags(cl.options));
    ASSERT_EQ(c.input != nullptr, cl.input_name.has_value());
    if (c.input) {
      EXPECT_EQ(c.input, *cl.input_name);
    }
    EXPECT_EQ(c.output, cl.output_name);
  }
  const std::vector<std::string_view> none{"quessa"};
  EXPECT_TRUE(parse_command_line(none).no_arguments);
}

}  // namespace
}  // namespace inspector
