#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/signals.h"
#include "inspector/driver.h"

namespace {
constexpr std::size_t kFileListingBuffer = std::size_t{1} << 18;
}  // namespace

int main(int argc, char** argv) {
  cli::ignore_broken_pipes_and_file_limits();
  cli::catch_interrupts();
  std::vector<std::string_view> words(argv, argv + argc);
  cli::FdSink out(STDOUT_FILENO), err(STDERR_FILENO);
  // A listing into /dev/null is read by nobody: the walk and the copy need not format it.
  struct stat out_stat, null_stat;
  const bool discarded = ::fstat(STDOUT_FILENO, &out_stat) == 0 && S_ISCHR(out_stat.st_mode) &&
                         ::stat("/dev/null", &null_stat) == 0 &&
                         out_stat.st_rdev == null_stat.st_rdev;
  if (!discarded) cli::enlarge_pipe(STDOUT_FILENO);
  // Text from the file reaches a terminal with its control characters shown, not obeyed.
  const inspector::Terminals terminals{.out = ::isatty(STDOUT_FILENO) == 1,
                                       .err = ::isatty(STDERR_FILENO) == 1};
  // Into a regular file a larger buffer means fewer, cheaper writes; into a pipe it costs.
  const bool to_file = ::fstat(STDOUT_FILENO, &out_stat) == 0 && S_ISREG(out_stat.st_mode);
  const std::size_t listing_buffer = to_file ? kFileListingBuffer : textout::TextOut::kBufferSize;
  return inspector::run(words, out, err, discarded, terminals, listing_buffer);
}
