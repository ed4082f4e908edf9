#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string_view>
#include <vector>

#include "inspector/driver.h"
#include "inspector/fd_streams.h"

int main(int argc, char** argv) {
  // A file-size limit or a closed pipe becomes a failed write, not the end of the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string_view> words(argv, argv + argc);
  inspector::FdSink out(1), err(2);
  // A listing into /dev/null is read by nobody: the walk and the copy need not format it.
  struct stat out_stat, null_stat;
  const bool discarded = ::fstat(1, &out_stat) == 0 && S_ISCHR(out_stat.st_mode) &&
                         ::stat("/dev/null", &null_stat) == 0 &&
                         out_stat.st_rdev == null_stat.st_rdev;
  // Text from the file reaches a terminal with its control characters shown, not obeyed.
  const inspector::Terminals terminals{.out = ::isatty(1) == 1, .err = ::isatty(2) == 1};
  return inspector::run(words, out, err, discarded, terminals);
}
