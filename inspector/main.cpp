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
  return inspector::run(words, out, err);
}
