// gif2vornik: a GIF back into the builder script that compiles to the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/language.h"
#include "cli/console.h"
#include "cli/fd_streams.h"
#include "cli/files.h"
#include "cli/program.h"
#include "cli/signals.h"
#include "decompiler/decompile.h"
#include "decompiler/file_scout.h"
#include "decompiler/results.h"
#include "decompiler/script_out.h"
#include "gifstream/blocks.h"

namespace {

using decompiler::Target;

using decompiler::kExact;
using decompiler::kFileError;
using decompiler::kInterrupted;
using decompiler::kNotAGif;
using decompiler::kOutOfMemory;
using decompiler::kOutputRefused;
using decompiler::kUsage;
using decompiler::kWrittenWithNotes;

constexpr std::string_view kUsageText =
    "usage: gif2vornik [-16 | -32] [-q] [-f] [--pixels [--max-pixels N]] input.gif|- "
    "[output-script]\n"
    "  -16  write for vornik16, the 16-bit build (the default)\n"
    "  -32  write for vornik, the 32-bit build\n"
    "  -q   quiet (gif2vornik prints no banner or progress anyway)\n"
    "  -f   overwrite an existing file that is a GIF\n"
    "  --pixels  each image that decodes cleanly as rows of palette indices\n"
    "  --max-pixels N  images of more pixels stay as sub-blocks (89478485)\n"
    "  --help, --version\n"
    "  (-k is accepted and changes nothing)\n";

// The console of the run: messages on standard error, one write each.
cli::Console* g_console = nullptr;

void say(std::string_view text) { g_console->err(text); }

std::string shown(std::string_view name) {
  return g_console->shown(decompiler::quoted_for_shell(name));
}

// Notes on standard error, as many as are worth reading.
class ReportedNotes final : public decompiler::NoteSink {
 public:
  explicit ReportedNotes(std::string input) : input_(std::move(input)) {}
  void note(std::uint64_t offset, std::string_view what) override {
    if (++count_ <= 100)
      say("gif2vornik: " + input_ + ": offset " + std::to_string(offset) + ": " +
          std::string(what) + "\n");
  }
  std::uint64_t count() const { return count_; }

 private:
  std::string input_;
  std::uint64_t count_ = 0;
};

// The 32-bit build's comment and the Trailer, as the last bytes of a file it wrote.
std::vector<std::uint8_t> build32_ending() {
  const std::string_view text = builder::kSignatureText;
  std::vector<std::uint8_t> e{gifstream::kExtensionIntroducer, gifstream::kCommentLabel,
                              static_cast<std::uint8_t>(text.size())};
  e.insert(e.end(), text.begin(), text.end());
  e.push_back(gifstream::kBlockTerminator);
  e.push_back(gifstream::kTrailer);
  return e;
}

bool ends_as_build32_wrote(int fd, std::uint64_t size) {
  const std::vector<std::uint8_t> ending = build32_ending();
  if (size < ending.size()) return false;
  std::vector<std::uint8_t> last(ending.size());
  const ssize_t n = ::pread(fd, last.data(), last.size(), static_cast<off_t>(size - ending.size()));
  return n == static_cast<ssize_t>(last.size()) && last == ending;
}

int run(int argc, char** argv) {
  std::optional<Target> forced;
  decompiler::ScriptForm form;
  std::vector<std::string> names;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--pixels") {
      form.pixels = true;
      continue;
    }
    if (a == builder::kMaxPixelsOption) {
      const auto n = i + 1 < argc ? builder::pixel_limit_of(argv[++i]) : std::nullopt;
      if (!n) {
        say(std::string("gif2vornik").append(builder::kMaxPixelsWanted));
        say(kUsageText);
        return kUsage;
      }
      form.max_pixels = *n;
      continue;
    }
    cli::LongWords long_words;
    if (long_words.take(a)) {
      if (long_words.unknown.empty()) {
        g_console->out(long_words.help ? kUsageText : cli::version_line("gif2vornik"));
        return kExact;
      }
      say(cli::unknown_option_line("gif2vornik", g_console->shown(a)));
      say(kUsageText);
      return kUsage;
    }
    if (a == "-q") {
      // Nothing to quieten: only results and warnings are printed.
    } else if (a == "-f") {
      force = true;
    } else if (a == "-16") {
      forced = Target::kBuild16;
    } else if (a == "-32") {
      forced = Target::kBuild32;
    } else if (a == "-k") {
      // Once the way to keep going with a nearest script; every script is exact now.
    } else if (a.size() > 1 && a[0] == '-') {
      say(kUsageText);
      return kUsage;
    } else {
      names.emplace_back(a);
    }
  }
  if (names.empty() || names.size() > 2) {
    say(kUsageText);
    return kUsage;
  }
  const std::string& input = names[0];
  const cli::Input opened_input = cli::open_input(input);
  const int in = opened_input.fd;
  if (in < 0) {
    if (opened_input.interrupted) return kInterrupted;  // while a FIFO waited for its writer
    say("gif2vornik: " + shown(input) + ": " + std::strerror(opened_input.error) + "\n");
    return kFileError;
  }
  struct stat in_stat {};
  ::fstat(in, &in_stat);
  const bool regular = S_ISREG(in_stat.st_mode);
  std::optional<std::uint64_t> size;
  if (regular) size = static_cast<std::uint64_t>(in_stat.st_size);
  const Target target =
      forced ? *forced
             : (regular && ends_as_build32_wrote(in, *size) ? Target::kBuild32 : Target::kBuild16);

  cli::FdSource source(in);
  ReportedNotes notes(shown(input));
  std::optional<decompiler::FileScout> scout;
  // Pixel rows read a long raster through the scout too, before they write it.
  if (regular) scout.emplace(in, *size);  // never guessed from its last byte: a cut 3B is data
  decompiler::Decompiler decompiler(source, target, notes, scout ? &*scout : nullptr, form);
  const decompiler::Start start = decompiler.read_prologue();
  if (cli::interrupted()) return kInterrupted;
  if (start == decompiler::Start::kReadFailed) {
    say("gif2vornik: " + shown(input) + ": " + std::strerror(source.error()) + "\n");
    return kFileError;
  }
  if (start != decompiler::Start::kGif) {
    say("gif2vornik: " + shown(input) +
        ": not a GIF file (no GIF87a or GIF89a Header and Logical Screen Descriptor)\n");
    return kNotAGif;
  }

  // The script is created only now that there is a GIF to write it for: never over the input,
  // never while another run writes it; a FIFO is opened for writing only.
  const bool to_file = names.size() == 2;
  const char* script_name = to_file ? names[1].c_str() : nullptr;
  cli::Output output{STDOUT_FILENO, {}, false};
  if (to_file) {
    const cli::OpenedOutput opened = cli::open_output(
        script_name, false, in, force ? cli::Overwrite::kAnything : cli::Overwrite::kAllButGifs);
    if (opened.outcome != cli::OpenOutcome::kOpen) {
      if (cli::interrupted()) return kInterrupted;  // while a FIFO waited for its reader
      const std::string reason = opened.outcome == cli::OpenOutcome::kIsProtected
                                     ? "is the input file; nothing written"
                                 : opened.outcome == cli::OpenOutcome::kLocked
                                     ? "another run is writing it; nothing written"
                                 : opened.outcome == cli::OpenOutcome::kRefused
                                     ? "is a GIF file; nothing written (-f overwrites it)"
                                     : std::strerror(opened.error);
      say("gif2vornik: " + shown(script_name) + ": " + reason + "\n");
      return opened.outcome == cli::OpenOutcome::kRefused ? kOutputRefused : kFileError;
    }
    output = opened.output;
  } else {
    // Appended to the input it reads, the script would never meet the input's end.
    // (With standard output closed, the input itself may be descriptor 1: a failed write.)
    if (regular && in != STDOUT_FILENO && cli::file_id(STDOUT_FILENO) == cli::file_id(in)) {
      say("gif2vornik: standard output: is the input file; nothing written\n");
      return kFileError;
    }
    cli::enlarge_pipe(STDOUT_FILENO);
  }

  cli::FdSink sink(output.fd);
  // A script shown on a terminal has its controls escaped; into a file or pipe it is exact.
  std::optional<textout::EscapingSink> escaping;
  if (!to_file && g_console->terminals().out) escaping.emplace(sink);
  bool changed = false;
  bool out_of_memory = false;
  {
    gifstream::ByteSink& script_sink =
        escaping ? static_cast<gifstream::ByteSink&>(*escaping) : sink;
    textout::TextOut script(script_sink, false,
                            cli::output_buffer_size(output.fd, textout::TextOut::kBufferSize));
    const decompiler::ScriptHead head{input, size, to_file ? names[1] : std::string_view{},
                                      forced.has_value()};
    const decompiler::Decompiled done = decompiler.write_script(script, head);
    changed = done.input_changed;
    out_of_memory = done.out_of_memory;
  }
  if (escaping) (void)escaping->finish();
  bool failed =
      out_of_memory || cli::interrupted() || source.failed() || changed || sink.error() != 0;
  int close_error = 0;
  if (to_file && !failed) {
    if (::close(output.fd) != 0 && errno != EINTR) {
      close_error = errno;
      failed = true;
    }
    output.fd = -1;  // from here on the file can be emptied only through its name
  }
  if (!failed) return notes.count() > 0 ? kWrittenWithNotes : kExact;
  if (out_of_memory) {
    say("gif2vornik: out of memory; no script written\n");
  } else if (cli::interrupted()) {
    say("gif2vornik: interrupted; no script written\n");
  } else if (source.failed()) {
    say("gif2vornik: " + shown(input) + ": " + std::strerror(source.error()) +
        "; no script written\n");
  } else if (changed) {
    say("gif2vornik: " + shown(input) + ": the input changed while read; no script written\n");
  } else {
    say("gif2vornik: the script could not be written whole: " +
        std::string(std::strerror(sink.error() != 0 ? sink.error() : close_error)) + "\n");
  }
  if (to_file) {
    cli::discard_output(script_name, output);
    if (output.fd >= 0) ::close(output.fd);
  }
  return out_of_memory ? kOutOfMemory : cli::interrupted() ? kInterrupted : kFileError;
}

}  // namespace

int main(int argc, char** argv) {
  cli::start_program();
  cli::FdSink out(STDOUT_FILENO), err(STDERR_FILENO);
  try {
    const cli::Terminals terminals = cli::console_terminals();
    cli::Console console(out, err, false, terminals);
    g_console = &console;
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    constexpr std::string_view kWords = "gif2vornik: out of memory\n";  // made without memory
    err.write({reinterpret_cast<const std::uint8_t*>(kWords.data()), kWords.size()});
    return kOutOfMemory;
  }
}
