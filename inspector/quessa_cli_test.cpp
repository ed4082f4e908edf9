// Runs the built quessa as a user would, in a directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    char tmpl[] = "/tmp/quessa_cli_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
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

}  // namespace

TEST_F(Quessa, FaultsOfTheEnvironmentLeaveTheInputAsItWas) {
  const std::string gif = read_file(dir_ / "every_block.gif");
  fs::create_directory(dir_ / "folder");
  // A folder for the input is a read error, not a short file.
  Ran r = run_quessa(dir_, {"folder"});
  EXPECT_EQ(238, r.status);
  EXPECT_TRUE(r.err.ends_with("\n\nQUESSA return code = 238\n"));
  // A folder, a missing folder or a full device for the copy: the listing still runs.
  for (const char* copy : {"folder", "missing/out.gif", "./../../dev/full"}) {
    SCOPED_TRACE(copy);
    r = run_quessa(dir_, {"every_block.gif", copy});
    EXPECT_EQ(241, r.status);
    EXPECT_TRUE(r.out.starts_with("GIF Signature (GIF89a) verified for every_block.gif!\n"));
    EXPECT_EQ(gif, read_file(dir_ / "every_block.gif"));
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}
