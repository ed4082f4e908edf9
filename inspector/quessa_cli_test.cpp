// Runs the built quessa as a user would, in a directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBannerEnd =
    " file for later viewing or specify an output file to copy the GIF.\n";

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::string read_all(int fd) {
  std::string s;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return s;
}

struct Ran {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string out, err, both;
};

// Runs quessa with `args` in `dir`; `file_size_limit` > 0 sets the process's file-size limit.
Ran run_quessa(const fs::path& dir, std::vector<std::string> args, bool merged = false,
               rlim_t file_size_limit = 0) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(out[1], 1);
    ::dup2(merged ? out[1] : err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    if (file_size_limit > 0) {
      const rlimit limit{file_size_limit, file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(QUESSA_PATH)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(QUESSA_PATH, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Ran r;
  // Small outputs: reading one pipe fully before the other cannot block the child.
  r.out = read_all(out[0]);
  r.err = read_all(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (merged) std::swap(r.out, r.both);
  return r;
}

class Quessa : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quessa_cli_XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(tmpl.data()));
    dir_ = tmpl;
    fs::copy_file(fs::path(INSPECTOR_TESTDATA) / "every_block.gif", dir_ / "every_block.gif");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Quessa, ListsAGifAsItsGoldenListings) {
  const std::string testdata = INSPECTOR_TESTDATA;
  Ran r = run_quessa(dir_, {"every_block.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(read_file(testdata + "/every_block.normal.txt"), r.out);
  EXPECT_TRUE(r.err.ends_with(std::string(kBannerEnd) + "\n\nQUESSA return code = 0\n"));

  r = run_quessa(dir_, {"-1", "every_block.gif", "copy.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(read_file(testdata + "/every_block.single.txt"), r.out);
  EXPECT_EQ(read_file(dir_ / "every_block.gif"), read_file(dir_ / "copy.gif"));
}

TEST_F(Quessa, KeepsTheOrderOfBothStreamsInOnePipe) {
  // Junk after the first blocks: listing, warning and final line all come out.
  std::string gif = read_file(dir_ / "every_block.gif");
  gif.resize(60);
  gif += '\x07';
  std::ofstream(dir_ / "junk.gif", std::ios::binary) << gif;
  const Ran apart = run_quessa(dir_, {"-c", "junk.gif", "out.gif"});
  EXPECT_EQ(248, apart.status);
  const Ran merged = run_quessa(dir_, {"-c", "junk.gif", "out.gif"}, true);
  EXPECT_EQ(248, merged.status);
  const std::string final_line = "\n\nQUESSA return code = 248\n";
  ASSERT_TRUE(apart.err.ends_with(final_line));
  const std::string before_final = apart.err.substr(0, apart.err.size() - final_line.size());
  EXPECT_EQ(before_final + apart.out + final_line, merged.both);
  EXPECT_TRUE(apart.out.ends_with(
      "*** Unknown block type (07)! ***\nYour output GIF \"out.gif\" may be corrupt.\n"
      "Encountered error(s) processing GIF data stream\n"));
}

TEST_F(Quessa, AFileSizeLimitIsAFailedCopyNotADeath) {
  const Ran r = run_quessa(dir_, {"every_block.gif", "out.gif"}, false, 64);
  EXPECT_EQ(241, r.status);
  EXPECT_TRUE(
      r.out.ends_with("EOI/EOF encountered.\nYour output GIF \"out.gif\" may be corrupt.\n"
                      "Encountered error(s) processing GIF data stream\n"));
  EXPECT_TRUE(r.err.ends_with("\n\nQUESSA return code = 241\n"));
}

TEST_F(Quessa, AbsolutePathsAreFileNames) {
  // The test folder's path begins with '/': both names are typed in full.
  const std::string in = (dir_ / "every_block.gif").string();
  const std::string out = (dir_ / "sub" / "out.gif").string();
  fs::create_directory(dir_ / "sub");
  const Ran r = run_quessa(dir_, {"-1", in, out});
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(r.out.starts_with("GIF Signature (GIF89a) verified for " + in + "!\n"));
  EXPECT_EQ(read_file(in), read_file(out));
}

TEST_F(Quessa, NoArgumentsGiveTheUsageAndCode255) {
  const Ran r = run_quessa(dir_, {});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(r.err.starts_with("\033[J\nQuessa 0.00, "));
  EXPECT_TRUE(
      r.err.ends_with("N    Netscape loops         | A    All the above"
                      "\n\nQUESSA return code = 255\n"));
}

std::string final_line(int code) {
  return "\n\nQUESSA return code = " + std::to_string(code) + "\n";
}
std::string warning(std::string_view name) {
  return "Your output GIF \"" + std::string(name) +
         "\" may be corrupt.\nEncountered error(s) processing GIF data stream\n";
}

// A GIF whose one image has `sub_blocks` full data sub-blocks, then a bad block byte.
std::string large_gif_then_junk(int sub_blocks) {
  std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00,\0\0\0\0\x01\0\x01\0\0\x02", 24);
  for (int i = 0; i < sub_blocks; ++i) gif += '\xFF' + std::string(255, 'Z');
  return gif + std::string("\0\x07", 2);
}

// A device by a name relative to `dir`: a word beginning with '/' may be read as options.
std::string device(const fs::path& dir, const char* name) {
  return (fs::path("/dev") / name).lexically_relative(dir).string();
}

testing_support::RunResult run_in(const fs::path& dir, std::vector<std::string> args,
                                  testing_support::RunOptions options = {}) {
  args.insert(args.begin(), QUESSA_PATH);
  options.cwd = dir.string();
  return testing_support::run_program(args, options);
}

// The code of the first failure: a copy that fails while the walk is still good gives 241;
// a walk that fails before the copy does keeps its own code.
TEST_F(Quessa, TheFirstFailureGivesTheCode) {
  std::ofstream(dir_ / "large.gif", std::ios::binary) << large_gif_then_junk(300);
  std::ofstream(dir_ / "small.gif", std::ios::binary) << large_gif_then_junk(1);
  struct Case {
    const char* name;
    const char* input;
    const char* output;
    long file_size_limit;
    int want;
  };
  const std::string full = device(dir_, "full");
  const Case kCases[] = {
      {"copy cannot be created", "small.gif", "nodir/out.gif", -1, 241},
      {"copy write fails mid-walk", "large.gif", "out.gif", 1000, 241},
      {"walk fails before the buffered copy is written", "small.gif", full.c_str(), -1, 248},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto r = run_in(dir_, {c.input, c.output}, {.file_size_limit = c.file_size_limit});
    EXPECT_EQ(c.want, r.status);
    EXPECT_TRUE(r.out.ends_with(
        "*** Unknown block type (07)! ***\n" +
        (std::string(c.output) == "nodir/out.gif" ? std::string() : warning(c.output))))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_TRUE(r.err.ends_with(final_line(c.want)));
  }
}

// A listing that a closed pipe or a full device refuses: the copy is whole either way; only a
// failure other than a reader that left ends the run with 236, unless an earlier code stands.
TEST_F(Quessa, AListingNobodyReceived) {
  const std::string gif = read_file(dir_ / "every_block.gif");
  std::ofstream(dir_ / "junk.gif", std::ios::binary) << large_gif_then_junk(1);
  struct Case {
    const char* name;
    bool closed;
    const char* input;
    int want;
  };
  const Case kCases[] = {
      {"closed pipe", true, "every_block.gif", 0},
      {"full device", false, "every_block.gif", 236},
      {"full device, junk", false, "junk.gif", 248},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const char* options : {"-1", "-x"}) {
      const auto r =
          run_in(dir_, {options, c.input, "copy.gif"},
                 {.stdout_path = c.closed ? "" : "/dev/full", .stdout_closed = c.closed});
      EXPECT_EQ(c.want, r.status);
      EXPECT_TRUE(r.err.ends_with(final_line(c.want)));
      if (c.want != 248) {
        EXPECT_EQ(gif, read_file(dir_ / "copy.gif"));
      }
    }
  }
}

// The copy goes to standard output itself: the GIF alone, no listing mixed into it.
TEST_F(Quessa, ACopyToStandardOutputGetsTheGifAlone) {
  const auto r = run_in(dir_, {"every_block.gif", device(dir_, "stdout")},
                        {.stdout_path = (dir_ / "x.gif").string()});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(read_file(dir_ / "every_block.gif"), read_file(dir_ / "x.gif"));
}

TEST_F(Quessa, ItsListingPipeIsEnlarged) {
  long most = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  if (most < 1 << 20) GTEST_SKIP() << "pipes cannot grow to 1 MiB here";
  const auto r = run_in(dir_, {"every_block.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(1 << 20, r.out_pipe_size);
}

// A copy another run is writing (it holds the lock) is refused, untouched; the listing goes on.
TEST_F(Quessa, ACopyInUseIsRefused) {
  std::ofstream(dir_ / "out.gif") << "being written";
  const int fd = ::open((dir_ / "out.gif").c_str(), O_RDWR);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));
  const auto r = run_in(dir_, {"every_block.gif", "out.gif"});
  ::close(fd);
  EXPECT_EQ(241, r.status);
  EXPECT_TRUE(r.err.ends_with(
      "Output GIF \"out.gif\" cannot be created: another run is writing it.\n" + final_line(241)));
  EXPECT_TRUE(r.out.ends_with("EOI/EOF encountered.\n"));  // no copy, so no warning
  EXPECT_EQ("being written", read_file(dir_ / "out.gif"));
}

// SIGINT, SIGTERM, SIGHUP: the run stops, warns about its copy and ends with 237.
TEST_F(Quessa, AnInterruptedRunStopsAndWarnsAboutItsCopy) {
  const std::string gif = read_file(dir_ / "every_block.gif");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    testing_support::RunResult r;
    std::atomic<int> pid{0};
    std::thread runner([&] { r = run_in(dir_, {"fifo", "out.gif"}, {.pid = &pid}); });
    {
      std::ofstream in(fifo, std::ios::binary);
      in << gif.substr(0, 20) << std::flush;
      // The copy is created once the Header is in: the run then waits for more.
      for (int i = 0; i < 500 && !fs::exists(dir_ / "out.gif"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_EQ(0, ::kill(pid.load(), signal));
      runner.join();
    }
    fs::remove(fifo);
    EXPECT_EQ(237, r.status);
    EXPECT_TRUE(read_file(dir_ / "out.gif").starts_with("GIF89a"));  // kept, as always
    EXPECT_TRUE(r.out.ends_with(warning("out.gif"))) << r.out;
    EXPECT_TRUE(r.err.ends_with(final_line(237)));
    fs::remove(dir_ / "out.gif");
  }
}

}  // namespace
