#include "inspector/name_feed.h"

#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/name_list.h"
#include "cli/program.h"
#include "cli/signals.h"

namespace inspector {

void feed_names(const CommandLine& cl, NameFeedRun& run) {
  const bool stdin_is_list = cl.files_from && cli::names_standard_input(*cl.files_from);
  for (const std::string& name : cl.names) {
    if (!run.going_on()) return;
    run.file(name, stdin_is_list);
  }
  if (!cl.files_from || !run.going_on()) return;
  const cli::Input list_input = cli::open_input(*cl.files_from);
  if (list_input.fd < 0) {
    run.list_failed(list_input.interrupted
                        ? std::string()
                        : cli::reason_line("List of names", run.shown(*cl.files_from), "opened",
                                           list_input.error),
                    kNoInput);
    return;
  }
  // A list that may wait for its next name (a pipe, a terminal) sees the output of the names
  // before it first, so that a program feeding names one by one can read as it goes.
  const bool list_waits = cli::may_wait(list_input.fd);
  cli::FdSource source(list_input.fd, [&] {
    if (list_waits) run.flush();
  });
  cli::NameList list(source, cl.null_separated ? '\0' : '\n');
  std::string name;
  bool too_long = false;
  while (run.going_on() && list.next(name, too_long)) {
    if (too_long) {
      run.name_too_long(name);
    } else {
      run.file(name, stdin_is_list);
    }
  }
  cli::close_input(list_input);
  if (list.failed() && !cli::interrupted())
    run.list_failed(
        cli::reason_line("List of names", run.shown(*cl.files_from), "read", source.error()),
        kInputReadFailed);
}

}  // namespace inspector
