// The built programs, run as a user would: exit status, output file, and both console streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_kit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;
using test_kit::read_file;
using test_kit::run_program;
using test_kit::RunOptions;
using test_kit::TempDir;
using test_kit::write_file;

const std::string kVornik = VORNIK;
const std::string kVornik16 = VORNIK16;

// The banner's wording is free; its last paragraph ends with this line.
constexpr std::string_view kBannerEnd = " them. It is included in the distribution archive.\n\n";

std::string after_banner(const std::string& err) {
  EXPECT_EQ(0u, err.rfind("\033[J\nVornik 0.02, ", 0)) << err;
  const auto at = err.find(kBannerEnd);
  if (at == std::string::npos) return "<no banner>" + err;
  return err.substr(at + kBannerEnd.size());
}

std::string progress(unsigned from, unsigned to) {
  std::string s;
  for (unsigned i = from; i <= to; ++i) s += "\rProcessing line #" + std::to_string(i) + "...";
  return s;
}

std::string return_line(int code) {
  return "\n\nVornik return code = " + std::to_string(code) + "\n";
}

// The first executable of that name in a folder of PATH; "" when there is none.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const auto colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    folders = colon == std::string_view::npos ? "" : folders.substr(colon + 1);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

constexpr std::string_view kMinimalScript =
    "setdocumentheader = GIF89a\n"
    "setlogicalscreendescriptor = 2 2 0 0 0 1 0 0\n"
    "setrgbcolortable = 2\n"
    "000000 FFFFFF\n"
    "endset\n"
    "setimagedescriptor = 0 0 2 2 0 0 0 0 2\n"
    "02 44 01\n"
    "endset\n"
    "seteoi\n";
constexpr std::string_view kMinimalGif16 =
    "GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF"
    "\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02\x44\x01\x00\x3B"sv;
const std::string kSignatureComment =
    std::string("\x21\xFE\x1F", 3) + "GIF constructed by Vornik 0.02." + std::string(1, '\0');

TEST(BuilderCommandLine, CompilesAScriptInBothBuilds) {
  TempDir dir;
  write_file(dir / "a.script", kMinimalScript);
  const auto r = run_program({kVornik, "a.script", "a.gif"}, {.cwd = dir.path.string()});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(progress(1, 9) + "\n", r.out);
  EXPECT_EQ(return_line(0), after_banner(r.err));
  std::string want(kMinimalGif16);
  want.insert(want.size() - 1, kSignatureComment);
  EXPECT_EQ(want, read_file(dir / "a.gif"));

  const auto r16 =
      run_program({kVornik16, "a.script", "b.gif", "ignored"}, {.cwd = dir.path.string()});
  EXPECT_EQ(0, r16.status);
  EXPECT_EQ(std::string(kMinimalGif16), read_file(dir / "b.gif"));
}

// --max-pixels N sets the limit of setimagepixels in both builds; an image above it is refused
// with a code of its own, and memory that cannot be had is said to be that.
TEST(BuilderCommandLine, APixelLimitAndMemoryThatRunsOut) {
  TempDir dir;
  const std::string square =
      "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 2 2 0 0 0 0 0 0\n"
      "setimagepixels = 0 0 2 2 0 0 1 0 2\n00 01\n02 03\nendset\nseteoi\n";
  write_file(dir / "square.script", square);
  for (const std::string& program : {kVornik, kVornik16}) {
    SCOPED_TRACE(program);
    const RunOptions in_dir{.cwd = dir.path.string()};
    EXPECT_EQ(
        0,
        run_program({program, "-q", "--max-pixels", "4", "square.script", "a.gif"}, in_dir).status);
    const auto r =
        run_program({program, "-q", "--max-pixels", "3", "square.script", "b.gif"}, in_dir);
    EXPECT_EQ(199, r.status);
    EXPECT_NE(std::string::npos,
              r.err.find("setimagepixels: 2 x 2 = 4 pixels, more than the limit of 3.\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "b.gif"));
    for (const auto& bad : {std::vector<std::string>{"--max-pixels"},
                            {"--max-pixels", "0"},
                            {"--max-pixels", "4x"}}) {
      std::vector<std::string> args{program};
      args.insert(args.end(), bad.begin(), bad.end());
      args.insert(args.end(), {"square.script", "c.gif"});
      const auto u = run_program(args, in_dir);
      EXPECT_EQ(255, u.status);
      EXPECT_NE(std::string::npos, u.err.find("--max-pixels takes a count of pixels")) << u.err;
      EXPECT_FALSE(fs::exists(dir / "c.gif"));
    }
  }
#if !defined(__SANITIZE_ADDRESS__)  // whose shadow memory no such limit leaves room for
  // An interlaced image is held whole: 4 GiB that a limit of 1 GiB of address space denies.
  write_file(dir / "huge.script",
             "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
             "setimagepixels = 0 0 65535 65535 0 0 1 0 2\n00\n");
  const auto r = run_program({"/bin/sh", "-c",
                              "ulimit -v 1048576 && exec \"$0\" -q --max-pixels 5000000000 "
                              "huge.script huge.gif",
                              kVornik},
                             {.cwd = dir.path.string()});
  EXPECT_EQ(198, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("The run found no memory for what it had to hold"))
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "huge.gif"));
#endif
}

TEST(BuilderCommandLine, ShippedExamplesCompile) {
  TempDir dir;
  for (const char* name : {"minimal", "still", "animation"}) {
    SCOPED_TRACE(name);
    const std::string script = std::string(EXAMPLES_DIR) + "/" + name + ".script";
    EXPECT_EQ(0, run_program({kVornik, script, (dir / "x.gif").string()}).status);
    EXPECT_EQ(0, run_program({kVornik16, script, (dir / "y.gif").string()}).status);
    EXPECT_EQ("GIF89a", read_file(dir / "y.gif").substr(0, 6));
  }
}

TEST(BuilderCommandLine, UsageWithFewerThanTwoNames) {
  TempDir dir;
  for (auto args : {std::vector<std::string>{kVornik}, {kVornik, "only.script"}}) {
    const auto r = run_program(args, {.cwd = dir.path.string()});
    EXPECT_EQ(255, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("\n    USAGE:     VORNIK inputScript outputGIF" + return_line(255),
              after_banner(r.err));
  }
  EXPECT_TRUE(fs::is_empty(dir.path));
}

constexpr std::string_view kUnknownWords =
    "An unknown statement: no keyword begins the line in its first column.";
constexpr std::string_view kEndsAfterScreenWords =
    "The script ends before or with setlogicalscreendescriptor and its color table: it must go on "
    "after them.";

// The error report: the line, what went wrong there, and the output's removal.
std::string report(unsigned line, std::string_view words, std::string_view removal) {
  return "\nError on or around line #" + std::to_string(line) + ".\n" + std::string(words) + "\n" +
         std::string(removal) + "\n";
}

// A failed run: the report names the line and what was wrong, the output is removed.
struct FailureCase {
  const char* name;
  std::string_view script;
  int code;
  unsigned line;
  std::string_view words;
  std::string want_out;
  std::string_view stderr_before_report = "";
};

TEST(BuilderCommandLine, FailedRunsReportTheLineAndRemoveTheOutput) {
  const FailureCase kCases[] = {
      {"empty script", "", 201, 0,
       "The script ended before a setdocumentheader statement was compiled.", ""},
      {"header alone", "setdocumentheader = GIF89a\n", 202, 1, kEndsAfterScreenWords,
       progress(1, 1)},
      {"screen without line feed",
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0", 202, 2,
       kEndsAfterScreenWords, progress(1, 2)},
      {"header without separator", "setdocumentheader GIF89a\n", 253, 1,
       "setdocumentheader: no = separator word after the keyword.", progress(1, 1)},
      {"second header",
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n\n"
       "setdocumentheader = GIF89a\n",
       229, 4, "A second setdocumentheader statement: a script has one, at its start.",
       progress(1, 4) + "\n"},
      {"blank line",
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n  \n", 226, 3,
       kUnknownWords, progress(1, 3) + "\n", "\n  \n"},
      {"graphic control short",
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setgraphiccontrolblock = 1 0 2 10\n",
       240, 3, "setgraphiccontrolblock: fewer than five numbers in the value part.",
       progress(1, 3) + "\n"},
      {"image and its table share 246",
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setimagedescriptor = 0 0 1 1 0 0 0 1 2\nsetrgbcolortable 2\n",
       246, 4,
       "setimagedescriptor, color table section: no = separator word after the setrgbcolortable "
       "keyword.",
       progress(1, 3) + "\n"},  // the 16-bit build: no message while the table is looked for
      {"plain text line counted",
       "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       "setplaintext = 0 0 0 0 0 0 0 0\ntext\nsetcomment\n",
       238, 5, "setcomment: no = separator word after the keyword.",
       progress(1, 3) + progress(5, 5) + "\n"},  // no message for the text line
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "s", c.script);
    const auto r = run_program({kVornik16, "s", "out.gif"}, {.cwd = dir.path.string()});
    EXPECT_EQ(c.code, r.status);
    EXPECT_EQ(std::string(c.stderr_before_report) +
                  report(c.line, c.words, "out.gif will be deleted.") + return_line(c.code),
              after_banner(r.err));
    EXPECT_EQ(c.want_out, r.out);
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
    EXPECT_EQ(std::string(c.script), read_file(dir / "s"));
  }
}

TEST(BuilderCommandLine, StreamsKeepTheirOrderInOnePipe) {
  TempDir dir;
  write_file(dir / "s",
             "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
             "setplaintext = 0 0 0 0 0 0 0 0\ntext\nbad\n");
  const auto r = run_program({kVornik, "s", "o.gif"}, {.combined = true, .cwd = dir.path.string()});
  EXPECT_EQ(226, r.status);
  EXPECT_EQ(progress(1, 3) + progress(4, 4) + progress(5, 5) + "\nbad\n\n" +
                report(5, kUnknownWords, "o.gif will be deleted.") + return_line(226),
            after_banner(r.out));
}

// Warnings go to standard error in their place among the progress messages; the GIF is written
// and the run succeeds.
TEST(BuilderCommandLine, WarningsKeepTheGifAndTheCode) {
  TempDir dir;
  write_file(dir / "s",
             "setdocumentheader = GIF89a\nsetcomment = early\n"
             "setlogicalscreendescriptor = 1 1 1 0 0 1 0 0\nsetrgbcolortable = 4\n000000 FFFFFF\n"
             "endset\nseteoi\n");
  for (const std::string& program : {kVornik, kVornik16}) {
    SCOPED_TRACE(program);
    const auto r =
        run_program({program, "s", "o.gif"}, {.combined = true, .cwd = dir.path.string()});
    EXPECT_EQ(0, r.status);
    const std::string table_progress = program == kVornik ? progress(4, 4) : "";
    EXPECT_EQ(progress(1, 2) +
                  "\nWarning on line #2: setcomment before setlogicalscreendescriptor is passed "
                  "over, not compiled.\n" +
                  progress(3, 3) + table_progress + progress(5, 6) +
                  "\nWarning on line #6: the color table has 2 entries, but the size value 1 of "
                  "setlogicalscreendescriptor on line #3 declares 4.\n" +
                  progress(7, 7) + "\n" + return_line(0),
              after_banner(r.out));
    EXPECT_EQ("GIF89a", read_file(dir / "o.gif").substr(0, 6));
  }
}

TEST(BuilderCommandLine, OutputThatCannotBeOpened) {
  TempDir dir;
  write_file(dir / "s", kMinimalScript);
  // One line names the file and gives the system's reason, before the return code line.
  struct Case {
    const char* out;
    const char* reason;
  };
  for (const Case c :
       {Case{"missing/dir/o.gif", "No such file or directory"}, Case{".", "Is a directory"}}) {
    SCOPED_TRACE(c.out);
    const auto r = run_program({kVornik, "s", c.out}, {.cwd = dir.path.string()});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("Output GIF \"" + std::string(c.out) + "\" cannot be created: " + c.reason + ".\n" +
                  return_line(254),
              after_banner(r.err));
  }
  const auto missing =
      run_program({kVornik, "nothing.script", "o.gif"}, {.cwd = dir.path.string()});
  EXPECT_EQ(254, missing.status);
  EXPECT_EQ(
      "Script \"nothing.script\" cannot be opened: No such file or directory.\n" + return_line(254),
      after_banner(missing.err));
  EXPECT_FALSE(fs::exists(dir / "o.gif"));
  EXPECT_EQ(std::string(kMinimalScript), read_file(dir / "s"));
}

// The words that run a program as the user nobody, for checks that permissions do not make
// for root; none when this is not root, and none when nobody cannot run the programs here.
std::vector<std::string> as_nobody() {
  const std::string setpriv = on_path("setpriv");
  if (::geteuid() != 0 || setpriv.empty()) return {};
  std::vector<std::string> words = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  auto usage = words;
  usage.push_back(kVornik);
  return run_program(usage).status == 255 ? words : std::vector<std::string>{};
}

// A script that cannot be opened creates no output, and an output that cannot be created ends
// the run; the first cases bind root as well as anyone, the permission cases run as nobody
// when the test runs as root.
TEST(BuilderCommandLine, AScriptOrAnOutputThatCannotBeOpened) {
  const std::vector<std::string> nobody = as_nobody();
  TempDir dir;
  fs::permissions(dir.path, fs::perms::all);  // anyone may create the output, were it tried
  write_file(dir / "s", kMinimalScript);
  fs::create_symlink("loop", dir / "loop");
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  write_file(dir / "unreadable", kMinimalScript);
  fs::permissions(dir / "unreadable", fs::perms::none);
  struct Case {
    const char* script;
    const char* out;
    bool binds_root;
    const char* report;
  };
  for (const Case c : {
           Case{"loop", "o.gif", true,
                "Script \"loop\" cannot be opened: Too many levels of symbolic links."},
           Case{"s/inner", "o.gif", true, "Script \"s/inner\" cannot be opened: Not a directory."},
           Case{"s", "s/o.gif", true, "Output GIF \"s/o.gif\" cannot be created: Not a directory."},
           Case{"unreadable", "o.gif", false,
                "Script \"unreadable\" cannot be opened: Permission denied."},
           Case{"s", "locked/o.gif", false,
                "Output GIF \"locked/o.gif\" cannot be created: Permission denied."},
       }) {
    SCOPED_TRACE(std::string(c.script) + " " + c.out);
    std::vector<std::string> words = c.binds_root ? std::vector<std::string>{} : nobody;
    if (!c.binds_root && ::geteuid() == 0 && nobody.empty()) continue;  // no one to be but root
    words.insert(words.end(), {kVornik, c.script, c.out});
    const auto r = run_program(words, {.cwd = dir.path.string()});
    EXPECT_EQ(254, r.status);
    EXPECT_EQ(c.report + "\n"s + return_line(254), after_banner(r.err));
    EXPECT_FALSE(fs::exists(dir / "o.gif"));
    EXPECT_FALSE(fs::exists(dir / "locked" / "o.gif"));
    EXPECT_EQ(std::string(kMinimalScript), read_file(dir / "s"));
  }
}

TEST(BuilderCommandLine, RefusesToWriteOverItsOwnScript) {
  TempDir dir;
  write_file(dir / "s", kMinimalScript);
  fs::create_hard_link(dir / "s", dir / "hard");
  fs::create_symlink("s", dir / "soft");
  for (const char* out : {"s", "./s", "hard", "soft"}) {
    SCOPED_TRACE(out);
    for (const std::string& program : {kVornik, kVornik16}) {
      const auto r = run_program({program, "s", out}, {.cwd = dir.path.string()});
      EXPECT_EQ(254, r.status);
      EXPECT_EQ("Output GIF \"" + std::string(out) +
                    "\" cannot be created: it is the script itself.\n" + return_line(254),
                after_banner(r.err));
      EXPECT_EQ(std::string(kMinimalScript), read_file(dir / "s"));
    }
  }
}

TEST(BuilderCommandLine, DevicesAreNeverRemoved) {
  TempDir dir;
  write_file(dir / "bad", "nothing to compile\n");
  const auto r = run_program({kVornik, "bad", "/dev/null"}, {.cwd = dir.path.string()});
  EXPECT_EQ(201, r.status);
  EXPECT_EQ(report(1, "The script ended before a setdocumentheader statement was compiled.",
                   "/dev/null is not a file this run made; it is left in place.") +
                return_line(201),
            after_banner(r.err));
  struct stat st;
  ASSERT_EQ(0, ::stat("/dev/null", &st));
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

constexpr std::string_view kOutputFailedWords =
    "A write to the output failed: a write that no statement tests, a flush or the close.";

TEST(BuilderCommandLine, AFullDeviceIsAFailedRun) {
  TempDir dir;
  write_file(dir / "s", kMinimalScript);
  const auto r = run_program({kVornik, "s", "/dev/full"}, {.cwd = dir.path.string()});
  EXPECT_EQ(203, r.status);
  EXPECT_EQ(report(9, kOutputFailedWords,
                   "Output GIF \"/dev/full\" cannot be written: No space left on device.\n"
                   "/dev/full is not a file this run made; it is left in place.") +
                return_line(203),
            after_banner(r.err));
}

std::string big_raster_script(int lines) {
  std::string s = std::string(kMinimalScript.substr(0, kMinimalScript.find("02 44 01")));
  std::string line = "FF";
  for (int i = 0; i < 255; ++i) line += " 5A";
  line += '\n';
  for (int i = 0; i < lines; ++i) s += line;
  return s + "endset\nseteoi\n";
}

TEST(BuilderCommandLine, AFileSizeLimitIsAFailedRun) {
  TempDir dir;
  // Small: everything fits the output buffer, the failure shows at the final flush.
  write_file(dir / "small", kMinimalScript);
  auto r =
      run_program({kVornik, "small", "o.gif"}, {.file_size_limit = 10, .cwd = dir.path.string()});
  EXPECT_EQ(203, r.status);
  EXPECT_EQ(report(9, kOutputFailedWords,
                   "Output GIF \"o.gif\" cannot be written: File too large.\n"
                   "o.gif will be deleted.") +
                return_line(203),
            after_banner(r.err));
  EXPECT_FALSE(fs::exists(dir / "o.gif"));

  // Large: a sub-block write meets it.
  write_file(dir / "large", big_raster_script(1000));
  r = run_program({kVornik, "large", "o.gif"},
                  {.file_size_limit = 100000, .cwd = dir.path.string()});
  EXPECT_EQ(241, r.status);
  EXPECT_NE(std::string::npos,
            after_banner(r.err).find("setimagedescriptor, data sub-block section: a sub-block "
                                     "could not be written.\nOutput GIF \"o.gif\" cannot be "
                                     "written: File too large.\no.gif will be deleted.\n"));
  EXPECT_FALSE(fs::exists(dir / "o.gif"));
}

TEST(BuilderCommandLine, AScriptThatCannotBeReadIsNotAnEmptyOne) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  const auto r = run_program({kVornik, "folder", "o.gif"}, {.cwd = dir.path.string()});
  EXPECT_EQ(204, r.status);
  EXPECT_EQ(report(0, "The script could not be read: a read error.", "o.gif will be deleted.") +
                return_line(204),
            after_banner(r.err));
  EXPECT_FALSE(fs::exists(dir / "o.gif"));
}

TEST(BuilderCommandLine, BlocksReachTheFileBeforeTheBuilderWaits) {
  TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::atomic<int> pid{0};
  std::thread feeder([&] {
    std::ofstream in(fifo, std::ios::binary);
    in << "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
          "setcomment = hello\n"
       << std::flush;
    // The three blocks must be in the file once the builder waits for more.
    EXPECT_TRUE(test_kit::wait_until_child_waits(pid, SYS_read, fifo));
    EXPECT_EQ(6u + 7 + 9, read_file(dir / "o.gif").size());
    in << "seteoi\n";
  });
  const auto r = run_program({kVornik16, "/dev/stdin", "o.gif"},
                             {.cwd = dir.path.string(), .stdin_path = fifo.string(), .pid = &pid});
  feeder.join();
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(6u + 7 + 9 + 1, read_file(dir / "o.gif").size());
}

// SIGINT, SIGTERM and SIGHUP alike: 205, the report, and no partial GIF under any name.
TEST(BuilderCommandLine, AnInterruptedRunLeavesNoOutput) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    test_kit::RunResult r;
    std::atomic<int> pid{0};
    std::thread runner([&] {
      r = run_program({kVornik, "fifo", "o.gif"}, {.cwd = dir.path.string(), .pid = &pid});
    });
    std::ofstream in(fifo, std::ios::binary);
    in << "setdocumentheader = GIF89a\nsetlogicalscreendescriptor = 1 1 0 0 0 0 0 0\n"
       << std::flush;
    for (int i = 0; i < 6000 && read_file(dir / "o.gif").size() < 13; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(test_kit::wait_until_child_waits(pid, SYS_read, fifo));
    ASSERT_TRUE(test_kit::signal_child(pid, signal));
    runner.join();
    EXPECT_EQ(205, r.status);
    EXPECT_EQ(report(2, "Interrupted by SIGINT, SIGTERM or SIGHUP.", "o.gif will be deleted.") +
                  return_line(205),
              after_banner(r.err));
    EXPECT_FALSE(fs::exists(dir / "o.gif"));
  }
}

std::string built_gif(const std::string& program, std::string_view script) {
  TempDir dir;
  write_file(dir / "s", script);
  EXPECT_EQ(0, run_program({program, "s", "o.gif"}, {.cwd = dir.path.string()}).status);
  return read_file(dir / "o.gif");
}

TEST(BuilderCommandLine, ADashReadsTheScriptFromStandardInput) {
  TempDir dir;
  const std::string script = big_raster_script(300);
  write_file(dir / "s", script);
  const auto r = run_program({kVornik16, "-", "o.gif"},
                             {.cwd = dir.path.string(), .stdin_path = (dir / "s").string()});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(built_gif(kVornik16, script), read_file(dir / "o.gif"));
  // The same file on standard input and as output is refused like any script.
  const auto same = run_program({kVornik16, "-", "s"},
                                {.cwd = dir.path.string(), .stdin_path = (dir / "s").string()});
  EXPECT_EQ(254, same.status);
  EXPECT_EQ(script, read_file(dir / "s"));
}

// Progress is best effort: a standard output that nobody reads or that is full never stops a
// build nor touches its GIF.
TEST(BuilderCommandLine, AClosedOrFullStandardOutputIsNoFailure) {
  const std::string script = big_raster_script(3000);
  const std::string want = built_gif(kVornik, script);
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed pipe" : "/dev/full");
    TempDir dir;
    write_file(dir / "s", script);
    const auto r = run_program({kVornik, "s", "o.gif"}, {.cwd = dir.path.string(),
                                                         .stdout_path = closed ? "" : "/dev/full",
                                                         .stdout_closed = closed});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(return_line(0), after_banner(r.err));
    EXPECT_EQ(want, read_file(dir / "o.gif"));
  }
}

// The output is standard output itself: no progress text is mixed into the GIF.
TEST(BuilderCommandLine, AnOutputThatIsStandardOutputGetsTheGifAlone) {
  TempDir dir;
  write_file(dir / "s", kMinimalScript);
  const auto r = run_program({kVornik16, "s", "/dev/stdout"},
                             {.cwd = dir.path.string(), .stdout_path = (dir / "x.gif").string()});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(std::string(kMinimalGif16), read_file(dir / "x.gif"));
  // Into a pipe: the GIF alone, through a pipe enlarged for it.
  const auto piped = run_program({kVornik16, "s", "/dev/stdout"}, {.cwd = dir.path.string()});
  EXPECT_EQ(0, piped.status);
  EXPECT_EQ(std::string(kMinimalGif16), piped.out);
  long most = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  if (most >= 1 << 20) {
    EXPECT_EQ(1 << 20, piped.out_pipe_size);
  }
}

// A FIFO is opened for writing only: the build waits for its reader, who gets the whole GIF.
TEST(BuilderCommandLine, AFifoOutputWaitsForItsReader) {
  const std::string want = built_gif(kVornik, big_raster_script(10));
  TempDir dir;
  write_file(dir / "s", big_raster_script(10));
  const fs::path fifo = dir / "out.fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::atomic<bool> done{false};
  std::atomic<int> pid{0};
  test_kit::RunResult r;
  std::thread runner([&] {
    r = run_program({kVornik, "s", "out.fifo"}, {.cwd = dir.path.string(), .pid = &pid});
    done = true;
  });
  // Opened while the builder waits in its open: a reader that came and went before that would
  // leave it writing into a FIFO that nobody reads.
  EXPECT_TRUE(test_kit::wait_until_child_waits(pid, SYS_openat));
  std::string got;
  // Opened without waiting, so that a builder that did not wait cannot hang the test.
  while (got.empty() && !done) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ::fcntl(fd, F_SETFL, 0);
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  runner.join();
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(want, got);
}

// An output another run is writing (it holds the lock) is refused at once and left untouched.
TEST(BuilderCommandLine, AnOutputInUseIsRefused) {
  TempDir dir;
  write_file(dir / "s", kMinimalScript);
  write_file(dir / "o.gif", "being written");
  const int fd = ::open((dir / "o.gif").c_str(), O_RDWR);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));
  const auto r = run_program({kVornik, "s", "o.gif"}, {.cwd = dir.path.string()});
  ::close(fd);
  EXPECT_EQ(254, r.status);
  EXPECT_EQ(
      "Output GIF \"o.gif\" cannot be created: another run is writing it.\n" + return_line(254),
      after_banner(r.err));
  EXPECT_EQ("being written", read_file(dir / "o.gif"));
}

// Two builds at once into one name: one writes its GIF whole, the other refuses.
TEST(BuilderCommandLine, TwoBuildsIntoOneOutput) {
  TempDir dir;
  write_file(dir / "s", kMinimalScript);
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  test_kit::RunResult first;
  std::thread runner([&] {
    first = run_program({kVornik16, "fifo", "o.gif"}, {.cwd = dir.path.string()});
  });
  std::ofstream in(fifo, std::ios::binary);
  in << "setdocumentheader = GIF89a\n" << std::flush;
  for (int i = 0; i < 6000 && read_file(dir / "o.gif").size() < 6; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto second = run_program({kVornik16, "s", "o.gif"}, {.cwd = dir.path.string()});
  EXPECT_EQ(254, second.status);
  in << kMinimalScript.substr(kMinimalScript.find('\n') + 1) << std::flush;
  in.close();
  runner.join();
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(std::string(kMinimalGif16), read_file(dir / "o.gif"));
}

// A failed build leaves no partial GIF behind a link: the file is emptied; a second hard link
// goes, a symbolic link stays (it may be /dev/stdout), with the "left in place" line.
TEST(BuilderCommandLine, AFailedBuildThroughALinkLeavesNoPartialGif) {
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "second hard link");
    TempDir dir;
    write_file(dir / "s", "setdocumentheader = GIF89a\n");
    write_file(dir / "real.gif", "GIF89a old");
    if (symbolic) {
      fs::create_symlink("real.gif", dir / "link.gif");
    } else {
      fs::create_hard_link(dir / "real.gif", dir / "link.gif");
    }
    const auto r = run_program({kVornik, "s", "link.gif"}, {.cwd = dir.path.string()});
    EXPECT_EQ(202, r.status);
    EXPECT_NE(std::string::npos,
              r.err.find(symbolic ? "link.gif is not a file this run made; it is left in place.\n"
                                  : "link.gif will be deleted.\n"));
    EXPECT_EQ(symbolic, fs::exists(fs::symlink_status(dir / "link.gif")));
    EXPECT_EQ("", read_file(dir / "real.gif"));
  }
  // Standard output redirected into a file and named through a link like /dev/stdout (one of
  // our own, so that a fault cannot remove the system's): the link stays, the file is emptied.
  TempDir dir;
  write_file(dir / "s", "setdocumentheader = GIF89a\n");
  fs::create_symlink("/proc/self/fd/1", dir / "stdout");
  const auto r = run_program({kVornik, "s", "stdout"},
                             {.cwd = dir.path.string(), .stdout_path = (dir / "f.gif").string()});
  EXPECT_EQ(202, r.status);
  EXPECT_TRUE(fs::is_symlink(dir / "stdout"));
  EXPECT_EQ("", read_file(dir / "f.gif"));
}

// A script in a regular file never waits: the GIF and the progress text are written in full
// buffers, not flushed before every read of the script.
TEST(BuilderCommandLine, AScriptFileIsReadWithoutFlushes) {
  const std::string strace = on_path("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not on the PATH (Debian's strace)";
  TempDir dir;
  write_file(dir / "s", big_raster_script(1500));  // 1.1 MB of script, 384 KB of GIF
  // The leak checker of a sanitized build cannot run under a tracer; the rest of it can.
  const auto r = run_program({strace, "-o", "log", "-e", "trace=openat,write,close", "-E",
                              "ASAN_OPTIONS=detect_leaks=0", kVornik, "s", "o.gif"},
                             {.cwd = dir.path.string()});
  if (r.status != 0) GTEST_SKIP() << "strace cannot trace here: " << r.err.substr(0, 200);
  const std::string log = read_file(dir / "log");
  const auto at = log.find("\"o.gif\", ");
  ASSERT_NE(std::string::npos, at);
  const auto fd_at = log.find(" = ", at) + 3;
  const std::string gif_fd = log.substr(fd_at, log.find('\n', fd_at) - fd_at);
  // Writes to the GIF while it is open: a sanitizer's own probes reuse the number later.
  const auto closed = log.find("\nclose(" + gif_fd + ")", at);
  auto count = [&](const std::string& call, std::size_t from, std::size_t end) {
    int n = 0;
    for (std::size_t p = from; (p = log.find("\n" + call, p)) < end; ++p) ++n;
    return n;
  };
  const auto gif_size = fs::file_size(dir / "o.gif");
  EXPECT_LE(count("write(" + gif_fd + ",", at, closed), static_cast<int>(gif_size / 65536 + 2));
  EXPECT_LE(count("write(1,", 0, std::string::npos), 2);
}

}  // namespace
