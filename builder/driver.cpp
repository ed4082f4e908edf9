#include "builder/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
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
  gifstream::FileSource source(script_fd);
  // A script fed through a pipe sees each block in the file before the builder waits.
  source.set_before_refill([&] {
    if (!gif.flush()) out.mark_failed();
    console.flush();
  });
  ScriptReader script(source, console, profile);
  Result r = run_sequencer(script, out);
  const bool flushed = gif.flush();
  const bool closed = ::close(output.fd) == 0;
  if (r == kOk && (!flushed || !closed)) r = kOutputFailed;
  if (r != kOk) report_failure(output_name, output, script.line_count(), console);
  return r;
}
}  // namespace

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
