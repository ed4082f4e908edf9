/*
 * Runs whole command lines through run() and compares the four things a user can see: the result
 * code, the listing, the messages and the files left on disk. The console is replaced by memory
 * sinks, while the GIFs are real files in a temporary folder. The fixture writes one small GIF as
 * in.gif, run_words() feeds words to the driver and cuts the banner off, and listing() supplies
 * the expected text by walking the same bytes without the driver. Tests that need other input
 * write their own files or overwrite in.gif.
 */
#include "inspector/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inspector/test_gif.h"
#include "inspector/test_messages.h"
#include "tests/test_kit.h"

namespace inspector {
namespace {

namespace fs = std::filesystem;
using test::final_line;
using test::Gif;
using test::kBannerEnd;
using test::warning;
using test_kit::read_file;
using test_kit::write_file;

// Compared byte for byte, spaces included, so a change to the driver's usage text must be repeated
// here. The text ends without a line feed, and the tests join final_line() straight onto it.
constexpr std::string_view kUsage =
    "\n    USAGE:     QUESSA [-<options>] inputGIF|- [outputGIF|-]\n"
    "               QUESSA --check [--files-from LIST|- [-0]] [--jobs N] [FILE]...\n"
    "               QUESSA --json [--check] [--files-from LIST|- [-0]] [--jobs N] [FILE]...\n\n"
    "    <options>  remove these:        1    Single line output\n"
    "      C    Comments               | U    Unknown extensions\n"
    "      T    Plain text extensions  | G    Graphic control extensions\n"
    "      N    Netscape loops         | A    All the above\n"
    "      Q    Quiet: no banner       | F    Overwrite the output";

// What one run left behind. The listing is kept whole, while the messages start after the banner,
// so expected strings can begin with the plan or the first error.
struct Ran {
  int code;
  std::string out;
  std::string err;  // after the banner
};

// Each test runs in a fresh directory of its own, so names are relative as users type them.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Later tests rely on where these blocks fall: screen at byte 6, colour table at 13, graphic
    // control at 19, comment at 27, loop extension at 35, image descriptor at 54, image data at
    // 64, Trailer at 70, 71 bytes in all. Adding or resizing a block here shifts the offsets in
    // their expected messages.
    gif_ = std::move(Gif()
                         .header()
                         .screen(2, 2, 0x80)
                         .color_table(2)
                         .graphic_control(0x04, 9, 0)
                         .comment({"note"})
                         .netscape_loop(3)
                         .image(0, 0, 2, 2, 0)
                         .raw({2})
                         .sub_block(3)
                         .terminator()
                         .trailer());
    write_file("in.gif", gif_.bytes());
  }
  // Puts the program's name in front, since run() expects it as words[0], and checks the banner on
  // each run. If the banner's end isn't found, the test is marked failed and the whole text is
  // returned uncut, so the later mismatch shows what was really printed. Words that turn the
  // banner off can't be tested through this helper.
  Ran run_words(std::vector<std::string_view> words, Terminals terminals = {}) {
    words.insert(words.begin(), "quessa");
    gifstream::MemorySink out, err;
    const int code = run(words, out, err, false, terminals);
    std::string e = test::as_text(err.bytes());
    EXPECT_TRUE(e.starts_with("\033[J\nQuessa 0.00, ")) << e;
    const auto end = e.find(kBannerEnd);
    EXPECT_NE(std::string::npos, end);
    return {code, test::as_text(out.bytes()),
            end == std::string::npos ? e : e.substr(end + kBannerEnd.size())};
  }
  // The expected listing comes from walking the bytes directly with the same options, so comparing
  // it with a run's output shows that the driver passes file, name and options through unchanged.
  // An error in the walk itself would appear on both sides and go unnoticed here.
  std::string listing(Options o = {}) { return test::inspect_bytes(gif_.bytes(), o).listing; }
  std::string input() const { return test::as_text(gif_.bytes()); }

  // Order matters: in_dir_ is built from dir_.path, so dir_ must be declared first. Members are
  // destroyed in reverse, so in_dir_ is gone before dir_ is. Both exist before SetUp() runs, which
  // is why in.gif can be written under a relative name.
  test_kit::TempDir dir_;
  test_kit::InFolder in_dir_{dir_.path};
  Gif gif_;
};

TEST_F(Driver, WithoutUsableInputPrintsTheUsage) {
  // With no words at all the code is 255; once there are words but no input that can be opened, it
  // is 254. Both print the usage.
  Ran r = run_words({});
  EXPECT_EQ(kNoArguments, r.code);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(std::string(kUsage) + final_line(255), r.err);

  r = run_words({"-?"});  // a lone word is a file name
  EXPECT_EQ(kNoInput, r.code);
  EXPECT_EQ("Input GIF \"-?\" cannot be opened: No such file or directory.\n" +
                std::string(kUsage) + final_line(254),
            r.err);

  // Option words alone name no file, so the plan is still printed, then the usage, with no message
  // about a file that can't be opened.
  r = run_words({"-1", "-c"});
  EXPECT_EQ(kNoInput, r.code);
  EXPECT_EQ("Quessa will be:\n  Stripping Comments from GIF stream.\n" + std::string(kUsage) +
                final_line(254),
            r.err);

  // A missing input: one line says why, and the named output is neither created nor emptied.
  r = run_words({"missing.gif", "out.gif"});
  EXPECT_EQ(kNoInput, r.code);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "Quessa will be:\n  Writing a new GIF file (out.gif).\n"
      "Input GIF \"missing.gif\" cannot be opened: No such file or directory.\n" +
          std::string(kUsage) + final_line(254),
      r.err);
  EXPECT_FALSE(fs::exists("out.gif"));
  write_file("keep.gif", gif_.bytes());
  // F would allow keep.gif to be replaced, so its unchanged bytes show that the missing input is
  // noticed before the output is opened for writing.
  r = run_words({"-cf", "nosuch.gif", "keep.gif"});
  EXPECT_EQ(kNoInput, r.code);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(input(), read_file("keep.gif"));
}

TEST_F(Driver, PlansListsAndCopies) {
  Ran r = run_words({"-a", "in.gif"});
  EXPECT_EQ(kOk, r.code);
  EXPECT_EQ(
      "Quessa will be:\n  Stripping Comments from GIF stream.\n"
      "  Stripping Unknown blocks from GIF stream.\n"
      "  Stripping Plain text blocks from GIF stream.\n"
      "  Stripping Graphic Control blocks from GIF stream.\n"
      "  Stripping Netscape Loops from GIF stream.\n" +
          final_line(0),
      r.err);
  // These five flags are what the single letter A must switch on; the plan above has one line for
  // each.
  Options all;
  all.strip_comments = all.strip_unknown = all.strip_plain_text = all.strip_graphic_control =
      all.strip_netscape_loops = true;
  EXPECT_EQ(listing(all), r.out);

  // Unknown letters are reported one by one in the order given, and the 1 after them still takes
  // effect.
  r = run_words({"-xyz1", "in.gif"});  // the single-line flag alone prints no plan
  EXPECT_EQ(
      "Option letter x means nothing; it is ignored.\n"
      "Option letter y means nothing; it is ignored.\n"
      "Option letter z means nothing; it is ignored.\n" +
          final_line(0),
      r.err);
  EXPECT_EQ(listing(test::single_line()), r.out);
  EXPECT_TRUE(r.out.starts_with("GIF Signature (GIF89a) verified for in.gif!\n"));

  r = run_words({"in.gif"});
  EXPECT_EQ(kOk, r.code);
  EXPECT_EQ(listing(), r.out);
}

// The plan names each edit; the listing is the input's, and the copy has the edits, the later
// --delay setting the frame.
TEST_F(Driver, PlansTheEditsAndListsTheInput) {
  // Two --delay settings overlap on frame 1: "1-=3" covers it and everything after, then "1=20"
  // names it alone. The later one wins, so the copy's graphic control holds 20. The input has no
  // AB\tCDEFG extension, so that option shows up in the plan but changes nothing in the copy.
  const Ran r = run_words({"--delay", "1-=3", "--delay", "1=20", "--loop", "none", "--comment", "a",
                           "--comment", "b", "--strip-app", "AB\tCDEFG", "in.gif", "out.gif"});
  EXPECT_EQ(kOk, r.code);
  EXPECT_EQ(
      "Quessa will be:\n  Writing a new GIF file (out.gif).\n"
      "  Stripping application extensions AB\tCDEFG from GIF stream.\n"
      "  Setting the delay of frames 1- to 3 hundredths of a second.\n"
      "  Setting the delay of frames 1 to 20 hundredths of a second.\n"
      "  Removing the loop extension.\n"
      "  Adding 2 comments before the Trailer.\n" +
          final_line(0),
      r.err);
  // Edits apply to the copy alone: the listing still shows the old delay and the loop extension,
  // and not the two added comments.
  EXPECT_EQ(listing(), r.out);
  // Built by the same calls as the input, with the delay now 20, the loop extension gone, and the
  // new comments placed before the Trailer in command-line order.
  const Gif want = std::move(Gif()
                                 .header()
                                 .screen(2, 2, 0x80)
                                 .color_table(2)
                                 .graphic_control(0x04, 20, 0)
                                 .comment({"note"})
                                 .image(0, 0, 2, 2, 0)
                                 .raw({2})
                                 .sub_block(3)
                                 .terminator()
                                 .comment({"a"})
                                 .comment({"b"})
                                 .trailer());
  EXPECT_EQ(test::as_text(want.bytes()), read_file("out.gif"));
}

// Three names are a usage error that touches no file: a wildcard must not copy the first file
// over the last.
TEST_F(Driver, ThreeNamesAreAUsageErrorThatWritesNothing) {
  write_file("last.gif", "GIF89a mine");
  // The option word doesn't count as a name, which leaves three. Both second.gif and last.gif are
  // checked, as either could be mistaken for the output.
  const Ran r = run_words({"-a", "in.gif", "second.gif", "last.gif"});
  EXPECT_EQ(kUsageError, r.code);
  EXPECT_EQ("quessa: three or more file names; one input and one output at most\n" +
                std::string(kUsage) + final_line(kUsageError),
            r.err);
  EXPECT_EQ("", r.out);
  EXPECT_FALSE(fs::exists("second.gif"));
  EXPECT_EQ("GIF89a mine", read_file("last.gif"));
}

// No copy is begun before the Header is accepted: the output is left exactly as it was, even
// where F lets the run replace it.
TEST_F(Driver, AHeaderThatFailsLeavesTheOutputAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Result want;
    std::string reason;
  };
  const Case kCases[] = {
      {"short",
       {'G', 'I', 'F', '8', '9'},
       kHeaderShort,
       "bad.gif:0: error: the file ends at byte 5 inside the Header [truncated]\n"},
      {"lower case", Gif().header("gif89a").screen(1, 1, 0).trailer().bytes(), kNotGif,
       "bad.gif:0: error: the file begins with \"gif\", not with the signature \"GIF\" "
       "[not-gif]\n"},
      {"version", Gif().header("GIF90a").screen(1, 1, 0).trailer().bytes(), kUnknownVersion,
       "bad.gif:3: error: \"90a\" is neither version 87a nor 89a [unknown-version]\n"},
  };
  write_file("keep.gif", gif_.bytes());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    write_file("bad.gif", c.bytes);
    // One output exists and the other doesn't, so the loop catches both emptying an old file and
    // creating a new one too early.
    for (const char* out : {"keep.gif", "new.gif"}) {
      const Ran r = run_words({"-f", "bad.gif", out});
      EXPECT_EQ(c.want, r.code);
      EXPECT_EQ("", r.out);  // no copy, so no warning about one
      EXPECT_EQ("Quessa will be:\n  Writing a new GIF file (" + std::string(out) + ").\n" +
                    c.reason + final_line(c.want),
                r.err);
    }
    EXPECT_EQ(input(), read_file("keep.gif"));
    EXPECT_FALSE(fs::exists("new.gif"));
  }
  // A Header accepted and a screen cut short: the copy exists, holds the Header, and is warned
  // about.
  std::vector<std::uint8_t> cut = gif_.bytes();
  // Nine bytes are the 6-byte Header plus 3 of the screen descriptor's 7. The Header alone reaches
  // the copy, so keep.gif shrinks from 71 bytes to the six of "GIF89a"; the partial descriptor
  // isn't written.
  cut.resize(9);
  write_file("cut.gif", cut);
  const Ran r = run_words({"-f", "cut.gif", "keep.gif"});
  EXPECT_EQ(kScreenDescriptorShort, r.code);
  EXPECT_TRUE(r.out.ends_with(warning("keep.gif")));
  EXPECT_EQ("GIF89a", read_file("keep.gif"));
}

// A failed walk says why in one line before the final line, and a missing Trailer is warned of
// with code 0; the listing is what it has always been.
TEST_F(Driver, AFailedWalkSaysWhyOnceBeforeTheFinalLine) {
  struct Case {
    const char* name;
    std::size_t keep;  // bytes of the input kept
    int junk_at;       // -1, or where a byte 0x63 replaces the input's
    Result want;
    std::string reason;
  };
  // Each cut is placed by the fixture's offsets. Keeping 30 bytes leaves 3 of the comment that
  // begins at 27, and keeping 58 leaves 4 of the 10-byte descriptor at 54. The junk case keeps the
  // full length and overwrites the byte at 54 that introduces the image.
  const Case kCases[] = {
      {"whole", 71, -1, kOk, ""},
      {"no Trailer", 70, -1, kOk,
       "in.gif:70: warning: the file ends at byte 70 with no Trailer [no-trailer]\n"},
      {"cut in a comment", 30, -1, kCutInsideBlock,
       "in.gif:27: error: the file ends at byte 30 inside the block that begins at byte 27 "
       "[truncated]\n"},
      {"cut in the screen", 10, -1, kScreenDescriptorShort,
       "in.gif:6: error: the file ends at byte 10 inside the Logical Screen Descriptor "
       "[truncated]\n"},
      {"cut in a descriptor", 58, -1, kImageDescriptorShort,
       "in.gif:54: error: the file ends at byte 58 inside the Image Descriptor that begins at "
       "byte 54 [truncated]\n"},
      {"junk", 71, 54, kUnknownBlock,
       "in.gif:54: error: byte 0x63 begins no block [unknown-block]\n"},
  };
  // The table above is only valid for this exact length, so the test stops here rather than
  // failing case after case with misleading offsets.
  ASSERT_EQ(71u, gif_.size());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = gif_.bytes();
    bytes.resize(c.keep);
    if (c.junk_at >= 0) bytes[static_cast<std::size_t>(c.junk_at)] = 0x63;
    write_file("in.gif", bytes);
    // Single-line form changes the listing but not the messages, so both forms must give the same
    // reason and code.
    for (const bool single : {false, true}) {
      const Ran r = single ? run_words({"-1", "in.gif"}) : run_words({"in.gif"});
      EXPECT_EQ(c.want, r.code);
      EXPECT_EQ(c.reason + final_line(c.want), r.err);
      Options o;
      o.single_line = single;
      EXPECT_EQ(test::inspect_bytes(bytes, o).listing, r.out);
    }
  }
}

TEST_F(Driver, NeverWritesOverItsInput) {
  ASSERT_EQ(0, ::link("in.gif", "hard.gif"));
  ASSERT_EQ(0, ::symlink("in.gif", "soft.gif"));
  // Four ways to reach the same file. Only the first matches by spelling, so comparing names
  // wouldn't be enough: "./in.gif" is another path, hard.gif another directory entry, and soft.gif
  // a link that must be followed.
  for (std::string_view output : {"in.gif", "./in.gif", "hard.gif", "soft.gif"}) {
    SCOPED_TRACE(output);
    const Ran r = run_words({"in.gif", output});
    EXPECT_EQ(kOutputIsInput, r.code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Quessa will be:\n  Writing a new GIF file (" + std::string(output) +
                  ").\nOutput GIF \"" + std::string(output) +
                  "\" is the input file itself: it is left untouched.\n" + final_line(239),
              r.err);
    EXPECT_EQ(input(), read_file("in.gif"));
  }
  // An input that cannot be read is not truncated either.
  write_file("locked.gif", gif_.bytes());
  // With no read permission the input can't be opened, yet the answer must still be kOutputIsInput
  // and not kNoInput. Permissions are restored before the comparison because read_file() needs
  // them.
  fs::permissions("locked.gif", fs::perms::none);
  if (::access("locked.gif", R_OK) != 0) {  // root reads anything
    EXPECT_EQ(kOutputIsInput, run_words({"locked.gif", "locked.gif"}).code);
    fs::permissions("locked.gif", fs::perms::owner_all);
    EXPECT_EQ(input(), read_file("locked.gif"));
  }
}

TEST_F(Driver, TakesOutputNamesOfAnyLength) {
  std::string name;
  while (name.size() < 300) name += std::string(60, 'd') + "/";
  // Each pass adds 61 characters, so five passes give 305 and the full name has 312. The
  // 60-character parts stay below the usual 255-byte limit for one file name, so it's the length
  // of the whole path that is tested.
  fs::create_directories(name);
  name += "out.gif";
  const Ran r = run_words({"in.gif", name});
  EXPECT_EQ(kOk, r.code);
  EXPECT_EQ(input(), read_file(name));
  EXPECT_NE(std::string::npos, r.err.find("  Writing a new GIF file (" + name + ").\n"));
}

TEST_F(Driver, AFailedCopyIsReportedAndTheListingGoesOn) {
  // On Linux /dev/full can be opened, but writes to it fail with "No space left on device". That
  // makes the copy fail after it has begun, so the listing runs to its end and is followed by the
  // warning about the copy.
  ASSERT_EQ(0, ::symlink("/dev/full", "full.gif"));
  Ran r = run_words({"in.gif", "full.gif"});
  EXPECT_EQ(kCopyFailed, r.code);
  EXPECT_EQ(listing() + warning("full.gif"), r.out);
  EXPECT_EQ(
      "Quessa will be:\n  Writing a new GIF file (full.gif).\n"
      "Output GIF \"full.gif\" cannot be written: No space left on device.\n" +
          final_line(241),
      r.err);

  // Here the failure comes at creation, because the folder doesn't exist. The code is the same as
  // for a failed write, but the message says "created" instead of "written".
  r = run_words({"in.gif", "nodir/out.gif"});
  EXPECT_EQ(kCopyFailed, r.code);
  EXPECT_EQ(listing(), r.out);  // no copy exists, so no warning about one
  EXPECT_EQ(
      "Quessa will be:\n  Writing a new GIF file (nodir/out.gif).\n"
      "Output GIF \"nodir/out.gif\" cannot be created: No such file or directory.\n" +
          final_line(241),
      r.err);
}

TEST_F(Driver, ShowsControlCharactersEscapedOnTerminalsOnly) {
  // Text from the file and names from the command line, each holding terminal controls.
  Gif gif = test::plain_start();
  // The comment is split in two sub-blocks, and the listing joins them with nothing between:
  // "title", the 0x07 byte, then "tab". The application name below is split in the source because
  // a \x escape takes in all hex digits that follow, so C, D, E and F would be swallowed.
  gif.comment({"\x1B]0;title\x07", "tab\there\r\nDEL\x7F"})
      .plain_text_head(0, 0, 8, 8, 8, 8, 1, 0)
      .text_sub_block("\x1B[2Jred")
      .terminator()
      .application_head(
          "AB\x1B"
          "CDEFG",
          "1\x08x")
      .terminator()
      .trailer();
  // The file is written and opened under its raw name; escaping affects only how the name is
  // shown.
  const std::string in = "in\x1B[1m.gif";
  write_file(in, gif.bytes());
  // The folder is never created, so each run fails to make the copy and the name appears twice in
  // the messages, in the plan and in the error. The literal is split because "d" is a hex digit.
  const std::string out =
      "no\x1B"
      "dir/out.gif";

  struct Case {
    const char* name;
    Terminals terminals;
    bool single_line;
    std::vector<std::string> listed;  // in the listing, in this order
    std::string err;                  // the plan and the message
  };
  // Stops before the system's reason, which is why the messages are compared by their beginning
  // only.
  const std::string raw_err = "Quessa will be:\n  Writing a new GIF file (" + out +
                              ").\nOutput GIF \"" + out + "\" cannot be created";
  const std::string escaped_err =
      "Quessa will be:\n  Writing a new GIF file (no\\x1Bdir/out.gif).\n"
      "Output GIF \"no\\x1Bdir/out.gif\" cannot be created";
  // The two streams are set independently: the last two cases make just one of them a terminal,
  // and only that one may be escaped. In escaped text the carriage return becomes \x0D, while tab
  // and line feed pass through.
  const Case cases[] = {
      {"a pipe gets the bytes as they are",
       {},
       false,
       {"verified for " + in + "!\n", "\x1B]0;title\x07tab\there\r\nDEL\x7F\n", "\x1B[2Jred\n",
        "found: \"AB\x1B"
        "CDEFG\" \"1\x08x\"\n"},
       raw_err},
      {"a terminal gets them escaped, tab and line feed kept",
       {.out = true, .err = true},
       false,
       {"verified for in\\x1B[1m.gif!\n", "\\x1B]0;title\\x07tab\there\\x0D\nDEL\\x7F\n",
        "\\x1B[2Jred\n",
        "found: \"AB\\x1B"
        "CDEFG\" \"1\\x08x\"\n"},
       escaped_err},
      {"in the single-line form too",
       {.out = true, .err = false},
       true,
       {"verified for in\\x1B[1m.gif!\n",
        "found: AB\\x1B"
        "CDEFG 1\\x08x\n"},
       raw_err},
      {"standard error on its own",
       {.out = false, .err = true},
       false,
       {"verified for " + in + "!\n"},
       escaped_err},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A lone "/" must be taken as an option word with no letters. If it counted as a file name
    // there would be three, and the run would end as a usage error.
    const Ran r = run_words({c.single_line ? "-1" : "/", in, out}, c.terminals);
    EXPECT_EQ(kCopyFailed, r.code);
    std::size_t at = 0;
    for (const std::string& want : c.listed) {
      const std::size_t found = r.out.find(want, at);
      EXPECT_NE(std::string::npos, found) << want << "\nin\n" << r.out;
      // Searching on from the end of the last match enforces the order of the listed strings.
      // After a miss the position stays put, so the remaining strings are still checked.
      if (found != std::string::npos) at = found + want.size();
    }
    if (c.terminals.out) {
      // Scans the whole listing, not just the strings named in the case, so a control character
      // let through anywhere else fails too.
      EXPECT_EQ(r.out.end(), std::find_if(r.out.begin(), r.out.end(), [](char ch) {
                  return textout::is_terminal_control(static_cast<unsigned char>(ch));
                }));
    }
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
}

}  // namespace
}  // namespace inspector
