#include "builder/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "builder/console.h"
#include "builder/output.h"
#include "builder/results.h"
#include "builder/script_reader.h"
#include "builder/writers.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/signals.h"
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

constexpr std::string_view kOutputWhat = "Output GIF";

// Empties and removes the output of a failed run, and says which it was and why.
void report_failure(const char* name, const cli::Output& output, std::uint32_t line,
                    const std::string& words, Console& console) {
  const bool removed = cli::discard_output(name, output);
  std::string report = "\nError on or around line #" + std::to_string(line) + ".\n";
  report.append(words).append("\n");
  report += name;
  report +=
      removed ? " will be deleted.\n" : " is not a file this run made; it is left in place.\n";
  console.err(report);
}

Result compile(int script_fd, const char* output_name, const Profile& profile, Console& console) {
  const cli::OpenedOutput opened =
      cli::open_output(output_name, profile.opens_output_for_update, script_fd);
  if (opened.outcome != cli::OpenOutcome::kOpen) {
    if (cli::interrupted()) return kInterrupted;  // while a FIFO waited for its reader
    console.err(
        opened.outcome == cli::OpenOutcome::kIsProtected
            ? cli::reason_line(kOutputWhat, output_name, "created", "it is the script itself")
            : cli::reason_line(kOutputWhat, output_name, opened));
    return kCannotOpen;
  }
  const cli::Output& output = opened.output;
  // The GIF goes to standard output itself: the progress text must not be mixed into it.
  if (cli::file_id(STDOUT_FILENO) == std::optional<cli::FileId>(output.id)) console.silence_out();

  cli::FileSink gif(output.fd);
  OutputSink out(gif);
  // A script fed through a pipe or a terminal sees each block in the file before the builder
  // waits; a regular file never waits, so its reads need no flush.
  std::function<void()> before_read;
  if (cli::may_wait(script_fd)) {
    before_read = [&] {
      if (!gif.flush()) out.mark_failed();
      console.flush();
    };
  }
  cli::FdSource source(script_fd, std::move(before_read));
  ScriptReader script(source, console, profile);
  Result r = run_sequencer(script, out);
  if (cli::interrupted()) r = kInterrupted;
  if (r == kOk && !gif.flush()) r = kOutputFailed;
  if (r != kOk)
    report_failure(output_name, output, script.line_count(), describe_failure(r, script.place()),
                   console);
  if (::close(output.fd) != 0 && r == kOk) {
    r = kOutputFailed;
    report_failure(output_name, {-1, output.id, output.regular}, script.line_count(),
                   describe_failure(r, script.place()), console);
  }
  return r;
}
}  // namespace

Result compile_in_memory(gifstream::ByteSource& script, const Profile& profile,
                         gifstream::ByteSink& gif, gifstream::ByteSink& console_out,
                         gifstream::ByteSink& console_err) {
  Console console(console_out, console_err, false);
  OutputSink out(gif);
  ScriptReader reader(script, console, profile);
  return run_sequencer(reader, out);
}

Result compile_in_memory(std::span<const std::uint8_t> script, const Profile& profile,
                         std::size_t chunk, gifstream::ByteSink& gif,
                         gifstream::ByteSink& console_out, gifstream::ByteSink& console_err) {
  gifstream::MemorySource source(script, chunk);
  return compile_in_memory(source, profile, gif, console_out, console_err);
}

int run(int argc, char** argv, const Profile& profile) {
  cli::ignore_broken_pipes_and_file_limits();
  cli::catch_interrupts();
  cli::FdSink out_fd(STDOUT_FILENO);
  cli::FdSink err_fd(STDERR_FILENO);
  Console console(out_fd, err_fd, ::isatty(STDOUT_FILENO) == 1);
  console.err(kBannerTitle);
  console.err(kBannerNotices);

  Result r = kOk;
  if (argc < 3) {
    console.err(kUsageLine);
    r = kUsage;
  } else {
    // "-" is standard input, so that a script can come through a pipeline.
    const bool from_stdin = std::string_view(argv[1]) == "-";
    const int script_fd = from_stdin ? STDIN_FILENO : ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (script_fd < 0 || !cli::file_id(script_fd)) {
      console.err(cli::reason_line("Script", argv[1], "opened", errno));
      r = kCannotOpen;
    } else {
      r = compile(script_fd, argv[2], profile, console);
      if (!from_stdin) ::close(script_fd);
    }
  }
  console.err("\n\nVornik return code = " + std::to_string(r) + "\n");
  return r;
}

}  // namespace builder
