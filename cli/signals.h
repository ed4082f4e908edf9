// The signal policy every program of the suite follows.
#pragma once

namespace cli {

// A closed pipe or a file-size limit becomes a failed write, never the end of the process.
void ignore_broken_pipes_and_file_limits();

// SIGINT, SIGTERM and SIGHUP only set a flag: a waiting read or write returns at once, and the
// run then ends as a failed one, cleaning up after itself.
void catch_interrupts();
bool interrupted();

}  // namespace cli
