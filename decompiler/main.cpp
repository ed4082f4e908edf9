/*
 * Program entry: prepares the output sinks and console, passes the arguments to the run and
 * returns its result as the exit status.
 */
#include <unistd.h>

#include <new>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/program.h"
#include "decompiler/results.h"
#include "decompiler/run.h"

int main(int argc, char** argv) {
  cli::start_program();
  // Declared outside the try block so that err still exists when the handler writes to it.
  cli::FdSink out(STDOUT_FILENO), err(STDERR_FILENO);
  try {
    cli::Console console(out, err, false, cli::console_terminals());
    const std::vector<std::string_view> words(argv, argv + argc);
    return decompiler::run(words, console);
  } catch (const std::bad_alloc&) {
    constexpr std::string_view kWords = "gif2vornik: out of memory\n";  // made without memory
    err.write({reinterpret_cast<const std::uint8_t*>(kWords.data()), kWords.size()});
    return decompiler::kOutOfMemory;
  }
}
