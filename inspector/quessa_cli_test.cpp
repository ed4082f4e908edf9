// Runs the built quessa as a user would, in a directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "inspector/test_messages.h"
#include "tests/test_kit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using inspector::test::final_line;
using inspector::test::kBannerEnd;
using inspector::test::warning;
using test_kit::read_file;
using test_kit::RunOptions;
using test_kit::RunResult;

// Runs quessa with `args` in `dir`.
RunResult run_in(const fs::path& dir, std::vector<std::string> args, RunOptions options = {}) {
  args.insert(args.begin(), QUESSA_PATH);
  options.cwd = dir.string();
  return test_kit::run_program(args, options);
}

// A 3 x 2 screen and two whole frames, the second at (1, 0) and 2 x 2. (The second frame of
// every_block.gif is drawn over a short first one, and the browser profile drops it.)
const std::string kTwoFrames(
    "GIF89a\x03\x00\x02\x00\x81\x00\x00\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF"
    "\x2C\x00\x00\x00\x00\x03\x00\x02\x00\x00\x02\x04\x44\x34\x10\x05\x00"
    "\x2C\x01\x00\x00\x00\x02\x00\x02\x00\x00\x02\x03\xDC\x36\x05\x00\x3B",
    59);

class Quessa : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(INSPECTOR_TESTDATA) / "every_block.gif", dir_ / "every_block.gif");
    test_kit::write_file(dir_ / "two_frames.gif", kTwoFrames);
  }
  test_kit::TempDir temp_;
  const fs::path& dir_ = temp_.path;
};

TEST_F(Quessa, ListsAGifAsItsGoldenListings) {
  const std::string testdata = INSPECTOR_TESTDATA;
  RunResult r = run_in(dir_, {"every_block.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(read_file(testdata + "/every_block.normal.txt"), r.out);
  EXPECT_TRUE(r.err.ends_with(std::string(kBannerEnd) + "\n\nQUESSA return code = 0\n"));

  r = run_in(dir_, {"-1", "every_block.gif", "copy.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(read_file(testdata + "/every_block.single.txt"), r.out);
  EXPECT_EQ(read_file(dir_ / "every_block.gif"), read_file(dir_ / "copy.gif"));
}

TEST_F(Quessa, KeepsTheOrderOfBothStreamsInOnePipe) {
  // Junk after the first blocks: listing, warning, reason and final line all come out.
  std::string gif = read_file(dir_ / "every_block.gif");
  gif.resize(60);
  gif += '\x07';
  test_kit::write_file(dir_ / "junk.gif", gif);
  const RunResult apart = run_in(dir_, {"-cf", "junk.gif", "out.gif"});
  EXPECT_EQ(248, apart.status);
  const RunResult merged = run_in(dir_, {"-cf", "junk.gif", "out.gif"}, {.combined = true});
  EXPECT_EQ(248, merged.status);
  // The reason of the failure comes after the listing, just before the final line.
  const std::string last_lines =
      "junk.gif:60: error: byte 0x07 begins no block [unknown-block]\n"
      "\n\nQUESSA return code = 248\n";
  ASSERT_TRUE(apart.err.ends_with(last_lines));
  const std::string before_final = apart.err.substr(0, apart.err.size() - last_lines.size());
  EXPECT_EQ(before_final + apart.out + last_lines, merged.out);
  EXPECT_TRUE(apart.out.ends_with(
      "*** Unknown block type (07)! ***\nYour output GIF \"out.gif\" may be corrupt.\n"
      "Encountered error(s) processing GIF data stream\n"));
}

TEST_F(Quessa, AFileCutInsideARasterIsNoSuccessAndItsCopyIsClosed) {
  // every_block.gif's first raster chain begins at 79 with a sub-block of 20 bytes.
  const std::string gif = read_file(dir_ / "every_block.gif");
  ASSERT_EQ(20, gif[79]);
  test_kit::write_file(dir_ / "cut.gif", gif.substr(0, 89));
  const RunResult r = run_in(dir_, {"cut.gif", "out.gif"});
  EXPECT_EQ(235, r.status);
  EXPECT_TRUE(r.out.ends_with("EOI/EOF encountered.\n" + warning("out.gif"))) << r.out;
  EXPECT_TRUE(r.err.ends_with(final_line(235)));
  // The whole blocks, then a Block Terminator in place of the cut sub-block, then the Trailer.
  EXPECT_EQ(gif.substr(0, 79) + std::string("\x00\x3B", 2), read_file(dir_ / "out.gif"));
}

TEST_F(Quessa, AFileSizeLimitIsAFailedCopyNotADeath) {
  const RunResult r = run_in(dir_, {"every_block.gif", "out.gif"}, {.file_size_limit = 64});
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
  const RunResult r = run_in(dir_, {"-1", in, out});
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(r.out.starts_with("GIF Signature (GIF89a) verified for " + in + "!\n"));
  EXPECT_EQ(read_file(in), read_file(out));
}

TEST_F(Quessa, NoArgumentsGiveTheUsageAndCode255) {
  const RunResult r = run_in(dir_, {});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(r.err.starts_with("\033[J\nQuessa 0.00, "));
  EXPECT_TRUE(
      r.err.ends_with("Q    Quiet: no banner       | F    Overwrite the output"
                      "\n\nQUESSA return code = 255\n"));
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

// The code of the first failure: a copy that fails while the walk is still good gives 241;
// a walk that fails before the copy does keeps its own code.
TEST_F(Quessa, TheFirstFailureGivesTheCode) {
  // Larger than the copy's buffer and than the stretch it hands the kernel at once (1 MiB).
  test_kit::write_file(dir_ / "large.gif", large_gif_then_junk(5000));
  test_kit::write_file(dir_ / "small.gif", large_gif_then_junk(1));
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
  test_kit::write_file(dir_ / "junk.gif", large_gif_then_junk(1));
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
          run_in(dir_, {options, "-f", c.input, "copy.gif"},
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
  test_kit::write_file(dir_ / "out.gif", "GIF89a being written");
  const int fd = ::open((dir_ / "out.gif").c_str(), O_RDWR);
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));
  const auto r = run_in(dir_, {"-f", "every_block.gif", "out.gif"});
  ::close(fd);
  EXPECT_EQ(241, r.status);
  EXPECT_TRUE(r.err.ends_with(
      "Output GIF \"out.gif\" cannot be created: another run is writing it.\n" + final_line(241)));
  EXPECT_TRUE(r.out.ends_with("EOI/EOF encountered.\n"));  // no copy, so no warning
  EXPECT_EQ("GIF89a being written", read_file(dir_ / "out.gif"));
}

// SIGINT, SIGTERM, SIGHUP: the run stops, warns about its copy and ends with 237.
TEST_F(Quessa, AnInterruptedRunStopsAndWarnsAboutItsCopy) {
  const std::string gif = read_file(dir_ / "every_block.gif");
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    RunResult r;
    std::atomic<int> pid{0};
    std::thread runner([&] { r = run_in(dir_, {"fifo", "out.gif"}, {.pid = &pid}); });
    {
      std::ofstream in(fifo, std::ios::binary);
      in << gif.substr(0, 20) << std::flush;
      // The copy is created once the Header is in: the run then waits for more.
      for (int i = 0; i < 6000 && !fs::exists(dir_ / "out.gif"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(test_kit::wait_until_child_waits(pid, SYS_read, fifo));
      ASSERT_TRUE(test_kit::signal_child(pid, signal));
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

// A large regular file copied into a regular file stops as soon as it is interrupted, not once
// the whole input has been walked. The whole walk takes a few tenths of a second when optimized
// and about two seconds under the sanitizers, whose run also ends with a leak check: there a
// loaded machine needs a wider bound, still well under the whole walk.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStopWithinMs = 1000;
#else
constexpr int kStopWithinMs = 250;
#endif
TEST_F(Quessa, AnInterruptStopsALargeFileCopyAtOnce) {
  // One image whose data is a chain of 255-byte sub-blocks, 128 MiB long and cut unended.
  std::string head = "GIF89a";
  head += std::string("\x01\x00\x01\x00\x00\x00\x00", 7);
  head += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02", 11);
  {
    std::ofstream big(dir_ / "big.gif", std::ios::binary);
    big << head;
    const std::string chunk(std::size_t{1} << 20, '\xFF');
    for (int i = 0; i < 128; ++i) big << chunk;
    ASSERT_TRUE(big.good());
  }
  RunResult r;
  std::atomic<int> pid{0};
  std::thread runner([&] {
    r = run_in(dir_, {"-a", "big.gif", "out.gif"},
               {.stdout_path = (dir_ / "listing.txt").string(), .pid = &pid});
  });
  // The copy has grown: the walk is well under way.
  for (int i = 0;
       i < 1000 && (!fs::exists(dir_ / "out.gif") || fs::file_size(dir_ / "out.gif") == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(test_kit::signal_child(pid, SIGINT));
  runner.join();
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_EQ(237, r.status);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), kStopWithinMs);
  EXPECT_LT(fs::file_size(dir_ / "out.gif"), fs::file_size(dir_ / "big.gif"));
}

// --check: the findings alone on standard output, the unreadable files on standard error, and
// the exit status of the worst.
TEST_F(Quessa, WritesFramesAsPngOrRawAndKeepsWhatIsThere) {
  // two_frames.gif: a 3 x 2 screen and two frames.
  const RunResult raw = run_in(dir_, {"--frames", "-", "two_frames.gif"});
  EXPECT_EQ(0, raw.status);
  ASSERT_EQ(2u * 3 * 2 * 4, raw.out.size());
  const RunResult second = run_in(dir_, {"--frame", "2", "--frames", "-", "two_frames.gif"});
  EXPECT_EQ(0, second.status);
  EXPECT_EQ(raw.out.substr(24), second.out);

  RunResult r = run_in(dir_, {"--frames", "f-%02d.png", "two_frames.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out + r.err);
  for (const char* name : {"f-01.png", "f-02.png"})
    EXPECT_TRUE(read_file(dir_ / name).starts_with("\x89PNG\r\n\x1a\n")) << name;
  EXPECT_FALSE(fs::exists(dir_ / "f-03.png"));

  // A second run keeps the files unless F is given.
  const std::string first = read_file(dir_ / "f-01.png");
  test_kit::write_file(dir_ / "f-01.png", "mine");
  r = run_in(dir_, {"--frames", "f-%02d.png", "two_frames.gif"});
  EXPECT_EQ(233, r.status);
  EXPECT_EQ("mine", read_file(dir_ / "f-01.png"));
  EXPECT_NE(std::string::npos, r.err.find("Frame \"f-01.png\" cannot be overwritten"));
  r = run_in(dir_, {"-f", "--frames", "f-%02d.png", "two_frames.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(first, read_file(dir_ / "f-01.png"));

  // Never the input itself; no frame beyond the last.
  const std::string gif = read_file(dir_ / "two_frames.gif");
  r = run_in(dir_, {"-f", "--frame", "1", "--frames", "two_frames.gif", "two_frames.gif"});
  EXPECT_EQ(239, r.status);
  EXPECT_EQ(gif, read_file(dir_ / "two_frames.gif"));
  r = run_in(dir_, {"--frame", "3", "--frames", "third.png", "two_frames.gif"});
  EXPECT_EQ(228, r.status);
  EXPECT_EQ("quessa: \"two_frames.gif\" shows 2 frames under profile browser, so no frame 3\n",
            r.err);
  EXPECT_FALSE(fs::exists(dir_ / "third.png"));
}

TEST_F(Quessa, FramesOfADamagedOrHugeFile) {
  // Cut inside the second frame's data: the first frame is written, and the run says why
  // it ends as a listing would.
  std::string gif = read_file(dir_ / "every_block.gif");
  const RunResult whole = run_in(dir_, {"--frames", "-", "every_block.gif"});
  test_kit::write_file(dir_ / "cut.gif", gif.substr(0, gif.size() - 4));
  RunResult r = run_in(dir_, {"--frames", "-", "cut.gif"});
  EXPECT_EQ(235, r.status);
  EXPECT_TRUE(whole.out.starts_with(r.out.substr(0, 24)));
  EXPECT_NE(std::string::npos, r.err.find("cut.gif:"));

  // A screen of 65535 x 65535 is over the pixel limit: refused before any frame.
  gif[6] = gif[7] = gif[8] = gif[9] = '\xff';
  test_kit::write_file(dir_ / "huge.gif", gif);
  r = run_in(dir_, {"--frames", "h-%d.png", "huge.gif"});
  EXPECT_EQ(231, r.status);
  EXPECT_EQ(
      "quessa: \"huge.gif\" asks for a canvas of 4294836225 pixels, more than the "
      "89478485 that quessa composites; no frame is written\n",
      r.err);
  EXPECT_FALSE(fs::exists(dir_ / "h-1.png"));
}

TEST_F(Quessa, WritesASheetOfEveryFrameAsSafelyAsFrames) {
  // two_frames.gif: two frames of 3 x 2 side by side, 2 pixels apart (sheet_test.py reads the
  // pixels).
  RunResult r = run_in(dir_, {"--sheet", "all.png", "two_frames.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out + r.err);
  const std::string sheet = read_file(dir_ / "all.png");
  ASSERT_TRUE(sheet.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ("\0\0\0\x08\0\0\0\x02"s, sheet.substr(16, 8));  // IHDR: 8 x 2
  r = run_in(dir_, {"--sheet", "-", "two_frames.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(sheet, r.out);

  // Kept unless F; never the input.
  test_kit::write_file(dir_ / "all.png", "mine");
  r = run_in(dir_, {"--sheet", "all.png", "two_frames.gif"});
  EXPECT_EQ(233, r.status);
  EXPECT_EQ("mine", read_file(dir_ / "all.png"));
  EXPECT_NE(std::string::npos, r.err.find("Sheet \"all.png\" cannot be overwritten"));
  r = run_in(dir_, {"-f", "--sheet", "all.png", "two_frames.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(sheet, read_file(dir_ / "all.png"));
  const std::string gif = read_file(dir_ / "two_frames.gif");
  r = run_in(dir_, {"-f", "--sheet", "two_frames.gif", "two_frames.gif"});
  EXPECT_EQ(239, r.status);
  EXPECT_EQ(gif, read_file(dir_ / "two_frames.gif"));

  // A sheet that cannot be written whole is removed.
  r = run_in(dir_, {"--sheet", "small.png", "every_block.gif"}, {.file_size_limit = 50});
  EXPECT_EQ(229, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Sheet \"small.png\" cannot be written: File too large"));
  EXPECT_FALSE(fs::exists(dir_ / "small.png"));

  // Cut inside the second frame's data: the sheet of what is shown, and the walk's end.
  test_kit::write_file(dir_ / "cut.gif", gif.substr(0, gif.size() - 4));
  r = run_in(dir_, {"--sheet", "cut.png", "cut.gif"});
  EXPECT_EQ(235, r.status);
  EXPECT_NE(std::string::npos, r.err.find("cut.gif:"));
  EXPECT_TRUE(read_file(dir_ / "cut.png").starts_with("\x89PNG"));

  // No file where there is nothing to show: no frame, a canvas over the limit, or an input
  // that cannot be read twice.
  test_kit::write_file(dir_ / "none.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;"s);
  r = run_in(dir_, {"--sheet", "none.png", "none.gif"});
  EXPECT_EQ(229, r.status);
  EXPECT_EQ(
      "quessa: \"none.gif\" shows no frame under profile browser, and no PNG holds none; "
      "\"none.png\" is not written\n",
      r.err);
  std::string huge = gif;
  huge[6] = huge[7] = huge[8] = huge[9] = '\xff';
  test_kit::write_file(dir_ / "huge.gif", huge);
  r = run_in(dir_, {"--sheet", "none.png", "huge.gif"});
  EXPECT_EQ(231, r.status);
  const fs::path fifo = dir_ / "fifo.gif";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for quessa, then writes nothing
    if (fd >= 0) ::close(fd);
  });
  r = run_in(dir_, {"--sheet", "none.png", "fifo.gif"});
  writer.join();
  EXPECT_EQ(254, r.status);
  EXPECT_EQ(
      "quessa: --sheet reads its GIF twice, and \"fifo.gif\" cannot be read again (it is a "
      "pipe, a socket or a terminal); name a file instead\n",
      r.err);
  EXPECT_FALSE(fs::exists(dir_ / "none.png"));
}

TEST_F(Quessa, ChecksFilesAndSaysHowBadTheWorstIs) {
  const std::string clean =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00"
      "\x00\x00\x00\xff\xff\xff"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02\x44\x01\x00\x3b"s;
  test_kit::write_file(dir_ / "clean.gif", clean);
  test_kit::write_file(dir_ / "open.gif", clean.substr(0, clean.size() - 1));
  test_kit::write_file(dir_ / "cut.gif", clean.substr(0, 10));
  fs::create_directory(dir_ / "folder.gif");
  struct Case {
    std::vector<std::string> files;
    int status;
    std::string out, err;
  };
  const std::string no_trailer =
      "open.gif:34: warning: the file ends at byte 34 with no Trailer [no-trailer]\n";
  const std::string cut =
      "cut.gif:6: error: the file ends at byte 10 inside the Logical Screen Descriptor "
      "[truncated]\n";
  // After more than one file, or findings: what was found, shown or not, on standard error.
  const std::string one_warning = "1 file: 0 errors, 1 warning, 0 notes; 0 files with errors\n";
  const std::string all_three = "3 files: 1 error, 1 warning, 0 notes; 1 file with errors\n";
  const Case kCases[] = {
      {{"clean.gif"}, 0, "", ""},
      {{"open.gif"}, 0, no_trailer, one_warning},
      {{"open.gif", "clean.gif"},
       0,
       no_trailer,
       "2 files: 0 errors, 1 warning, 0 notes; 0 files with errors\n"},
      {{"clean.gif", "cut.gif", "open.gif"}, 1, cut + no_trailer, all_three},
      {{"missing.gif", "cut.gif"},
       2,
       cut,
       "Input GIF \"missing.gif\" cannot be opened: No such file or directory.\n"
       "1 file: 1 error, 0 warnings, 0 notes; 1 file with errors\n"},
      {{"folder.gif", "clean.gif"},
       2,
       "",
       "Input GIF \"folder.gif\" cannot be read: Is a directory.\n"
       "2 files: 0 errors, 0 warnings, 0 notes; 0 files with errors\n"},
      // --severity hides the findings below it, not from the result nor the count.
      {{"--severity", "error", "clean.gif", "cut.gif", "open.gif"}, 1, cut, all_three},
      {{"--severity", "error", "open.gif"}, 0, "", one_warning},
      {{"open.gif", "--severity", "warning"}, 0, no_trailer, one_warning},
      // The column of an editor's hex view: the offset + 1.
      {{"--format", "gcc", "open.gif"},
       0,
       "open.gif:1:35: warning: the file ends at byte 34 with no Trailer [no-trailer]\n",
       one_warning},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = run_in(dir_, args);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
  }
  // "-" is standard input, named so in the findings.
  const RunResult r = run_in(dir_, {"--check", "-"}, {.stdin_path = (dir_ / "cut.gif").string()});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "-:6: error: the file ends at byte 10 inside the Logical Screen Descriptor "
      "[truncated]\n",
      r.out);
  // In a SARIF log standard input has no URI; a file that cannot be read makes the run
  // unsuccessful.
  const RunResult sarif = run_in(dir_, {"--check", "--format", "sarif", "-", "missing.gif"},
                                 {.stdin_path = (dir_ / "cut.gif").string()});
  EXPECT_EQ(2, sarif.status);
  EXPECT_NE(std::string::npos,
            sarif.out.find("\"artifactLocation\":{\"description\":{\"text\":\"standard "
                           "input\"}},\"region\":{\"byteOffset\":6,\"byteLength\":1}"))
      << sarif.out;
  EXPECT_TRUE(sarif.out.ends_with("\"invocations\":[{\"executionSuccessful\":false}]}]}\n"))
      << sarif.out;
}

// A name can neither break a line of --check nor fake one: its controls are escaped, though
// neither stream is a terminal.
TEST_F(Quessa, ANameStaysInItsFindingLine) {
  const std::string name = "a\nb.gif:5: error: forged [not-gif]\r\tc.gif";
  test_kit::write_file(dir_ / name,
                       "GIF89a\x01\x00\x01\x00\x80\x00\x00"
                       "\x00\x00\x00\xff\xff\xff"
                       "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                       "\x02\x02\x44\x01\x00"s);
  const RunResult r = run_in(dir_, {"--check", name, "x\n" + name});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "a\\x0Ab.gif:5: error: forged [not-gif]\\x0D\\x09c.gif:34: warning: the file ends at byte 34 "
      "with no Trailer [no-trailer]\n",
      r.out);
  // And the line of a file that cannot be opened.
  EXPECT_EQ(
      "Input GIF \"x\\x0Aa\\x0Ab.gif:5: error: forged [not-gif]\\x0D\\x09c.gif\" cannot be "
      "opened: No such file or directory.\n"
      "1 file: 0 errors, 1 warning, 0 notes; 0 files with errors\n",
      r.err);
}

// Findings that standard output refuses are lost: the run says why and ends with the code of a
// listing not written, whatever the files hold; a clean file has nothing to lose, and a reader
// that left asked for nothing more.
TEST_F(Quessa, FindingsThatCannotBeWritten) {
  const std::string clean =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00"
      "\x00\x00\x00\xff\xff\xff"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
      "\x02\x02\x44\x01\x00\x3b"s;
  test_kit::write_file(dir_ / "clean.gif", clean);
  test_kit::write_file(dir_ / "open.gif", clean.substr(0, clean.size() - 1));
  const std::string full = "Standard output cannot be written: No space left on device.\n";
  struct Case {
    std::vector<std::string> args;
    bool closed;
    int status;
    std::string err;
  };
  const Case kCases[] = {
      {{"--check", "open.gif", "every_block.gif"}, false, 236, full},
      {{"--json", "--check", "open.gif"}, false, 236, full},
      {{"--json", "open.gif"}, false, 236, full},
      {{"--check", "clean.gif"}, false, 0, ""},
      {{"--check", "open.gif"}, true, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.closed ? ", closed pipe" : ", full device"));
    const RunResult r = run_in(
        dir_, c.args, {.stdout_path = c.closed ? "" : "/dev/full", .stdout_closed = c.closed});
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.err, r.err);
  }
}

// An interrupted check stops at once, says nothing of its file, and ends with 2: not every
// file was read.
TEST_F(Quessa, AnInterruptedCheckStopsQuietly) {
  const std::string gif = read_file(dir_ / "every_block.gif");
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  RunResult r;
  std::atomic<int> pid{0};
  std::thread runner([&] {
    r = run_in(dir_, {"--check", "fifo", "every_block.gif"}, {.pid = &pid});
  });
  {
    std::ofstream in(fifo, std::ios::binary);
    in << gif.substr(0, 20) << std::flush;
    ASSERT_TRUE(test_kit::wait_until_child_waits(pid, SYS_read, fifo));
    ASSERT_TRUE(test_kit::signal_child(pid, SIGINT));
    runner.join();
  }
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
}

// A --delay list naming a frame the input lacks: from a file, refused before the output is
// created (an existing one stays as it was, with F too); from a pipe, the copy is taken back.
TEST_F(Quessa, AnEditOfAFrameThatDoesNotExistLeavesNoCopy) {
  const std::string said = "quessa: --delay names frame 3, and \"every_block.gif\" has 2 frames\n";
  RunResult r = run_in(dir_, {"--delay", "1,3-=5", "every_block.gif", "out.gif"});
  EXPECT_EQ(234, r.status);
  EXPECT_NE(std::string::npos, r.err.find(said)) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.gif"));
  test_kit::write_file(dir_ / "kept.gif", "GIF89a kept");
  r = run_in(dir_, {"-f", "--delay", "3=5", "every_block.gif", "kept.gif"});
  EXPECT_EQ(234, r.status);
  EXPECT_EQ("GIF89a kept", read_file(dir_ / "kept.gif"));

  const std::string piped =
      "cat every_block.gif | " + std::string(QUESSA_PATH) + " --delay 2-4=5 - out.gif";
  r = test_kit::run_program({"/bin/sh", "-c", piped}, {.cwd = dir_.string()});
  EXPECT_EQ(234, r.status);
  EXPECT_NE(std::string::npos, r.err.find("names frame 3, and standard input has 2 frames"))
      << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.gif"));
  EXPECT_EQ(std::string::npos, r.out.find("may be corrupt"));
  // --loop N must know before the first byte whether the input has a loop extension.
  r = test_kit::run_program({"/bin/sh", "-c", piped + " --loop 2"}, {.cwd = dir_.string()});
  EXPECT_EQ(234, r.status);
  EXPECT_NE(std::string::npos, r.err.find("--loop N reads the input twice")) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_FALSE(fs::exists(dir_ / "out.gif"));
  // With N no loop extension stays, so the copy gets one without a look ahead.
  const std::string stripped =
      "cat every_block.gif | " + std::string(QUESSA_PATH) + " -n --loop 2 - out.gif";
  r = test_kit::run_program({"/bin/sh", "-c", stripped}, {.cwd = dir_.string()});
  EXPECT_EQ(0, r.status) << r.err;
  const std::string gif = read_file(dir_ / "every_block.gif");
  const std::string loop("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x02\x00\x00", 19);
  EXPECT_EQ(loop, read_file(dir_ / "out.gif").substr(25, 19));  // after the table of 4 entries
  fs::remove(dir_ / "out.gif");
  // Standard input from a file is read twice.
  r = run_in(dir_, {"--loop", "2", "--delay", "2=7", "-", "out.gif"},
             {.stdin_path = (dir_ / "every_block.gif").string()});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::exists(dir_ / "out.gif"));
}

// --no-listing: nothing on standard output, and the warning of a damaged copy on standard
// error, where >/dev/null leaves it.
TEST_F(Quessa, NoListingPutsTheCopysWarningOnStandardError) {
  const std::string gif = read_file(dir_ / "every_block.gif");
  test_kit::write_file(dir_ / "cut.gif", gif.substr(0, 89));
  RunResult r = run_in(dir_, {"--no-listing", "cut.gif", "out.gif"}, {.stdout_path = "/dev/null"});
  EXPECT_EQ(235, r.status);
  EXPECT_NE(std::string::npos, r.err.find(warning("out.gif"))) << r.err;
  r = run_in(dir_, {"--no-listing", "--comment", "c", "every_block.gif", "out2.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(gif.substr(0, gif.size() - 1) + std::string("\x21\xFE\x01"
                                                        "c\x00\x3B",
                                                        6),
            read_file(dir_ / "out2.gif"));
}

// G and U drop what no listing shows: the run says so in one line, and ends with 0.
TEST_F(Quessa, SaysWhatAStripDrops) {
  struct Case {
    std::vector<std::string> args;
    const char* line;  // "" for none
  };
  const Case kCases[] = {
      {{"-g", "every_block.gif", "out.gif"},
       "The copy drops the delays of 2 frames and the transparency of 1.\n"},
      {{"-a", "--delay", "1=4", "every_block.gif", "out.gif"},
       "The copy drops the delay of 1 frame and the transparency of 1.\n"},
      {{"-c", "every_block.gif", "out.gif"}, ""},
      {{"-g", "every_block.gif"}, ""},  // no copy
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    fs::remove(dir_ / "out.gif");
    const RunResult r = run_in(dir_, c.args);
    EXPECT_EQ(0, r.status);
    if (*c.line != '\0') {
      EXPECT_TRUE(r.err.ends_with(c.line + final_line(0))) << r.err;
    } else {
      EXPECT_EQ(std::string::npos, r.err.find("The copy drops")) << r.err;
    }
  }
}

}  // namespace

// --html: one file name, nothing else; a pipe is refused, since the page reads its file more
// than once; a file gives its page on standard output and nothing on standard error.
TEST_F(Quessa, HtmlTakesOneRegularFile) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // a part of standard error
  };
  const Case kCases[] = {
      {{"--html"}, 234, "quessa: --html makes the page of one file: name it\n"},
      {{"--html", "every_block.gif", "every_block.gif"}, 234, "makes the page of one file"},
      {{"--html", "--json", "every_block.gif"}, 234, "quessa: --html takes one file name"},
      {{"--html", "--check", "every_block.gif"}, 234, "quessa: --html takes one file name"},
      {{"--html", "missing.gif"}, 254, "missing.gif"},
      // A FIFO is refused before it is opened, which would wait for a writer.
      {{"--html", "fifo"}, 254, "\"fifo\" is no regular file but a pipe; name a file"},
      {{"--html", "."}, 254, "\".\" is no regular file but a folder; name a file"},
  };
  ASSERT_EQ(0, ::mkfifo((dir_ / "fifo").c_str(), 0600));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    const RunResult r = run_in(dir_, c.args);
    EXPECT_EQ(c.status, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
    EXPECT_EQ("", r.out);
  }
  const std::string piped = "cat every_block.gif | " + std::string(QUESSA_PATH) + " --html -";
  RunResult r = test_kit::run_program({"/bin/sh", "-c", piped}, {.cwd = dir_.string()});
  EXPECT_EQ(254, r.status);
  EXPECT_NE(std::string::npos, r.err.find("reads its GIF more than once")) << r.err;
  EXPECT_EQ("", r.out);
  r = run_in(dir_, {"--html", "every_block.gif"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(r.out.starts_with("<!DOCTYPE html>\n")) << r.out.substr(0, 40);
  EXPECT_TRUE(r.out.ends_with("</html>\n"));
  // The summary says what the walk found: no copy is made, so nothing of what a copy's run does.
  test_kit::write_file(dir_ / "cut.gif", kTwoFrames.substr(0, 55));
  r = run_in(dir_, {"--html", "cut.gif"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("235: the input ends inside a data sub-block chain or a color table<"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("open chain is closed"));
  // Standard input that is a file is a regular file: read as often as the page needs.
  r = run_in(dir_, {"--html", "-"}, {.stdin_path = (dir_ / "every_block.gif").string()});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("<h1>-</h1>"));
}
namespace {

// --repair and --undo: the copy's output rules, a patch that gives the input back, and
// refusals that leave no file behind.
TEST_F(Quessa, RepairsWithAPatchAndUndoesIt) {
  test_kit::write_file(dir_ / "open.gif", kTwoFrames.substr(0, kTwoFrames.size() - 1));
  test_kit::write_file(dir_ / "cut.gif", kTwoFrames.substr(0, 55));
  RunResult r = run_in(dir_, {"--repair", "open.gif", "fixed.gif", "--patch", "open.patch"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(kTwoFrames, read_file(dir_ / "fixed.gif"));
  EXPECT_EQ(
      "quessa: repaired \"open.gif\" into \"fixed.gif\" with 1 edit: 0 bytes deleted, 1 "
      "inserted\n"
      "  no-trailer: 1 edit, 0 bytes deleted, 1 inserted\n"
      "quessa: the edits are in \"open.patch\"; quessa --undo takes them back\n"
      "quessa: the copy holds no error\n",
      r.err);
  r = run_in(dir_, {"--undo", "fixed.gif", "open.patch", "back.gif"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(read_file(dir_ / "open.gif"), read_file(dir_ / "back.gif"));
  // A file cut inside its only Image Descriptor: what is kept is no picture, and it says so.
  test_kit::write_file(dir_ / "no_image.gif", kTwoFrames.substr(0, 30));
  r = run_in(dir_, {"--repair", "no_image.gif", "no_image.fixed.gif"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("quessa: the copy holds no error\n"
                      "quessa: the copy holds no image, which decoders that show one "
                      "refuse\n"))
      << r.err;

  // Errors the repair cannot mend are named, and make the status 1.
  r = run_in(dir_, {"--repair", "cut.gif", "cut.fixed.gif", "--patch", "cut.patch"});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_TRUE(
      r.err.ends_with("quessa: the copy still holds 1 error that the repair leaves as "
                      "it is: too-few-pixels\n"))
      << r.err;
  r = run_in(dir_, {"--undo", "cut.fixed.gif", "cut.patch", "cut.back.gif"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(read_file(dir_ / "cut.gif"), read_file(dir_ / "cut.back.gif"));

  // A patch given another file, or one that is no patch: nothing is written.
  test_kit::write_file(dir_ / "no.patch", "{\"patch\":\"x\"}\n");
  fs::create_symlink("z.gif", dir_ / "to-z.patch");  // to the copy, which does not exist yet
  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* said;
    const char* absent;  // a file that must not exist afterwards
  };
  const Refusal kRefusals[] = {
      {{"--undo", "fixed.gif", "cut.patch", "x.gif"}, 1, "does not undo the repair", "x.gif"},
      {{"--undo", "fixed.gif", "no.patch", "x.gif"}, 3, "line 1 of the patch is not", "x.gif"},
      {{"--undo", "fixed.gif", "none.patch", "x.gif"}, 2, "cannot be opened", "x.gif"},
      {{"--undo", "fixed.gif", "open.patch", "back.gif"}, 233, "cannot be overwritten", ""},
      {{"--undo", "fixed.gif", "open.patch", "open.patch"}, 239, "is the file", ""},
      {{"--undo", "fixed.gif", "open.patch", "nodir/x.gif"}, 241, "cannot be created", ""},
      {{"--repair", "open.gif", "fixed.gif"}, 233, "cannot be overwritten", ""},
      {{"--repair", "open.gif", "open.gif"}, 239, "is the file \"open.gif\" itself", ""},
      {{"--repair", "open.gif", "y.gif", "--patch", "y.gif"}, 234, "one file", "y.gif"},
      {{"--repair", "open.gif", "z.gif", "--patch", "to-z.patch"}, 234, "one file", "z.gif"},
      {{"--repair", "open.patch", "y.gif", "--patch", "y.patch"},
       2,
       "does not begin with a GIF",
       "y.gif"},
      {{"--repair", "open.gif", "-"}, 234, "not standard output", ""},
      {{"--repair", "open.gif"}, 234, "the name of its repaired copy", ""},
      {{"--repair", "--check", "open.gif", "y.gif"}, 234, "nothing else", "y.gif"},
      {{"--patch", "p", "open.gif", "y.gif"}, 234, "--patch goes with --repair", "y.gif"},
  };
  for (const Refusal& c : kRefusals) {
    std::string words;
    for (const std::string& w : c.args) words += w + " ";
    SCOPED_TRACE(words);
    r = run_in(dir_, c.args);
    EXPECT_EQ(c.status, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
    // Only a patch that does not fit, or is none, is told so.
    if (c.status != 1 && c.status != 3) {
      EXPECT_EQ(std::string::npos, r.err.find("does not undo")) << r.err;
    }
    if (*c.absent != '\0') {
      EXPECT_FALSE(fs::exists(dir_ / c.absent));
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "y.patch"));
  EXPECT_EQ(read_file(dir_ / "open.gif"), read_file(dir_ / "back.gif"));
  // F overwrites, but not before the patch is known to fit.
  test_kit::write_file(dir_ / "kept.gif", "GIF89a kept");
  r = run_in(dir_, {"-f", "--undo", "fixed.gif", "cut.patch", "kept.gif"});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("GIF89a kept", read_file(dir_ / "kept.gif"));
  r = run_in(dir_, {"-f", "--undo", "fixed.gif", "open.patch", "kept.gif"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(read_file(dir_ / "open.gif"), read_file(dir_ / "kept.gif"));
  r = run_in(dir_, {"-f", "--repair", "cut.gif", "fixed.gif"});
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ(read_file(dir_ / "cut.fixed.gif"), read_file(dir_ / "fixed.gif"));
}

}  // namespace
