#include "builder/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/console.h"
#include "builder/language.h"
#include "builder/output.h"
#include "builder/results.h"
#include "builder/script_reader.h"
#include "builder/writers.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/output.h"
#include "cli/program.h"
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
    "  The LZW encoder that codes setimagepixels rows is this project's\n"
    "  own; raster data given as sub-blocks are written as they are,\n"
    "  never coded or decoded.\n"
    "\n"
    " Vornik 0.02 can create a GIF89a compliant GIF file using a\n"
    " simple script file.\n"
    "\n"
    " As a complement to this tool you might also want to see Quessa\n"
    " which can rip apart a GIF file and give you the details for a GIF\n"
    " file which are formatted very close to the way Vornik wants\n"
    " them. It is included in the distribution archive.\n"
    "\n";
// The name and version the banner gives, which --version prints beside the suite's version.
constexpr std::string_view kBannerName = "Vornik 0.02";
static_assert(kBannerTitle.find(kBannerName) != std::string_view::npos &&
              kBannerNotices.find(kBannerName) != std::string_view::npos);
constexpr std::string_view kUsageLine = "\n    USAGE:     VORNIK inputScript outputGIF";
constexpr std::string_view kHelpOptions =
    " [-q] [-f] [--max-pixels N] inputScript|- outputGIF|-\n"
    "  -q         quiet: no banner and no progress\n"
    "  -f         overwrite an existing file that is not a GIF\n"
    "  --max-pixels N  the most pixels of a setimagepixels image (89478485)\n"
    "  --help     this text\n"
    "  --version  the version\n";

constexpr std::string_view kOutputWhat = "Output GIF";

// Empties and removes the output of a failed run, and says which it was and why. write_error:
// the system's reason when a write or the close failed.
void report_failure(cli::OutputFile& output, std::uint32_t line, const std::string& words,
                    int write_error, Console& console) {
  const bool removed = output.discard();
  const std::string shown = console.shown(output.name());
  std::string report = "\nError on or around line #" + std::to_string(line) + ".\n";
  report.append(words).append("\n");
  if (write_error != 0) report += cli::reason_line(kOutputWhat, shown, "written", write_error);
  report += output.is_standard_output() ? "Standard output" : shown;
  report +=
      removed ? " will be deleted.\n" : " is not a file this run made; it is left in place.\n";
  console.err(report);
}

// The script, its first bytes looked at before the output is opened and then handed over first.
// The look stops at a line feed, so that a script typed on a terminal is not waited for.
class LookedAtScript final : public gifstream::ByteSource {
 public:
  explicit LookedAtScript(gifstream::ByteSource& source) : source_(source) {
    while (filled_ < head_.size()) {
      const std::size_t n = source_.read_some(std::span(head_).subspan(filled_));
      if (n == 0) break;
      filled_ += n;
      if (std::memchr(head_.data(), '\n', filled_) != nullptr) break;
    }
  }
  // It begins as a GIF does: the run would read a GIF as a script.
  bool is_gif() const {
    return filled_ == head_.size() && std::memcmp(head_.data(), "GIF8", 4) == 0;
  }
  std::size_t read_some(std::span<std::uint8_t> bytes) override {
    if (used_ == filled_) return source_.read_some(bytes);
    const std::size_t n = std::min(bytes.size(), filled_ - used_);
    std::memcpy(bytes.data(), head_.data() + used_, n);
    used_ += n;
    return n;
  }
  bool failed() const override { return source_.failed(); }

 private:
  gifstream::ByteSource& source_;
  std::array<std::uint8_t, 4> head_{};
  std::size_t filled_ = 0, used_ = 0;
};

struct CommandLine {
  cli::LongWords long_words;
  bool quiet = false, force = false;
  std::uint64_t max_pixels = kDefaultMaxPixels;
  bool bad_max_pixels = false;  // --max-pixels without a count
  // Views into argv, which lasts as long as the program.
  std::vector<std::string_view> names;
};

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    const std::string_view w = argv[i];
    if (w == kMaxPixelsOption) {
      const auto n = i + 1 < argc ? pixel_limit_of(argv[++i]) : std::nullopt;
      cl.bad_max_pixels = cl.bad_max_pixels || !n;
      cl.max_pixels = n.value_or(cl.max_pixels);
      continue;
    }
    if (cl.long_words.take(w)) continue;
    if (w == "-q") {
      cl.quiet = true;
    } else if (w == "-f") {
      cl.force = true;
    } else {
      cl.names.push_back(w);  // "-" among them: standard input
    }
  }
  return cl;
}

Result compile(const cli::Input& script_in, const std::string& script_name,
               const std::string& output_name, const CommandLine& cl, const Profile& profile,
               Console& console) {
  const int script_fd = script_in.fd;
  // A script fed through a pipe or a terminal sees each block in the file before the builder
  // waits; a regular file never waits, so its reads need no flush.
  cli::FileSink* gif_file = nullptr;
  OutputSink* gif_out = nullptr;
  std::function<void()> before_read;
  if (cli::may_wait(script_fd)) {
    before_read = [&] {
      if (gif_file != nullptr && !gif_file->flush()) gif_out->mark_failed();
      console.flush();
    };
  }
  cli::FdSource source(script_fd, std::move(before_read));
  LookedAtScript looked_at(source);
  if (cli::interrupted()) return kInterrupted;
  if (looked_at.is_gif()) {
    // Two GIFs of a wildcard: the first is no script, and the second must stay as it is.
    console.err(cli::reason_line("Script", console.shown(script_name), "compiled",
                                 "it is a GIF file; nothing was written"));
    return kOutputRefused;
  }
  cli::OutputFile output(output_name,
                         cl.force ? cli::Overwrite::kAnything : cli::Overwrite::kGifsOnly,
                         profile.opens_output_for_update);
  if (output.open(script_fd) != cli::OpenOutcome::kOpen) {
    if (cli::interrupted()) return kInterrupted;  // while a FIFO waited for its reader
    const std::string shown = console.shown(output_name);
    console.err(output.opened().outcome == cli::OpenOutcome::kIsProtected
                    ? cli::reason_line(kOutputWhat, shown, "created", "it is the script itself")
                    : cli::reason_line(kOutputWhat, shown, output.opened()));
    return output.opened().outcome == cli::OpenOutcome::kRefused ? kOutputRefused : kCannotOpen;
  }
  // The GIF goes to standard output itself: the progress text must not be mixed into it.
  if (output.is_console_out()) console.silence_out();

  cli::FileSink gif(output.fd());
  OutputSink out(gif);
  gif_file = &gif;
  gif_out = &out;
  ScriptReader script(looked_at, console, profile);
  script.set_max_pixels(cl.max_pixels);
  Result r = run_sequencer(script, out);
  if (cli::interrupted()) r = kInterrupted;
  if (r == kOk && !gif.flush()) r = kOutputFailed;
  if (r != kOk) {
    report_failure(output, script.line_count(), describe_failure(r, script.place()), gif.error(),
                   console);
  } else if (const int close_error = output.close(); close_error != 0) {
    r = kOutputFailed;
    report_failure(output, script.line_count(), describe_failure(r, script.place()), close_error,
                   console);
  }
  return r;
}
}  // namespace

Result compile_in_memory(gifstream::ByteSource& script, const Profile& profile,
                         gifstream::ByteSink& gif, gifstream::ByteSink& console_out,
                         gifstream::ByteSink& console_err, std::uint64_t max_pixels) {
  Console console(console_out, console_err, false);
  OutputSink out(gif);
  ScriptReader reader(script, console, profile);
  reader.set_max_pixels(max_pixels);
  return run_sequencer(reader, out);
}

Result compile_in_memory(std::span<const std::uint8_t> script, const Profile& profile,
                         std::size_t chunk, gifstream::ByteSink& gif,
                         gifstream::ByteSink& console_out, gifstream::ByteSink& console_err) {
  gifstream::MemorySource source(script, chunk);
  return compile_in_memory(source, profile, gif, console_out, console_err);
}

namespace {
int run_program(int argc, char** argv, const Profile& profile) {
  cli::FdSink out_fd(STDOUT_FILENO);
  cli::FdSink err_fd(STDERR_FILENO);
  const cli::Terminals terminals = cli::console_terminals();
  Console console(out_fd, err_fd, terminals.out, terminals);
  const CommandLine cl = parse_command_line(argc, argv);
  if (cl.long_words.help || cl.long_words.version) {
    console.out(cl.long_words.help
                    ? "usage: " + std::string(profile.program) + std::string(kHelpOptions)
                    : cli::version_line(profile.program, kBannerName));
    return kOk;
  }
  console.set_quiet(cl.quiet);
  console.banner(kBannerTitle);
  console.banner(kBannerNotices);

  Result r = kOk;
  if (!cl.long_words.unknown.empty()) {
    console.err(cli::unknown_option_line(profile.program, console.shown(cl.long_words.unknown)));
    console.err(kUsageLine);
    r = kUsage;
  } else if (cl.bad_max_pixels) {
    console.err(std::string(profile.program).append(kMaxPixelsWanted));
    console.err(kUsageLine);
    r = kUsage;
  } else if (cl.names.size() < 2) {
    console.err(kUsageLine);
    r = kUsage;
  } else {
    const std::string script_name(cl.names[0]);
    const cli::Input script = cli::open_input(script_name);
    if (script.interrupted) {
      r = kInterrupted;  // while a FIFO waited for its writer
    } else if (script.fd < 0) {
      console.err(cli::reason_line("Script", console.shown(script_name), "opened", script.error));
      r = kCannotOpen;
    } else {
      if (cli::standard_output_is_input(script.fd)) {
        // The progress text would be written into the script it reads.
        console.err(cli::standard_output_refusal("script", console.shown(script_name)));
        r = kCannotOpen;
      } else {
        r = compile(script, script_name, std::string(cl.names[1]), cl, profile, console);
      }
      cli::close_input(script);
    }
  }
  console.err("\n\nVornik return code = " + std::to_string(r) + "\n");
  return r;
}
}  // namespace

int run(int argc, char** argv, const Profile& profile) {
  cli::start_program();
  try {
    return run_program(argc, argv, profile);
  } catch (const std::bad_alloc&) {
    // Outside the statements, which remove their output themselves: only the words are left,
    // made without memory.
    constexpr std::string_view kWords = "\nOut of memory.\n\n\nVornik return code = 198\n";
    static_assert(kOutOfMemory == 198);
    cli::FdSink err(STDERR_FILENO);
    err.write({reinterpret_cast<const std::uint8_t*>(kWords.data()), kWords.size()});
    return kOutOfMemory;
  }
}

}  // namespace builder
