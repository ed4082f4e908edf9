// The command-line layer against real descriptors: sinks, console, outputs and their removal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/ordered_jobs.h"
#include "cli/output.h"
#include "cli/signals.h"
#include "tests/test_kit.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

using test_kit::read_file;
using test_kit::TempDir;
using test_kit::write_file;

const std::uint8_t kThree[] = {1, 2, 3};

TEST(FileSink, BuffersAndReportsAFailureForGood) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  FileSink sink(fd, 4);
  EXPECT_TRUE(sink.write(kThree));        // buffered
  EXPECT_FALSE(sink.write(kThree));       // the flush meets the full device
  EXPECT_FALSE(sink.write({kThree, 1}));  // and the failure sticks
  EXPECT_EQ(ENOSPC, sink.error());
  EXPECT_FALSE(sink.closed_by_reader());
  ::close(fd);
}

// Kernel copies as a test scripts them: the call numbered g_fail_at (1-based) fails with
// g_failure, or returns 0 when that is 0, as where the input ends; the others copy at most
// g_most bytes each (0: as asked).
int g_calls = 0, g_fail_at = 0, g_failure = 0;
std::size_t g_most = 0;
bool g_interrupt = false;  // raise SIGINT after each copy

ssize_t scripted_copy(int in_fd, off_t* in_offset, int out_fd, std::size_t size) {
  if (++g_calls == g_fail_at) {
    errno = g_failure;
    return g_failure != 0 ? -1 : 0;
  }
  const ssize_t n =
      copy_range(in_fd, in_offset, out_fd, g_most > 0 ? std::min(size, g_most) : size);
  if (g_interrupt) std::raise(SIGINT);
  return n;
}

// A file of `size` bytes that differ from their neighbours, and the sink over a new file.
struct CopyFiles {
  TempDir dir;
  std::string input;
  int in = -1, out = -1;
  explicit CopyFiles(std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) input += static_cast<char>((i * 7 + i / 251) & 255);
    write_file(dir / "in", input);
    in = ::open((dir / "in").c_str(), O_RDONLY);
    out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  ~CopyFiles() {
    ::close(in);
    ::close(out);
  }
  std::string output() const { return read_file(dir / "out"); }
};

// Runs the kernel copies, and where it refuses, at once or after some, every byte comes from
// the input all the same, in order with the written ones; once refused, it is not asked again.
TEST(FileSink, CopiesThroughTheKernelOrWritesWhatItRefuses) {
  const struct {
    const char* what;
    int fail_at, failure;
    std::size_t most;
  } cases[] = {
      {"the kernel copies all", 0, 0, 0},
      {"in short pieces", 0, 0, 100000},
      {"another file system", 1, EXDEV, 0},
      {"a file it cannot copy", 1, EINVAL, 0},
      {"refused after a piece", 2, EOPNOTSUPP, 300000},
      {"ends sooner than asked", 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CopyFiles files(3 << 20);
    g_calls = 0, g_fail_at = c.fail_at, g_failure = c.failure, g_most = c.most;
    FileSink sink(files.out, 16, scripted_copy);
    ASSERT_TRUE(sink.write({kThree, 3}));
    EXPECT_TRUE(sink.kernel_copies_at(3 + 4096));  // at the same place within a page
    EXPECT_FALSE(sink.kernel_copies_at(4));
    ASSERT_TRUE(sink.copy_from(files.in, 3 + 4096, 5 << 19));
    ASSERT_TRUE(sink.write({kThree, 2}));
    const int calls = g_calls;
    EXPECT_EQ(c.fail_at == 0, sink.kernel_copies_at(4101 + (5 << 19)));
    ASSERT_TRUE(sink.copy_from(files.in, 10, 20000));
    EXPECT_EQ(c.fail_at == 0, g_calls > calls);
    ASSERT_TRUE(sink.flush());
    EXPECT_EQ(std::string("\1\2\3") + files.input.substr(4099, 5 << 19) + "\1\2" +
                  files.input.substr(10, 20000),
              files.output());
  }
  g_fail_at = 0, g_most = 0;
}

// A copy of bytes the input no longer holds (it was cut since they were read) fails, saying so,
// whether the kernel copies or not; a sink over a pipe never asks the kernel.
TEST(FileSink, FailsACopyPastTheInputsEnd) {
  for (const CopyRange copy : {copy_range, scripted_copy}) {
    CopyFiles files(5000);
    g_calls = 0, g_fail_at = 1, g_failure = EXDEV;
    FileSink sink(files.out, 16, copy);
    EXPECT_FALSE(sink.copy_from(files.in, 4000, 2000));
    EXPECT_EQ(ENODATA, sink.error());
    EXPECT_EQ(files.input.substr(4000), files.output());
  }
  g_fail_at = 0;
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  EXPECT_FALSE(FileSink(pipe_fds[1]).kernel_copies_at(0));
  for (int fd : pipe_fds) ::close(fd);
}

// An interrupt stops a long kernel copy between two chunks.
TEST(FileSinkDeathTest, AnInterruptStopsAKernelCopyBetweenChunks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [] {
    catch_interrupts();
    CopyFiles files(3 << 20);
    g_interrupt = true;
    FileSink sink(files.out, 16, scripted_copy);
    const bool copied = sink.copy_from(files.in, 0, 3 << 20);
    if (copied || sink.error() != EINTR) return 1;
    return files.output() == files.input.substr(0, FileSink::kKernelCopyChunk) ? 0 : 2;
  };
  EXPECT_EXIT(std::exit(run()), ::testing::ExitedWithCode(0), "");
}

// A reader that closed its pipe is no failure of the console; a full device is.
TEST(Console, TellsAClosedReaderFromAFailedWrite) {
  std::signal(SIGPIPE, SIG_IGN);
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  ::close(pipe_fds[0]);
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  for (int fd : {pipe_fds[1], full}) {
    FdSink out(fd);
    gifstream::MemorySink err;
    Console console(out, err, false);
    console.out("listing");
    console.err("said");
    console.out("more");
    console.flush();
    EXPECT_EQ(fd == full, console.out_failed());
    EXPECT_EQ(fd == full ? ENOSPC : EPIPE, out.error());
    EXPECT_EQ("said", std::string(err.bytes().begin(), err.bytes().end()));
    ::close(fd);
  }
}

TEST(Console, KeepsOrderAndCanBeSilenced) {
  gifstream::MemorySink record;
  Console console(record, record, false);
  console.out("one ");
  console.err("two ");
  console.out_sink().write(kThree);
  console.silence_out();
  console.out("lost");
  console.err("four");
  EXPECT_EQ(
      "one two \x01\x02\x03"
      "four",
      std::string(record.bytes().begin(), record.bytes().end()));
  EXPECT_FALSE(console.out_failed());
}

// Tasks whose output is far larger than the buffer, with standard error between: through one
// sink for both streams, every thread count gives the bytes of one task after the other, and
// no more than the bound waits in memory (past it, one write of a task ahead and one of the
// head); a run told to stop writes no later task.
TEST(OrderedJobs, KeepsOrderWithinItsBoundAndStops) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  const auto task_of = [](std::size_t i) {
    return [i](gifstream::ByteSink& out, gifstream::ByteSink& err) {
      const std::size_t pieces = i % 3 == 0 ? 48 : 1;  // 3 MiB or 64 KiB
      const std::string piece(kPiece, static_cast<char>('a' + i));
      const std::string line = "task " + std::to_string(i) + "\n";
      for (std::size_t p = 0; p < pieces; ++p) {
        (void)out.write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
        if (p == pieces / 2)
          (void)err.write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
      }
    };
  };
  const auto run = [&](unsigned jobs, std::size_t tasks, std::size_t stop_after,
                       std::size_t& peak) {
    gifstream::MemorySink record;
    Console console(record, record, false);
    std::size_t done = 0;
    {
      OrderedJobs ordered(jobs, console, [&] { return done < stop_after; });
      for (std::size_t i = 0; i < tasks && !ordered.stopped(); ++i)
        ordered.add(task_of(i), [&done] { ++done; });
      ordered.drain();
      peak = ordered.peak_buffered();
    }
    console.flush();
    EXPECT_EQ(std::min(tasks, stop_after), done) << jobs << " jobs";
    return std::string(record.bytes().begin(), record.bytes().end());
  };
  std::size_t peak = 0;
  const std::string one = run(1, 12, 100, peak);
  EXPECT_EQ(0u, peak);
  for (const unsigned jobs : {2u, 4u, 8u}) {
    EXPECT_TRUE(one == run(jobs, 12, 100, peak)) << jobs << " jobs";
    EXPECT_LE(peak, OrderedJobs::kBufferedBytes + 2 * kPiece) << jobs << " jobs";
  }
  const std::string five = run(1, 5, 100, peak);
  EXPECT_EQ(five, one.substr(0, five.size()));
  EXPECT_TRUE(five == run(4, 12, 5, peak)) << "stopped after five";
}

TEST(OpenOutput, LocksThenEmptiesAndRefusesASecondWriter) {
  TempDir dir;
  write_file(dir / "o.gif", "old");
  OpenedOutput first = open_output((dir / "o.gif").c_str(), true, -1);
  ASSERT_EQ(OpenOutcome::kOpen, first.outcome);
  EXPECT_TRUE(first.output.regular);
  EXPECT_EQ("", read_file(dir / "o.gif"));
  ASSERT_EQ(3, ::write(first.output.fd, "new", 3));

  const OpenedOutput second = open_output((dir / "o.gif").c_str(), false, -1);
  EXPECT_EQ(OpenOutcome::kLocked, second.outcome);
  EXPECT_EQ("new", read_file(dir / "o.gif"));
  EXPECT_EQ("Output GIF \"o.gif\" cannot be created: another run is writing it.\n",
            reason_line("Output GIF", "o.gif", second));
  ::close(first.output.fd);
  const OpenedOutput third = open_output((dir / "o.gif").c_str(), false, -1);
  EXPECT_EQ(OpenOutcome::kOpen, third.outcome);
  ::close(third.output.fd);
}

TEST(OpenOutput, NeverOpensTheProtectedFileOrAMissingFolder) {
  TempDir dir;
  write_file(dir / "in", "keep");
  ASSERT_EQ(0, ::symlink("in", (dir / "link").c_str()));
  const int in = ::open((dir / "in").c_str(), O_RDONLY);
  for (const char* name : {"in", "link"}) {
    EXPECT_EQ(OpenOutcome::kIsProtected, open_output((dir / name).c_str(), true, in).outcome);
  }
  EXPECT_EQ("keep", read_file(dir / "in"));
  ::close(in);
  const OpenedOutput missing = open_output((dir / "no/o.gif").c_str(), true, -1);
  EXPECT_EQ(OpenOutcome::kFailed, missing.outcome);
  EXPECT_EQ("Script \"s\" cannot be opened: No such file or directory.\n",
            reason_line("Script", "s", "opened", missing.error));
}

// Swapped names must not destroy a file: an existing non-empty file of the other kind is kept,
// untouched, unless anything may be overwritten.
TEST(OpenOutput, RefusesAFileOfTheOtherKind) {
  struct Case {
    const char* content;  // nullptr: no such file
    Overwrite overwrite;
    bool refused;
  };
  const Case kCases[] = {
      {"setdocumentheader", Overwrite::kGifsOnly, true},
      {"GIF", Overwrite::kGifsOnly, true},  // too short to begin with GIF8
      {"GIF89a...", Overwrite::kGifsOnly, false},
      {"", Overwrite::kGifsOnly, false},
      {nullptr, Overwrite::kGifsOnly, false},
      {"GIF87a...", Overwrite::kAllButGifs, true},
      {"# a script", Overwrite::kAllButGifs, false},
      {"setdocumentheader", Overwrite::kAnything, false},
      {"GIF89a...", Overwrite::kAnything, false},
      {"GIF89a...", Overwrite::kEmptyOnly, true},
      {"setdocumentheader", Overwrite::kEmptyOnly, true},
      {"", Overwrite::kEmptyOnly, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content ? c.content : "(none)");
    TempDir dir;
    const std::string name = dir / "o";
    if (c.content) write_file(name, c.content);
    const std::optional<bool> kept = kept_file(name.c_str(), c.overwrite);
    EXPECT_EQ(c.refused, kept.has_value());
    const OpenedOutput opened = open_output(name.c_str(), true, -1, c.overwrite);
    EXPECT_EQ(c.refused ? OpenOutcome::kRefused : OpenOutcome::kOpen, opened.outcome);
    if (c.refused) {
      const bool gif = std::string_view(c.content).starts_with("GIF8");
      EXPECT_EQ(gif, *kept);
      EXPECT_EQ(gif, opened.holds_gif);
      EXPECT_EQ(c.content, read_file(name));
    } else {
      EXPECT_EQ("", read_file(name));
      ::close(opened.output.fd);
    }
  }
  // A device is no file of either kind.
  EXPECT_FALSE(kept_file("/dev/null", Overwrite::kEmptyOnly));
  EXPECT_EQ("Output GIF \"s\" cannot be overwritten: it is not a GIF file; -f overwrites it.\n",
            refusal_line("Output GIF", "s", false));
}

// One output from its refusal to its end: refused before the input is opened when it is the
// input or a file the rule keeps; "-" is standard output, which is never closed or removed.
TEST(OutputFile, RefusesOpensAndDiscards) {
  TempDir dir;
  const std::string in = dir / "in.gif", kept = dir / "kept.gif", link = dir / "link.gif";
  write_file(in, "GIF89a in");
  write_file(kept, "GIF89a kept");
  fs::create_symlink(in, link);
  struct Case {
    std::string name;
    OpenOutcome want;
  };
  const Case kCases[] = {
      {link, OpenOutcome::kIsProtected},
      {kept, OpenOutcome::kRefused},
      {dir / "new.gif", OpenOutcome::kOpen},
      {"-", OpenOutcome::kOpen},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    OutputFile output(c.name, Overwrite::kEmptyOnly);
    EXPECT_EQ(c.want, output.refusal(in));
    EXPECT_EQ(c.want == OpenOutcome::kRefused, output.kept_gif());
  }
  EXPECT_EQ("GIF89a kept", read_file(kept));
  EXPECT_FALSE(fs::exists(dir / "new.gif"));

  OutputFile standard("-", Overwrite::kEmptyOnly);
  ASSERT_EQ(OpenOutcome::kOpen, standard.open(-1));
  EXPECT_EQ(STDOUT_FILENO, standard.fd());
  EXPECT_TRUE(standard.is_console_out());
  EXPECT_FALSE(standard.discard());
  EXPECT_EQ(0, standard.close());
  EXPECT_NE(-1, ::fcntl(STDOUT_FILENO, F_GETFD));  // still open

  OutputFile file(dir / "new.gif", Overwrite::kEmptyOnly);
  ASSERT_EQ(OpenOutcome::kOpen, file.open(-1));
  EXPECT_FALSE(file.is_console_out());
  ASSERT_EQ(3, ::write(file.fd(), "GIF", 3));
  EXPECT_TRUE(file.discard());
  EXPECT_FALSE(fs::exists(dir / "new.gif"));
}

// A failed run leaves no partial output behind any name: the file is emptied; the name it was
// given goes only when it is the file itself, never when it is a symbolic link.
TEST(DiscardOutput, EmptiesTheFileAndRemovesOnlyTheNameItWasGiven) {
  struct Case {
    const char* name;
    bool symbolic;
  };
  for (const Case c : {Case{"plain", false}, Case{"hard", false}, Case{"soft", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "file", "");
    std::string name = dir / "file";
    if (c.name != std::string("plain")) {
      name = dir / c.name;
      ASSERT_EQ(0, c.symbolic ? ::symlink("file", name.c_str())
                              : ::link((dir / "file").c_str(), name.c_str()));
    }
    OpenedOutput opened = open_output(name.c_str(), true, -1);
    ASSERT_EQ(OpenOutcome::kOpen, opened.outcome);
    ASSERT_EQ(7, ::write(opened.output.fd, "partial", 7));
    EXPECT_EQ(!c.symbolic, discard_output(name.c_str(), opened.output));
    ::close(opened.output.fd);
    EXPECT_EQ(c.symbolic, fs::exists(fs::symlink_status(name)));
    if (fs::exists(dir / "file")) {
      EXPECT_EQ("", read_file(dir / "file"));
    }
  }
  // A name that now denotes another file is left alone, and so is that file.
  TempDir dir;
  OpenedOutput opened = open_output((dir / "o").c_str(), true, -1);
  ASSERT_EQ(OpenOutcome::kOpen, opened.outcome);
  fs::rename(dir / "o", dir / "moved");
  write_file(dir / "o", "someone else's");
  EXPECT_FALSE(discard_output((dir / "o").c_str(), opened.output));
  EXPECT_EQ("someone else's", read_file(dir / "o"));
  ::close(opened.output.fd);
}

// After a failed close the descriptor is gone: the file is still emptied, through its name.
TEST(DiscardOutput, EmptiesAFileWhoseDescriptorIsClosedThroughTheName) {
  TempDir dir;
  OpenedOutput opened = open_output((dir / "o").c_str(), false, -1);
  ASSERT_EQ(OpenOutcome::kOpen, opened.outcome);
  ASSERT_EQ(0, ::link((dir / "o").c_str(), (dir / "link").c_str()));
  ASSERT_EQ(7, ::write(opened.output.fd, "partial", 7));
  ::close(opened.output.fd);
  const Output closed{-1, opened.output.id, opened.output.regular};
  EXPECT_TRUE(discard_output((dir / "o").c_str(), closed));
  EXPECT_FALSE(fs::exists(dir / "o"));
  EXPECT_EQ("", read_file(dir / "link"));
  // A name that now leads to another file: that file is neither emptied nor removed.
  std::ofstream(dir / "o") << "someone else's";
  EXPECT_FALSE(discard_output((dir / "o").c_str(), closed));
  EXPECT_EQ("someone else's", read_file(dir / "o"));
}

TEST(Pipes, AReadFromAPipeOrDeviceMayWaitOneFromAFileNever) {
  TempDir dir;
  write_file(dir / "f", "x");
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  const int file = ::open((dir / "f").c_str(), O_RDONLY);
  EXPECT_TRUE(may_wait(pipe_fds[0]));
  EXPECT_FALSE(may_wait(file));
  long most = 0;
  std::ifstream("/proc/sys/fs/pipe-max-size") >> most;
  enlarge_pipe(pipe_fds[1]);
  if (most >= 1 << 20) {
    EXPECT_EQ(1 << 20, ::fcntl(pipe_fds[1], F_GETPIPE_SZ));
  }
  for (int fd : {pipe_fds[0], pipe_fds[1], file}) ::close(fd);
}

}  // namespace
}  // namespace cli
