/*
 * Starts the program, sets up both output streams and hands the argument words to inspector::run,
 * whose result becomes the exit status; running out of memory ends in a fixed message instead.
 */
#include <unistd.h>

#include <new>
#include <string_view>
#include <vector>

#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/program.h"
#include "inspector/driver.h"
#include "inspector/results.h"

int main(int argc, char** argv) {
  cli::start_program();
  cli::FdSink out(STDOUT_FILENO), err(STDERR_FILENO);
  try {
    const std::vector<std::string_view> words(argv, argv + argc);
    // A listing into /dev/null is read by nobody: the walk and the copy need not format it.
    const bool discarded = cli::standard_output_discarded();
    if (!discarded) cli::enlarge_pipe(STDOUT_FILENO);
    return inspector::run(words, out, err, discarded, cli::console_terminals(),
                          cli::output_buffer_size(STDOUT_FILENO, textout::TextOut::kBufferSize));
  } catch (const std::bad_alloc&) {
    // The words are a constant viewed in place, since building a string could need the very memory
    // that has run out.
    constexpr std::string_view kWords = "quessa: out of memory\n";
    err.write({reinterpret_cast<const std::uint8_t*>(kWords.data()), kWords.size()});
    return inspector::kOutOfMemory;
  }
}
