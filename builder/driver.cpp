#include "builder/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include "builder/console.h"
#include "builder/output.h"
#include "builder/results.h"
#include "builder/script_reader.h"
#include "builder/writers.h"
#include "gifstream/streams.h"

namespace builder {

namespace {
constexpr std::string_view kBannerTitle =
    "\033[J\n"
    "Vornik 0.02, Copyright (C) the Vornik authors. All rights reserved.\n"
    "\n";
constexpr std::string_view kBannerNotices =
    "    \"The Graphics Interchange Format(c) is the copyright property of its\n"
    "     owner. GIF(sm) is a service mark property of its owner, used here\n"
    "     with acknowledgement.\"\n"
    "\n"
    "  No part of any LZW compression or decompression engine was used in\n"
    "  making this program, so no patent royalties are owed for it or for\n"
    "  the files it makes.\n"
    "\n"
    " Vornik 0.02 can create a GIF89a compliant GIF file using a\n"
    " simple script file.\n"
    "\n"
    " As a complement to this tool you might also want to see Quessa\n"
    " which can rip apart a GIF file and give you the details for a GIF\n"
    " file which are formatted very close to the way Vornik wants\n"
    " them. It is included in the distribution archive.\n"
    "\n";
constexpr std::string_view kUsageLine = "\n    USAGE:     VORNIK inputScript outputGIF";

// Set by SIGINT and SIGTERM: the run then fails like any other, and its output is removed.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void note_interrupt(int) { g_interrupted = 1; }

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = note_interrupt;  // no SA_RESTART: a waiting read returns at once
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// The script's descriptor, read straight into the reader's buffer.
class ScriptSource final : public gifstream::ByteSource {
 public:
  ScriptSource(int fd, std::function<void()> before_read)
      : fd_(fd), before_read_(std::move(before_read)) {}
  std::size_t read(std::span<std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::size_t n = read_some(bytes.subspan(done));
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  std::size_t read_some(std::span<std::uint8_t> bytes) override {
    before_read_();
    for (;;) {
      if (g_interrupted) break;
      const ssize_t n = ::read(fd_, bytes.data(), bytes.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) break;
    }
    failed_ = true;
    return 0;
  }
  bool failed() const override { return failed_; }

 private:
  int fd_;
  std::function<void()> before_read_;
  bool failed_ = false;
};

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool same(const struct stat& st) const { return st.st_dev == device && st.st_ino == inode; }
};

// The output, opened without truncating it until it is known not to be the script.
struct Output {
  int fd = -1;
  FileId id;
  bool regular = false;
};

bool open_output(const char* name, const FileId& script, const Profile& profile, Output& out) {
  struct stat st;
  if (::stat(name, &st) == 0 && script.same(st)) return false;  // the script itself
  const int mode = profile.opens_output_for_update ? O_RDWR : O_WRONLY;
  const int fd = ::open(name, mode | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (::fstat(fd, &st) != 0 || script.same(st) ||
      (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  out = {fd, {st.st_dev, st.st_ino}, S_ISREG(st.st_mode)};
  return true;
}

// Only the regular file this run created or emptied is removed, never what replaced it.
void report_failure(const char* name, const Output& output, std::uint32_t line, Console& console) {
  struct stat st;
  const bool removable =
      output.regular && ::stat(name, &st) == 0 && S_ISREG(st.st_mode) && output.id.same(st);
  std::string report = "\nError on or around line #" + std::to_string(line) + ".\n";
  report += name;
  report +=
      removable ? " will be deleted.\n" : " is not a file this run made; it is left in place.\n";
  console.err(report);
  if (removable) ::unlink(name);
}

Result compile(int script_fd, const char* output_name, const Profile& profile, Console& console) {
  struct stat st;
  if (::fstat(script_fd, &st) != 0) return kCannotOpen;
  Output output;
  if (!open_output(output_name, {st.st_dev, st.st_ino}, profile, output)) return kCannotOpen;

  gifstream::FileSink gif(output.fd);
  OutputSink out(gif);
  // A script fed through a pipe sees each block in the file before the builder waits.
  ScriptSource source(script_fd, [&] {
    if (!gif.flush()) out.mark_failed();
    console.flush();
  });
  ScriptReader script(source, console, profile);
  catch_interrupts();
  Result r = run_sequencer(script, out);
  if (g_interrupted) r = kInterrupted;
  const bool flushed = gif.flush();
  const bool closed = ::close(output.fd) == 0;
  if (r == kOk && (!flushed || !closed)) r = kOutputFailed;
  if (r != kOk) report_failure(output_name, output, script.line_count(), console);
  return r;
}
}  // namespace

Result compile_in_memory(std::span<const std::uint8_t> script, const Profile& profile,
                         std::size_t chunk, gifstream::ByteSink& gif,
                         gifstream::ByteSink& console_out, gifstream::ByteSink& console_err) {
  gifstream::MemorySource source(script, chunk);
  Console console(console_out, console_err, false);
  OutputSink out(gif);
  ScriptReader reader(source, console, profile);
  return run_sequencer(reader, out);
}

int run(int argc, char** argv, const Profile& profile) {
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a failed write, not a killed run
  gifstream::FileSink out_fd(STDOUT_FILENO, 0);
  gifstream::FileSink err_fd(STDERR_FILENO, 0);
  Console console(out_fd, err_fd, ::isatty(STDOUT_FILENO) == 1);
  console.err(kBannerTitle);
  console.err(kBannerNotices);

  Result r = kOk;
  if (argc < 3) {
    console.err(kUsageLine);
    r = kUsage;
  } else {
    const int script_fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (script_fd < 0) {
      r = kCannotOpen;
    } else {
      r = compile(script_fd, argv[2], profile, console);
      ::close(script_fd);
    }
  }
  console.err("\n\nVornik return code = " + std::to_string(r) + "\n");
  return r;
}

}  // namespace builder
